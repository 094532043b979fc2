// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/desktop/error_box.h"

#include "program/desktop/application_title.h"

#include <QApplication>
#include <QMessageBox>

// Punctuates an error's message, then shows it and waits for the user.
QString errorBoxText(const QString &message)
{
    // Compares character codes: letters and digits sort after ".", "!" and ")" before it.
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

void showErrorBox(const QString &message)
{
    // With no active window the parent is null.
    QMessageBox box(QMessageBox::Critical, applicationTitle(), errorBoxText(message),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setObjectName("VidomiraErrorBox");
    box.exec();
}
