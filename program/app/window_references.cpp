// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/app/window_references.h"

// Holds the window pointers, null until createWindows() sets them.
TForm1 *Form1 = nullptr;
TForm2 *Form2 = nullptr;
