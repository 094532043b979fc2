// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The engine process's confinement, entered once at start-up, after the
// descriptors it was given are taken in and before any of the media file is
// read. (Stand-in until the sandbox lands: enters nothing yet.)
void enterSandbox();

// The hidden test mode (vidomira-engine --sandbox-probe ...): tries what the
// confinement forbids and reports; returns the process's exit status.
int sandboxProbe(int argc, char **argv);
