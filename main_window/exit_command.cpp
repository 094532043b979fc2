// SPDX-License-Identifier: GPL-2.0-or-later
#include "main_window/main_window.h"

#include "platform/message_dialogs.h"

// "&keluar": asks first; on Yes says goodbye, releases the captured frame and
// closes the window, which ends the program.
void TForm1::exitCommand()
{
    if (!confirm(QStringLiteral("Anda betul-betul ingin keluar dari Vidomira ?"), this))
        return;
    showMessageAt(QStringLiteral("Keluar dari aplikasi"), QPoint(250, 250), this);
    m_captureBitmap.reset();
    close();
}
