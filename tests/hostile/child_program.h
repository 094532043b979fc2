// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Runs the test program again as a child process, so that a file that crashes
// or hangs the media engine is seen as that and does not take the test with
// it, and so that a child can run with an environment of its own.
//
// The child is the same executable: its main() first asks runChildIfAsked()
// whether it was started as a child and, if so, runs the named scenario
// instead of the tests. A scenario tells its findings with report(), as
// "child:key=value" lines on its standard output; run() reads them back.

#include "tests/support/program_fixture.h"

#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

namespace Child {

struct Outcome
{
    bool started = false;
    bool finished = false; // started, but not finished: killed by the watchdog, it hung
    bool crashed = false;  // ended by a signal
    int exitCode = -1;
    QMap<QString, QString> findings; // the child's "key=value" lines
    QString output;                  // all it printed on standard output
    QString errors;                  // all it printed on standard error

    bool cleanExit() const { return started && finished && !crashed && exitCode == 0; }
    bool hung() const { return started && !finished; }
    QString value(const QString &key) const { return findings.value(key); }
    // A one-line account for a failure message.
    QString describe() const;
};

using Scenario = std::function<int(const QString &argument)>;

// Runs scenario(argument) in a child process of this executable with the given
// environment, waiting at most watchdogMs for it to end.
Outcome run(const QString &scenario, const QString &argument, int watchdogMs,
            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

// Registers a scenario a child can be asked to run.
void add(const QString &name, Scenario scenario);

// In a child: runs the scenario it was asked for and returns true with its
// exit code. In the test process itself: returns false.
bool runIfAsked(int &exitCode);

// For scenarios: reports one finding to the parent.
void report(const QString &key, const QString &value);

// The scenario most hostile-file tests use: start the program, open path
// through the real open dialog and, when it opens, play, pause, step forward
// and back, go to the end and the start, stop and capture; then close the
// program. Reports "outcome" (error, opened, folder-entered, or nothing when
// the dialog was left without an open), "error" (the message boxes' texts),
// "video" and "picture" (1 or 0: a video track, and a picture right after the
// open), "frame-size" (the picture's), "exercised" (1 once every button was
// worked), "transport-error" (message boxes while it was), "settled" (1 when
// the device settled after every row of clicks) and "maxrss-kib" (the peak
// resident memory of the process).
int openAndExercise(const QString &path);

} // namespace Child

// The test main of a program that runs children: as VIDOMIRA_TEST_MAIN, but a
// child runs its scenario instead of the tests.
#define VIDOMIRA_TEST_MAIN_WITH_CHILDREN(TestClass, registerScenarios)       \
    int main(int argc, char **argv)                                          \
    {                                                                        \
        setUpMemory();                                                       \
        QApplication app(argc, argv);                                        \
        setUpApplication();                                                  \
        registerScenarios();                                                 \
        if (int code = 0; Child::runIfAsked(code))                           \
            return code;                                                     \
        TestClass test;                                                      \
        QTEST_SET_MAIN_SOURCE_PATH                                           \
        return QTest::qExec(&test, argc, argv);                              \
    }
