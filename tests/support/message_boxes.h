// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QPointer>
#include <QStringList>
#include <QTimer>

class QMessageBox;

// Collects the message boxes that come up while it lives and answers each the
// way a user would: OK, or Escape where there is none.
class MessageBoxes
{
public:
    MessageBoxes();

    // "<object name>: <text>" of each box seen.
    QStringList seen() const { return m_seen; }

private:
    void poll();

    QTimer m_timer;
    QPointer<QMessageBox> m_last;
    QStringList m_seen;
};
