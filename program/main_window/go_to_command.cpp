// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/main_window/main_window.h"

#include "program/widgets/position_readout.h"
#include "program/main_window/go_to_target.h"
#include "program/media/media_device.h"
#include "program/desktop/platform_error.h"

#include <QInputDialog>

// Ctrl+G: the "Go to" dialog asks for a time (1:23.04, 83.04, 0:01:23.040)
// or a frame number (#2076), filled in with the time of the frame shown;
// the device goes exactly there. Text it cannot read is told in the error
// box and nothing moves. Nothing happens while no file is open.
void TForm1::goToCommand()
{
    if (!m_device->isOpen())
        return;
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("VidomiraGoToDialog"));
    dialog.setWindowTitle(QStringLiteral("Go to"));
    dialog.setLabelText(QStringLiteral("Time (1:23.04) or frame number (#2076):"));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(positionTime(m_device->framePositionBlocking().seconds));
    if (dialog.exec() != QDialog::Accepted)
        return;
    QString error;
    const std::optional<GoToTarget> target = parseGoTo(dialog.textValue(), &error);
    if (!target)
        throw PlatformError(error);
    if (target->kind == GoToTarget::Kind::Time) {
        m_device->seekTo(target->seconds);
        return;
    }
    if (!m_device->hasVideo())
        throw PlatformError(QStringLiteral("This file has no pictures, so no frame numbers: type a time such as 1:23.04"));
    m_device->goToFrame(target->frame);
}
