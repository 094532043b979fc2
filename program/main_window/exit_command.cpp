// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/main_window/main_window.h"

#include "program/desktop/message_dialogs.h"

namespace {

// Where the farewell box stands on the screen, wherever the window is.
constexpr QPoint FarewellTopLeft{250, 250};

} // namespace

// "&keluar": asks first; on Yes says goodbye, releases the captured frame and
// closes the window, which ends the program.
void TForm1::exitCommand()
{
    if (!confirm(QStringLiteral("Anda betul-betul ingin keluar dari Vidomira ?"), this))
        return;
    showMessageAt(QStringLiteral("Keluar dari aplikasi"), FarewellTopLeft, this);
    m_captureBitmap.reset();
    close();
}
