// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// `vidomira export [OPTION]... FILE...`: exact frames of each FILE written
// as pictures with no window and no display, for scripts. The same frames,
// pixels, labels and names as the window's export.
//
// Exit status: 0 all asked for was written (or was there, with
// --skip-existing); 1 a FILE could not be read (the reason as the window's
// error box words it), the other FILEs done all the same; 2 a wrong command
// line (which option, why), nothing done; 3 some frames could not be written
// (which, why); 130 interrupted (SIGINT, Ctrl+C; 143 for SIGTERM), the files
// finished kept and no partial file left. Where several apply, the first of
// 130 (143), 1, 3.

// True when the command line is `vidomira export ...`.
bool isExportCommand(int argc, char **argv);

// Runs the export command; its exit status. Makes a QCoreApplication
// only: no window system is loaded.
int runExportCommand(int argc, char **argv);
