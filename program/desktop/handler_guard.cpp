// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/desktop/handler_guard.h"

#include "program/desktop/error_box.h"
#include "program/desktop/platform_error.h"

#include <QString>
#include <exception>
#include <new>

void runGuarded(const std::function<void()> &handler)
{
    QString message;
    try {
        handler();
        return;
    } catch (const PlatformError &error) {
        message = error.message();
    } catch (const std::bad_alloc &) {
        message = QStringLiteral("Out of memory");
    } catch (const std::exception &error) {
        message = QString::fromLocal8Bit(error.what());
    }
    // Shown outside the catch block, so a nested handler guard in a dialog
    // shown from here starts from a clean state.
    showErrorBox(message);
}
