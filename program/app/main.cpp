// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/app/startup.h"

// The result of runProgram becomes the exit status of the process.
int main(int argc, char **argv)
{
    return runProgram(argc, argv);
}
