// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/main_window/main_window.h"

// About: the about window takes this window's place (program/app/startup.cpp shows
// it). It is not modal; a video playing in the hidden window goes on playing.
void TForm1::aboutCommand()
{
    hide();
    emit aboutRequested();
}
