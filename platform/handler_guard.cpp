// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/handler_guard.h"

#include "platform/error_box.h"
#include "platform/platform_error.h"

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
