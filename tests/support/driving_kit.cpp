// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/driving_kit.h"

#include <QAbstractButton>
#include <QAction>
#include <QContextMenuEvent>
#include <QDialog>
#include <QMenu>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <deque>

namespace {

// How often the poller looks for a modal dialog, unless told otherwise.
constexpr int PollMs = 10;
// How long an answer waits for the typed-into name field to take the focus.
constexpr int FocusWaitMs = 5000;

QAbstractButton *buttonWithText(QWidget *dialog, const QString &text)
{
    for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
        if (button->text() == text || button->text().remove(u'&') == QString(text).remove(u'&'))
            return button;
    }
    return nullptr;
}

void answerAsUser(QMessageBox *box)
{
    if (QAbstractButton *ok = box->button(QMessageBox::Ok))
        ok->click();
    else
        box->reject();
}

} // namespace

// The one poller: looks for the active modal dialog and hands it the next
// queued answer, or, with none queued, notes and answers a message box for
// the message-box logs that live. After an answer it waits until that dialog
// is gone before it looks for the next one.
class ModalPoller : public QObject
{
public:
    static ModalPoller &instance()
    {
        static ModalPoller *poller = new ModalPoller;
        return *poller;
    }

    void add(ModalAnswer answer)
    {
        m_answers.push_back(std::move(answer));
        update();
    }
    bool done() const { return m_answers.empty(); }
    void clear()
    {
        m_answers.clear();
        update();
    }
    void setInterval(int ms) { m_timer.setInterval(ms); }
    void addLog(MessageBoxes *log)
    {
        m_logs.push_back(log);
        update();
    }
    void removeLog(MessageBoxes *log)
    {
        std::erase(m_logs, log);
        update();
    }

private:
    ModalPoller()
    {
        m_timer.setInterval(PollMs);
        connect(&m_timer, &QTimer::timeout, this, &ModalPoller::poll);
    }

    // Polls only while there is something to do.
    void update()
    {
        if (m_answers.empty() && m_logs.empty())
            m_timer.stop();
        else if (!m_timer.isActive())
            m_timer.start();
    }

    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (m_last && modal == m_last)
            return; // the answered dialog is still closing
        m_last = nullptr;
        if (!modal || !modal->isVisible())
            return;
        if (!m_answers.empty()) {
            ModalAnswer answer = std::move(m_answers.front());
            m_answers.pop_front();
            m_last = modal;
            update();
            QPointer<QWidget> answered = modal;
            answer(modal);
            // A check that failed inside the answer returns from it part way
            // and leaves its dialog up; the command under test would wait on
            // it until the test's time runs out. Close it as a user would, so
            // the test fails at once on the check that failed.
            if (answered && answered->isVisible() && QTest::currentTestFailed()) {
                if (auto *dialog = qobject_cast<QDialog *>(answered.data()))
                    dialog->reject();
                else
                    answered->close();
            }
            return;
        }
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box || m_logs.empty())
            return;
        m_last = modal;
        for (MessageBoxes *log : m_logs) {
            log->m_seen << box->objectName() + QStringLiteral(": ") + box->text();
            log->m_texts << box->text();
        }
        answerAsUser(box);
    }

    QTimer m_timer;
    std::deque<ModalAnswer> m_answers;
    std::vector<MessageBoxes *> m_logs;
    QPointer<QWidget> m_last;
};

void answerModals(std::initializer_list<ModalAnswer> answers)
{
    for (const ModalAnswer &answer : answers)
        ModalPoller::instance().add(answer);
}

void answerModal(ModalAnswer answer)
{
    ModalPoller::instance().add(std::move(answer));
}

bool allModalsAnswered()
{
    return ModalPoller::instance().done();
}

void clearModalAnswers()
{
    ModalPoller::instance().clear();
}

void setModalPollInterval(int ms)
{
    ModalPoller::instance().setInterval(ms);
}

MessageBoxes::MessageBoxes()
{
    ModalPoller::instance().addLog(this);
}

MessageBoxes::~MessageBoxes()
{
    ModalPoller::instance().removeLog(this);
}

QStringList MessageBoxes::errors() const
{
    const QString prefix = QStringLiteral("VidomiraErrorBox: ");
    QStringList texts;
    for (const QString &box : m_seen) {
        if (box.startsWith(prefix))
            texts << box.mid(prefix.size());
    }
    return texts;
}

