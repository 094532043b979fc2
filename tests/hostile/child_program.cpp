// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/hostile/child_program.h"

#include "program/media/media_device.h"
#include "program/widgets/media_player_bar.h"
#include "tests/support/driving_kit.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <sys/resource.h>

namespace Child {

namespace {

// run() starts this same executable again with a scenario's name and argument in these two
// variables. In the child, runIfAsked() finds them and calls the scenario, whose report() lines
// carry the prefix by which run() picks them out of the output. The two processes share nothing
// else, so both sides must keep to these names and this form.
constexpr char ScenarioVariable[] = "VIDOMIRA_TEST_CHILD";
constexpr char ArgumentVariable[] = "VIDOMIRA_TEST_CHILD_ARGUMENT";
constexpr char FindingPrefix[] = "child:";

// Made at the first call, so add() works even from a static initialiser in another source file,
// whatever order those run in.
QMap<QString, Scenario> &scenarios()
{
    static QMap<QString, Scenario> all;
    return all;
}

} // namespace

QString Outcome::describe() const
{
    // The order matters: a child that never started has not finished either, and crashed and the
    // exit code are filled in only for one that finished.
    QString text = !started  ? QStringLiteral("could not be started")
                   : !finished ? QStringLiteral("hung (killed by the watchdog)")
                   : crashed ? QStringLiteral("crashed")
                             : QStringLiteral("exit code %1").arg(exitCode);
    for (auto it = findings.begin(); it != findings.end(); ++it)
        text += QStringLiteral("; %1=%2").arg(it.key(), it.value());
    const QString tail = errors.right(1500).trimmed();
    if (!tail.isEmpty())
        text += QStringLiteral("\n--- its standard error ends:\n") + tail;
    return text;
}

// Blocks until the child is done or given up. With a watchdog of 60000 that is at most about 30 +
// 60 + 30 = 120 seconds: starting, running, and ending after the kill.
Outcome run(const QString &scenario, const QString &argument, int watchdogMs,
            const QProcessEnvironment &environment)
{
    QProcessEnvironment env = environment;
    env.insert(QString::fromLatin1(ScenarioVariable), scenario);
    env.insert(QString::fromLatin1(ArgumentVariable), argument);
    QProcess child;
    child.setProcessEnvironment(env);
    // No arguments are passed, so main must call runIfAsked() before its usual work, or the child
    // would run as a second parent.
    child.start(QCoreApplication::applicationFilePath(), {});
    Outcome outcome;
    outcome.started = child.waitForStarted(30000);
    if (!outcome.started)
        return outcome;
    outcome.finished = child.waitForFinished(watchdogMs);
    if (!outcome.finished) {
        // crashed stays unset here, although a killed process would count as a crash, so that a
        // hang is told apart from one.
        child.kill();
        child.waitForFinished(30000);
    } else {
        outcome.crashed = child.exitStatus() == QProcess::CrashExit;
        outcome.exitCode = child.exitCode();
    }
    // Read after a hang too: what was reported before it is kept.
    outcome.output = QString::fromUtf8(child.readAllStandardOutput());
    outcome.errors = QString::fromUtf8(child.readAllStandardError());
    for (const QString &line : outcome.output.split(u'\n')) {
        if (!line.startsWith(QLatin1String(FindingPrefix)))
            continue;
        // sizeof counts the ending zero, hence the minus 1: six characters go, and
        // "child:picture=1" leaves "picture=1". The first equals sign splits it, so a value may
        // contain more of them but a key may not.
        const QString finding = line.mid(int(sizeof(FindingPrefix)) - 1);
        const int equals = finding.indexOf(u'=');
        if (equals > 0)
            outcome.findings.insert(finding.left(equals), finding.mid(equals + 1));
    }
    return outcome;
}

// A second scenario under the same name replaces the first.
void add(const QString &name, Scenario scenario)
{
    scenarios().insert(name, std::move(scenario));
}

// True means this process is a child and should leave with exitCode; on false exitCode is
// untouched.
bool runIfAsked(int &exitCode)
{
    const QString name = qEnvironmentVariable(ScenarioVariable);
    if (name.isEmpty())
        return false;
    const auto scenario = scenarios().constFind(name);
    if (scenario == scenarios().constEnd()) {
        // Still answered with true, so a misspelt name ends the child instead of letting it go on
        // as a normal run.
        std::fprintf(stderr, "no child scenario named %s\n", qPrintable(name));
        exitCode = 2;
        return true;
    }
    exitCode = (*scenario)(qEnvironmentVariable(ArgumentVariable));
    return true;
}

void report(const QString &key, const QString &value)
{
    QString line = value;
    // A finding must stay on one line, as run() splits the output at line ends.
    line.replace(u'\n', QLatin1String("\\n"));
    std::printf("%s%s=%s\n", FindingPrefix, qPrintable(key), line.toUtf8().constData());
    // Output into a pipe is buffered, and a crash or kill would take unflushed findings with it.
    std::fflush(stdout);
}

namespace {

// One failed wait leaves allSettled false for good, so the scenario can wait several times and
// report once.
bool waitSettled(bool &allSettled)
{
    const bool settled = Program::waitSettled();
    allSettled = allSettled && settled;
    return settled;
}

void click(MediaButton button)
{
    QTest::mouseClick(Form1->MediaPlayer1()->button(button), Qt::LeftButton);
}

} // namespace

// Returns 0 whatever became of the file; the findings tell the outcome, and only a crash or hang
// shows in the process itself.
int openAndExercise(const QString &path)
{
    Program::start();
    const QFileInfo chosen(path);

    // Answers whatever modal comes up while the child works: the open dialog
    // is given the path; a message box is read and closed (boxes). A folder
    // typed into the open dialog is gone into, and the dialog stays: it is
    // cancelled then.
    MessageBoxes boxes;
    bool folderEntered = false;
    QStringList errors;
    answerModal([&](QWidget *modal) {
        chooseFile(path)(modal);
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (dialog && dialog->isVisible()) {
            folderEntered = dialog->directory().absolutePath() == chosen.absoluteFilePath();
            // Rejected whether or not the folder matched, so the dialog does not stay open.
            dialog->reject();
        }
    });

    bool settled = true;
    QTest::mouseClick(Form1->Button2(), Qt::LeftButton);
    clearModalAnswers();
    errors << boxes.texts();
    waitSettled(settled);
    MediaDevice &device = Program::device();

    // A message box decides first: the outcome is an error even if the device is open.
    if (!errors.isEmpty()) {
        report(QStringLiteral("outcome"), QStringLiteral("error"));
        report(QStringLiteral("error"), errors.join(QLatin1String(" | ")));
    } else if (folderEntered) {
        report(QStringLiteral("outcome"), QStringLiteral("folder-entered"));
    } else if (!device.isOpen()) {
        report(QStringLiteral("outcome"), QStringLiteral("nothing"));
    } else {
        report(QStringLiteral("outcome"), QStringLiteral("opened"));
        report(QStringLiteral("video"), device.hasVideo() ? "1" : "0");
        report(QStringLiteral("picture"), device.frame().isNull() ? "0" : "1");
        report(QStringLiteral("frame-size"), QStringLiteral("%1x%2")
                                                 .arg(device.frame().width())
                                                 .arg(device.frame().height()));
        // Play a little, then work every transport button; the clicks of a
        // row come quickly one after the other, as from an impatient user.
        click(MediaButton::Play);
        QTest::qWait(300);
        for (MediaButton button : {MediaButton::Pause, MediaButton::Step, MediaButton::Step, MediaButton::Back})
            click(button);
        waitSettled(settled);
        for (MediaButton button : {MediaButton::Next, MediaButton::Back, MediaButton::Step, MediaButton::Prev})
            click(button);
        waitSettled(settled);
        click(MediaButton::Play);
        QTest::qWait(100);
        click(MediaButton::Stop);
        waitSettled(settled);
        QTest::mouseClick(Form1->Button3(), Qt::LeftButton); // capture what is shown
        report(QStringLiteral("exercised"), QStringLiteral("1"));
        // No box had come up before this branch, so whatever is here now came from the buttons or
        // the capture.
        errors = boxes.texts();
        if (errors.size())
            report(QStringLiteral("transport-error"), errors.join(QLatin1String(" | ")));
    }
    report(QStringLiteral("settled"), settled ? "1" : "0");
    Program::stop();

    // The peak of this process so far, in KiB on Linux, so stopping first does not lower it.
    // Processes it started are not included.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    report(QStringLiteral("maxrss-kib"), QString::number(usage.ru_maxrss));
    return 0;
}

} // namespace Child
