// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <stdexcept>
#include <sys/resource.h>

// The media engine's child process locks itself in before it reads a byte
// of the user's file: resource limits bound its memory, CPU time and open
// descriptors, and a seccomp filter leaves it only the system calls that
// decoding and drawing need. It can read and write the descriptors it holds
// (the file, the shared frame memory, the socket to the program) and start
// threads; it cannot open files, make sockets or connections, start
// programs, trace or signal other processes.
//
// The child calls enterSandbox() once, after its libraries are loaded and
// its sound output is open (MediaEngine::holdAudioOutput(): no sound server
// or device can be reached from inside), and before it opens the first
// file; the filter reaches the threads already running as well.
// Afterwards:
// - It ends with leave() (or _exit()), never by returning from main() or
//   exit(): the leak check of an AddressSanitizer build runs at exit and
//   starts a tracer, which the filter refuses; the check then fails the
//   child ("LeakSanitizer has encountered a fatal error", exit code 86
//   under the tests' settings).
// - It creates no memfd and truncates no file (memfd_create and ftruncate
//   are refused): the shared frame memory is made and sized before, by
//   the program or by the child before it enters, and is best sealed
//   against growing (F_SEAL_GROW | F_SEAL_SHRINK) there.
// - Writes to a regular file it holds (a standard error redirected to a
//   log) stop at 1 GiB with EFBIG.
namespace EngineSandbox {

class Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The error a call the filter forbids fails with (socket, connect, open,
// exec, ptrace, a process other than a thread, a signal to another
// process).
inline constexpr int ForbiddenErrno = 1; // EPERM
// The error of a call the filter does not know: as if the kernel had none,
// so that a library falls back to an older call it may have.
inline constexpr int UnknownCallErrno = 38; // ENOSYS

// The bounds set by enterSandbox().
struct Limits
{
    rlim_t addressSpaceBytes; // RLIMIT_AS; RLIM_INFINITY under AddressSanitizer
    rlim_t cpuSeconds;        // RLIMIT_CPU: SIGXCPU at this, SIGKILL a minute on
    rlim_t openDescriptors;   // RLIMIT_NOFILE
    rlim_t fileSizeBytes;     // RLIMIT_FSIZE; RLIMIT_CORE, _MEMLOCK and _MSGQUEUE are 0
};
Limits limits();

// Sets the limits and installs the filter on every thread of the process.
// Throws Error, naming the step that failed, when the system refuses.
void enterSandbox();

// Ends the child inside the sandbox: flushes standard output and error and
// ends the process at once, skipping the handlers run at exit.
[[noreturn]] void leave(int exitCode);

} // namespace EngineSandbox
