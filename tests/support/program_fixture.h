// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "app/startup.h"
#include "app/window_references.h"
#include "main_window/main_window.h"
#include "platform/media_bar_glyphs.h"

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

namespace Program {

// Creates both windows as the program does and shows the main window.
void start();
// Destroys both windows.
void stop();

MediaDevice &device();
// Waits until the media device has carried out every request.
[[nodiscard]] bool waitSettled();

// Clicks "&buka" and picks path in the open dialog; waits for the device to
// settle. An error box that comes up is answered and its text returned.
QString openThroughDialog(const QString &path);

// Clicks a button of the media-player bar and waits for the device.
void press(MediaButton button);

// What the main window shows in its video area, 200 x 200.
QImage videoArea();

} // namespace Program