QLineEdit *fileNameField(QFileDialog *dialog)
{
    return dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
}

bool typeFileName(QFileDialog *dialog, const QString &path)
{
    QLineEdit *name = fileNameField(dialog);
    if (!name)
        return false;
    if (!path.isEmpty()) {
        // The dialog drops the offered file's selection only for a name
        // typed while the box has the focus.
        QApplication::setActiveWindow(dialog);
        name->setFocus(Qt::MouseFocusReason);
        if (!QTest::qWaitFor([name] { return name->hasFocus(); }, FocusWaitMs))
            qWarning("the file dialog's name field did not take the focus");
        name->selectAll();
        QTest::keyClicks(name, path);
    }
    // A dialog that does not take the name is cancelled, so the command goes
    // on and the test fails on it rather than waiting on the dialog.
    QTest::keyClick(name, Qt::Key_Return);
    if (!dialog->isVisible())
        return true;
    qWarning("the file dialog did not take the name %s", qPrintable(name->text()));
    dialog->reject();
    return false;
}

bool pickFromMenu(const std::function<void()> &open, const QString &text)
{
    // The menu runs its own event loop once it is up: looked for until it is,
    // however long a busy machine takes to show it.
    bool picked = false;
    QTimer look;
    look.setInterval(PollMs);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        look.stop();
        for (QAction *action : menu->actions())
            if (action->text().remove(u'&') == text && action->isEnabled()) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                picked = true;
                return;
            }
        menu->close();
    });
    look.start();
    open();
    return picked;
}

bool pickFromContextMenu(QWidget *widget, const QString &text, QPoint point)
{
    return pickFromMenu(
        [widget, point] {
            QContextMenuEvent event(QContextMenuEvent::Mouse, point, widget->mapToGlobal(point));
            QApplication::sendEvent(widget, &event);
        },
        text);
}

ModalAnswer chooseFile(const QString &path)
{
    return [path](QWidget *dialog) {
        QLineEdit *name = fileNameField(qobject_cast<QFileDialog *>(dialog));
        if (!name) {
            qWarning("expected a file dialog with a name field, got %s", dialog->metaObject()->className());
            QTest::keyClick(dialog, Qt::Key_Escape);
            return;
        }
        // As a user does: type the whole path into the name field, press
        // Enter. Typed text replaces the listed selection only once the field
        // has the focus.
        dialog->activateWindow();
        name->setFocus();
        if (!QTest::qWaitFor([name] { return name->hasFocus(); }, FocusWaitMs))
            qWarning("the file dialog's name field did not take the focus");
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
        if (QAbstractButton *button = buttonWithText(dialog, text)) {
            button->click();
            return;
        }
        qWarning("no button \"%s\" in the dialog", qPrintable(text));
        QTest::keyClick(dialog, Qt::Key_Escape);
    };
}

ModalAnswer typeAndAccept(const QString &text)
{
    return [text](QWidget *dialog) {
        const QList<QLineEdit *> fields = dialog->findChildren<QLineEdit *>();
        if (fields.size() != 1) {
            qWarning("expected a dialog with one text field, got %s", dialog->metaObject()->className());
            QTest::keyClick(dialog, Qt::Key_Escape);
            return;
        }
        QLineEdit *field = fields.front();
        field->clear();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    };
}

ModalAnswer recordAndPress(SeenDialog &seen, const QString &buttonText)
{
    return [&seen, buttonText](QWidget *dialog) {
        seen.title = dialog->windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            seen.text = box->text();
            seen.hasIcon = box->icon() != QMessageBox::NoIcon;
        }
        seen.x = dialog->frameGeometry().x();
        seen.y = dialog->frameGeometry().y();
        for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>())
            seen.buttons << button->text();
        if (QAbstractButton *button = buttonWithText(dialog, buttonText))
            button->click();
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
    };
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs, int pollMs)
{
    // The guard timer's own event wakes the loop at the timeout.
    QTimer guard;
    guard.setSingleShot(true);
    guard.start(timeoutMs);
    QTimer poll;
    if (pollMs > 0)
        poll.start(pollMs);
    while (!done() && guard.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

void idleFor(int ms)
{
    waitUntil([] { return false; }, ms);
}
