// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/sandbox.h"

// Stand-in: the seccomp filter and the resource limits replace this file.
void enterSandbox()
{
}

int sandboxProbe(int, char **)
{
    return 2; // no probe without the sandbox
}
