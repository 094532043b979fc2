#pragma once

// Creates the program's windows in their fixed order: the main window first,
// which is the one shown and whose closing ends the program, then the about
// window, hidden. Sets the window references.
void createWindows();

// Destroys both windows and clears the window references.
void destroyWindows();

// The whole program: start-up, the event loop until the main window closes,
// and the end. Returns the process's exit code.
int runProgram(int argc, char **argv);
