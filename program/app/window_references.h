// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

class TForm1;
class TForm2;

// The program's two windows, set once at start-up (program/app/startup.cpp) and never
// changed while it runs. Only the start-up and the tests reach the windows
// through these; the windows themselves know neither.
extern TForm1 *Form1;
extern TForm2 *Form2;
