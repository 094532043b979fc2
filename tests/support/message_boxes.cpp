// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/message_boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

// A 10 ms timer polls for the active modal message box, notes its name and text, then clicks OK or
// rejects it; polling needs a running event loop.
MessageBoxes::MessageBoxes()
{
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    m_timer.start();
}

void MessageBoxes::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box == m_last)
        return;
    // Noted before the click, so a box still closing at the next poll is not recorded twice.
    m_last = box;
    m_seen << box->objectName() + QStringLiteral(": ") + box->text();
    if (QAbstractButton *ok = box->button(QMessageBox::Ok))
        ok->click();
    else
        box->reject();
}
