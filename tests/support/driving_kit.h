// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The driving kit: what the tests, the test children and the benchmark
// driver use to work the program as a user does. One poller answers the
// modal dialogs the program brings up; the file dialog's name field is found
// in one place; waits run the event loop until a condition holds.
//
// Nothing here uses the test macros, so a child process or the benchmark,
// which run no test, can use it as the tests do.

#include <QPoint>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>

class QFileDialog;
class QLineEdit;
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
// How often modal dialogs are looked for (10 ms unless set).
void setModalPollInterval(int ms);

// While one lives, every message box that comes up with no answer queued for
// it is noted and answered the way a user would: OK, or Escape where there
// is none.
class MessageBoxes
{
public:
    MessageBoxes();
    ~MessageBoxes();
    MessageBoxes(const MessageBoxes &) = delete;
    MessageBoxes &operator=(const MessageBoxes &) = delete;

    // "<object name>: <text>" of each box seen.
    QStringList seen() const { return m_seen; }
    // The text of each box seen.
    QStringList texts() const { return m_texts; }
    // The text of each error box seen.
    QStringList errors() const;

private:
    friend class ModalPoller;
    QStringList m_seen;
    QStringList m_texts;
};

// The file dialog's name field, where a user types the file's name or path;
// null when the dialog has none.
QLineEdit *fileNameField(QFileDialog *dialog);

// Types path over the name a file dialog offers, as a user does (the name
// field takes the focus first, so the offered selection is dropped), and
// presses Enter; an empty path takes the offered name. False when the dialog
// has no name field, or did not take the name (it is cancelled then).
bool typeFileName(QFileDialog *dialog, const QString &path);

// Opens the context menu of widget (as a right click at point would) and
// picks its enabled entry named text (the & of its accelerator left out);
// false when it has none, and the menu is closed.
bool pickFromContextMenu(QWidget *widget, const QString &text, QPoint point = QPoint(20, 5));
// The same for the menu open() brings up (and waits on while it is up, as
// QToolButton::showMenu does).
bool pickFromMenu(const std::function<void()> &open, const QString &text);

// Ready-made answers. Each answers the dialog it is given whatever it is: an
// answer that does not fit the dialog cancels it, so the command goes on and
// the test fails on what the command did.
ModalAnswer chooseFile(const QString &path);   // a file dialog: type path, press Enter
ModalAnswer cancelDialog();                     // any dialog: Escape
ModalAnswer pressButton(const QString &text);   // a message box: click the button with this text
ModalAnswer typeAndAccept(const QString &text); // a dialog with one text field: type text, press Enter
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

// Runs the event loop until done() holds or timeoutMs has passed, sleeping
// while nothing happens; true when done() holds. pollMs, when set, wakes the
// loop that often for conditions no event announces (a playback position).
bool waitUntil(const std::function<bool()> &done, int timeoutMs, int pollMs = 0);
// Runs the event loop for ms.
void idleFor(int ms);
