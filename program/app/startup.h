// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Sets the C allocator up so that memory freed after a file closes goes
// back to the system. Called first thing, before the application exists.
void setUpMemory();

// Sets the application up once it exists: the C numeric locale the media
// engine needs, the program's style (the platform's own, with its standard
// icons made once and shared), its icon and desktop name, and that closing
// the last visible window does not end it.
void setUpApplication();

// Creates the program's windows in their fixed order: the main window first,
// which is the one shown and whose closing ends the program, then the about
// window, hidden. Connects About and "I know", which hand the screen from one
// to the other, and sets the window references.
void createWindows();

// Destroys both windows and clears the window references.
void destroyWindows();

// The whole program: the command line (program/app/command_line.h), start-up with
// the file it names opened, the event loop until the main window closes,
// and the end. Returns the process's exit code.
int runProgram(int argc, char **argv);
