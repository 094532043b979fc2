// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <functional>

class QProcessEnvironment;

// The exit code when the program has no window system to show its windows
// on: no display set, an X server or a Wayland compositor it cannot reach, a
// platform plugin that is not installed.
constexpr int NoWindowSystemExitCode = 3;

// Why the window system the application is about to start on cannot start,
// as one line for the user (what is missing, what to do); empty when it may
// start. platform is the user's -platform option, empty for none;
// pluginFolder is the folder of Qt's plugins. Qt tries each platform of a
// list ("wayland;xcb") in turn, so one that may start is enough. Only what
// can be told without starting the platform is looked at: the display
// variables, the Wayland plugin and the compositor's socket. An X server
// that does not answer is told by startWindowSystem().
QString windowSystemProblem(const QProcessEnvironment &environment, const QString &platform,
                            const QString &pluginFolder);

// Runs start, which creates the application object, with Qt's messages held
// back meanwhile. Where Qt cannot start its platform it ends the process;
// this prints one line instead, with Qt's first complaint as the reason,
// and ends with NoWindowSystemExitCode. Once the application exists, the
// held messages go out as they would have.
void startWindowSystem(const std::function<void()> &start);
