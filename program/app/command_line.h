// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <optional>

class QProcessEnvironment;

// What the command line `vidomira [OPTION]... [FILE]` asks for.
struct CommandLine
{
    // Set when the program ends at once with this exit code: 0 after --help
    // or --version, 2 after a command line it cannot follow. (3, for no
    // window system, comes later: program/app/window_system.h.)
    std::optional<int> exitCode;
    // The file to open at start-up, as given; empty for none.
    QString file;
    // The user named a window system with Qt's -platform option.
    bool platformGiven = false;
    // The window system so named; empty for none.
    QString platform;
};

// Reads the command line before the application exists, so --help,
// --version and a mistake are answered without a display. Prints the help
// and the version on standard output and a mistake, with a pointer to
// --help, on standard error. Qt's own options (-platform, -style, ...) are
// let through for the application to take.
CommandLine readCommandLine(int argc, char **argv);

// The window system the program runs on: empty for Qt's own choice, or
// "xcb" under a Wayland session that also offers X11 (XWayland) when the
// user has not chosen one. On X11 the program places its windows itself
// (the main window centred, the farewell box at 250,250); Wayland lets no
// program do that.
QByteArray chosenPlatform(const QProcessEnvironment &environment, bool platformGiven);

// Opens the command line's file once the event loop runs, as if it had been
// chosen with "&buka"; a file that will not open is told in the error box
// over the shown main window.
void openFileAtStart(const QString &file);
