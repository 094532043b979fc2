// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What both engine processes (vidomira-engine and vidomira-export-engine) do
// first in main: a fault ends the process by its signal, so the program can
// tell the user it crashed, and the allocator gives back the memory a
// decoder's pictures leave free.
void startEngineProcess();
