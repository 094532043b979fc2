// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

class TForm1;
class TForm2;

// The program's two windows, set once at start-up (app/startup.cpp) and never
// changed while it runs. The commands reach the windows through these, even
// from inside the window they act on.
extern TForm1 *Form1;
extern TForm2 *Form2;
