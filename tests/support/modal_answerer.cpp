// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/modal_answerer.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <deque>

namespace {

// Polls for the active modal dialog and hands it the next answer. After an
// answer it waits until that dialog is gone before looking for the next one.
class Answerer : public QObject
{
public:
    Answerer()
    {
        // Only the interval is set here: add() starts the timer, and poll() stops it again after
        // the last answer.
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, &Answerer::poll);
    }

    void add(ModalAnswer answer)
    {
        m_answers.push_back(std::move(answer));
        m_timer.start();
    }

    // An answer leaves the queue before it is run, so this can already be true while the last one
    // is still at work.
    bool done() const { return m_answers.empty(); }
    void clear()
    {
        // m_last is kept, so a dialog that was answered and is still closing does not receive an
        // answer queued after this.
        m_answers.clear();
        m_timer.stop();
    }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        // As a QPointer, m_last reads null once the dialog is destroyed, so a new dialog at the
        // same address is not taken for the old one.
        if (m_last && modal == m_last)
            return; // the answered dialog is still closing
        // Once another dialog or none is active, the earlier one counts as gone; the same object
        // shown again later gets a fresh answer.
        m_last = nullptr;
        if (!modal || !modal->isVisible() || m_answers.empty())
            return;
        // The answer is moved out, and the queue and m_last brought up to date, before it runs:
        // whatever it sets off, even add() or clear(), then finds them consistent.
        ModalAnswer answer = std::move(m_answers.front());
        m_answers.pop_front();
        m_last = modal;
        answer(modal);
        // Tested after the call, because the answer itself may have queued more.
        if (m_answers.empty())
            m_timer.stop();
    }

    QTimer m_timer;
    std::deque<ModalAnswer> m_answers;
    QPointer<QWidget> m_last;
};

Answerer &answerer()
{
    // Made at first use and never deleted, so its timer is not destroyed at exit, after the
    // QApplication has gone.
    static Answerer *instance = new Answerer;
    return *instance;
}

QAbstractButton *buttonWithText(QWidget *dialog, const QString &text)
{
    for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
        // "&Save" and "Save" match either way round; remove() changes its string, hence the copy
        // of text.
        if (button->text() == text || button->text().remove(u'&') == QString(text).remove(u'&'))
            return button;
    }
    return nullptr;
}

} // namespace

void answerModals(std::initializer_list<ModalAnswer> answers)
{
    for (const ModalAnswer &answer : answers)
        answerer().add(answer);
}

void answerModal(ModalAnswer answer)
{
    answerer().add(std::move(answer));
}

bool allModalsAnswered()
{
    return answerer().done();
}

void clearModalAnswers()
{
    answerer().clear();
}

ModalAnswer chooseFile(const QString &path)
{
    // path is captured by value because the answer runs later. A failing check leaves only this
    // lambda, not the test function.
    return [path](QWidget *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        QVERIFY2(files, qPrintable(QStringLiteral("expected a file dialog, got %1")
                                       .arg(dialog->metaObject()->className())));
        // As a user does: type the whole path into the name field, press Enter.
        auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        // A widget has the focus only in the active window, so activation comes first.
        files->activateWindow();
        name->setFocus();
        QTRY_VERIFY(name->hasFocus()); // typed text replaces the listed selection only then
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    };
}

ModalAnswer cancelDialog()
{
    return [](QWidget *dialog) { QTest::keyClick(dialog, Qt::Key_Escape); };
}

ModalAnswer pressButton(const QString &text)
{
    return [text](QWidget *dialog) {
        QAbstractButton *button = buttonWithText(dialog, text);
        QVERIFY2(button, qPrintable(QStringLiteral("no button \"%1\"").arg(text)));
        button->click();
    };
}

ModalAnswer recordAndPress(SeenDialog &seen, const QString &buttonText)
{
    // seen is held by reference and must live until the answer has run. Everything is recorded
    // before the press, which may close the dialog.
    return [&seen, buttonText](QWidget *dialog) {
        seen.title = dialog->windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            seen.text = box->text();
            seen.hasIcon = box->icon() != QMessageBox::NoIcon;
        }
        seen.x = dialog->frameGeometry().x();
        seen.y = dialog->frameGeometry().y();
        // Labels are appended, so a SeenDialog used twice holds those of both dialogs.
        for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>())
            seen.buttons << button->text();
        // Unlike pressButton(), a missing button is no failure here: Escape closes the dialog.
        if (QAbstractButton *button = buttonWithText(dialog, buttonText))
            button->click();
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
    };
}
