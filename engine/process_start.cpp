// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/process_start.h"

#include <csignal>
#include <initializer_list>
#include <malloc.h>

void startEngineProcess()
{
    // A sanitizer build's handler would otherwise turn a fault into a report
    // and an exit status.
    for (const int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE})
        std::signal(fault, SIG_DFL);

    // Memory freed at the top of a thread's heap goes back to the system once
    // 1 MB of it is free. Left to itself, the allocator raises that mark to
    // twice the largest block it has handed back (a decoder's picture), and
    // the heaps of the engine's threads keep 10-15 MB they no longer use for
    // as long as the file is open. Blocks of up to 32 MB are still taken from
    // the heaps, as that same adjustment would have them, so a decoder's
    // pictures are reused rather than mapped and faulted in afresh each time.
    ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
}
