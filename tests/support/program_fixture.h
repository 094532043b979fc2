// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "program/app/startup.h"
#include "program/app/window_references.h"
#include "program/main_window/main_window.h"
#include "program/widgets/media_buttons.h"

#include <QApplication>
#include <QImage>
#include <QTest>

class MediaDevice;

// A test main that sets the program up as its start-up does.
#define VIDOMIRA_TEST_MAIN(TestClass)                                        \
    int main(int argc, char **argv)                                          \
    {                                                                        \
        setUpMemory();                                                       \
        QApplication app(argc, argv);                                        \
        setUpApplication();                                                  \
        TestClass test;                                                      \
        QTEST_SET_MAIN_SOURCE_PATH                                           \
        return QTest::qExec(&test, argc, argv);                              \
    }

// Whole pixels: a window centred by halving, or a width shared out among
// buttons, may land one pixel off the exact figure.
inline constexpr int PixelSlack = 1;
inline bool withinPixelSlack(int got, int want)
{
    return qAbs(got - want) <= PixelSlack;
}

namespace Program {

// How long the media device may take to carry out a request and show its
// frame before the test counts it as stuck.
inline constexpr int SettleTimeoutMs = 10000;

// Creates both windows as the program does and shows the main window.
void start();
// Destroys both windows.
void stop();

MediaDevice &device();
// Waits until the media device has carried out every request; false when it
// has not within SettleTimeoutMs.
[[nodiscard]] bool waitSettled();

// Clicks "&buka", picks path in the open dialog and waits for the device to
// settle. Returns the text of the error box that came up, answered, or an
// empty string; a device that did not settle is told there too, so
// QCOMPARE(openThroughDialog(path), QString()) fails at once on either.
[[nodiscard]] QString openThroughDialog(const QString &path);

// Clicks a button of the media-player bar and waits for the device. False
// when it did not settle: QVERIFY(Program::press(...)) fails at once then.
[[nodiscard]] bool press(MediaButton button);

// Presses a key as a user does: to the control with the focus, the main
// window made active first (a dialog that just closed may have left no
// window active on the offscreen platform).
void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// What the main window shows in its video area, 200 x 200.
QImage videoArea();

} // namespace Program
