// SPDX-License-Identifier: GPL-2.0-or-later
#include "main_window/main_window.h"

#include "about_window/about_window.h"
#include "app/window_references.h"

// About: the about window takes the main window's place. It is not modal;
// a video playing in the hidden main window goes on playing.
void TForm1::aboutCommand()
{
    Form1->hide();
    Form2->show();
}
