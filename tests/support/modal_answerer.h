// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// Answers the modal dialogs a command shows, the way a user would, one after
// the other: each answer is given to the next modal dialog that comes up.
// Call before the click that brings the dialogs up.
using ModalAnswer = std::function<void(QWidget *dialog)>;
void answerModals(std::initializer_list<ModalAnswer> answers);
void answerModal(ModalAnswer answer);
// True when every queued answer has been given.
bool allModalsAnswered();
// Drops the answers not given yet.
void clearModalAnswers();

// Ready-made answers.
ModalAnswer chooseFile(const QString &path);   // a file dialog: pick path
ModalAnswer cancelDialog();                     // any dialog: Escape
ModalAnswer pressButton(const QString &text);   // a message box: click the button with this text
// Records the dialog's window title, text and top-left position, then presses the button.
struct SeenDialog
{
    QString title;
    QString text;
    int x = -1;
    int y = -1;
    bool hasIcon = false;
    QStringList buttons;
};
ModalAnswer recordAndPress(SeenDialog &seen, const QString &buttonText);
