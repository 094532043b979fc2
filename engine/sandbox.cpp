// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/sandbox.h"

#include "protocol/decode_limits.h"

#include <seccomp.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <linux/sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

static_assert(EngineSandbox::ForbiddenErrno == EPERM);
static_assert(EngineSandbox::UnknownCallErrno == ENOSYS);


namespace EngineSandbox {

namespace {

constexpr rlim_t GiB = rlim_t(1) << 30;

// ---------------------------------------------------------------------------
// Resource limits
//
// Address space: 16 GiB. The largest need measured is a 3840 x 2160 10-bit
// HEVC decoded with 8 threads: 1.6 GiB of address space (the libraries'
// mappings, 8 MiB of stack and a malloc arena reserved for each thread, the
// decoder's frames). The engine decodes pictures up to the decode limit
// (protocol/decode_limits.h, 8192 x 8192), eight times the pixels of 3840 x 2160; 16 GiB leaves room for those too. No
// real video comes near it, and a decoder that allocates without end is
// stopped there (its allocations fail) instead of taking the machine's
// memory. Not set under AddressSanitizer, which reserves terabytes of
// shadow memory up front.
//
// CPU time: 24 hours of one core. A one-hour film in 3840 x 2160 keeps at
// most the 8 decoding threads the engine gives it busy for the hour it
// plays: 8 hours. A child spinning in a decoder loop while its main thread
// still answers is stopped by SIGXCPU at the limit, and by SIGKILL a minute
// later if it catches that. Each open starts a fresh child, so the time
// counts from the open.
//
// Open descriptors: 64. The child holds the file, the shared frame memory,
// its socket, the standard ones and the engine's own pipes and event
// descriptors (about ten for a core); 64 leaves room for two cores at once
// and bounds a decoder that leaks descriptors.
//
// Core files: none; a crashing child leaves no image of the user's video on
// the disk. Locked memory and message queues: none.
//
// File size: 1 GiB. The child cannot open a file for writing; this bounds
// what it can write into a regular file it holds (its standard output or
// error redirected to a log). Not 0: a child whose standard error is a file
// would then lose every message, its crash reports included. SIGXFSZ is
// ignored, so a write past the bound fails with EFBIG instead of ending the
// child. The shared frame memory can grow by writes up to the bound too:
// sealed against growing (F_SEAL_GROW) where it is made, it cannot.
//
// Processes: not limited by RLIMIT_NPROC, which counts every process and
// thread of the user and so would stop the engine's threads; the filter
// refuses a new process instead (clone without CLONE_THREAD, fork, vfork).
// ---------------------------------------------------------------------------
constexpr rlim_t AddressSpaceBytes = 16 * GiB;
static_assert(DecodeLimits::MostPictureSide == 8192,
              "the address space was sized for the decode limit of 8192 x 8192: size it again");
constexpr rlim_t CpuSeconds = 24 * 3600;
constexpr rlim_t CpuHardMarginSeconds = 60;
constexpr rlim_t OpenDescriptors = 64;
constexpr rlim_t FileSizeBytes = 1 * GiB;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool AddressSanitizer = true;
#else
constexpr bool AddressSanitizer = false;
#endif
#else
constexpr bool AddressSanitizer = false;
#endif

void setLimit(int resource, rlim_t soft, rlim_t hard, const char *name)
{
    const rlimit limit{soft, hard};
    if (setrlimit(resource, &limit) != 0)
        throw Error(std::string("The media engine could not limit its ") + name + ": " + std::strerror(errno));
}

void setLimits()
{
    const Limits bounds = limits();
    if (bounds.addressSpaceBytes != RLIM_INFINITY)
        setLimit(RLIMIT_AS, bounds.addressSpaceBytes, bounds.addressSpaceBytes, "memory");
    setLimit(RLIMIT_CPU, bounds.cpuSeconds, bounds.cpuSeconds + CpuHardMarginSeconds, "processor time");
    setLimit(RLIMIT_NOFILE, bounds.openDescriptors, bounds.openDescriptors, "open files");
    setLimit(RLIMIT_CORE, 0, 0, "core files");
    setLimit(RLIMIT_FSIZE, bounds.fileSizeBytes, bounds.fileSizeBytes, "file size");
    setLimit(RLIMIT_MEMLOCK, 0, 0, "locked memory");
    setLimit(RLIMIT_MSGQUEUE, 0, 0, "message queues");
    std::signal(SIGXFSZ, SIG_IGN);
}

// ---------------------------------------------------------------------------
// The seccomp filter
//
// A call not listed fails with ENOSYS, as on a kernel without it: a library
// that has an older way falls back to it (glibc starts threads with clone
// when clone3 is missing). Calls that would reach out of the child are
// listed as forbidden and fail with EPERM. No call of this architecture
// kills the child: a rare decoder path that meets a refused call gets an error it handles,
// and the program learns of a real failure through the child's own reply.
// A call through another architecture's table (int 0x80 on x86-64) kills
// the whole child.
//
// Allowed, and why (found by tracing the engine inside the filter over
// MPEG-4, H.264 with AAC, HEVC 10-bit, VP9, MJPEG, Vorbis and WAV files,
// damaged ones, and with AddressSanitizer and UndefinedBehaviorSanitizer):
//
// Memory
//   brk, mmap, munmap, mremap, madvise: the allocator (mremap: realloc of
//     large blocks), the decoder's frame pools, thread stacks, the shared
//     frame memory mapped from its descriptor, the sanitizers' shadow.
//   mprotect: glibc guards thread stacks and grows malloc arenas by
//     changing protection.
//   mmap and mprotect only without PROT_EXEC: nothing in the child makes
//     code at run time, and a new executable mapping is what a payload
//     wants. (A library that wanted an executable stack would fail to
//     start threads; none of the engine's does.)
// Threads and waiting
//   clone: only with CLONE_THREAD, for the engine's and the decoders'
//     threads; a new process is refused.
//   clone3: left to the default, ENOSYS (its flags are in memory the
//     filter cannot read), so glibc falls back to clone.
//   set_robust_list, rseq: glibc registers each new thread.
//   futex: every lock and condition variable.
//   sched_yield: spinning locks. sched_getaffinity: the count of cores the
//     engine sizes its decoding threads by.
//   exit, exit_group: threads and the process end.
//   nanosleep, clock_nanosleep: the engine's timed waits.
//   clock_gettime, clock_getres, gettimeofday: clocks, where the vDSO
//     falls back to the kernel.
//   poll, ppoll: the engine's and the event loop's waits on their pipes
//     and on the socket.
//   eventfd2: the wake-up descriptor of an event loop made for a new
//     thread.
//   epoll_wait, epoll_pwait, epoll_pwait2, epoll_ctl: the sound output's
//     event loop (PipeWire's), whose epoll descriptor is made when the
//     output opens, before the filter. Refused, its loop spun on the error
//     at full speed and no sound played. epoll_create1 stays refused.
//   pipe, pipe2: UndefinedBehaviorSanitizer tells whether memory can be
//     read (before it checks an object's type) by writing it into a pipe;
//     refused, every virtual call is reported as on an invalid object.
//     The audio outputs make pipes as well.
// Signals
//   rt_sigaction, rt_sigprocmask, rt_sigreturn, sigaltstack,
//     restart_syscall: signal handling as glibc and the sanitizers do it.
//   kill, tgkill: only to this process (abort(), raise(), a thread waking
//     another); a signal to another process is refused.
// Descriptors held
//   read, readv, pread64: the file, the socket, the pipes.
//   write, writev: the socket, the pipes, standard error (glibc's fatal
//     messages use writev).
//   sendmsg, recvmsg, sendto, recvfrom, shutdown: the socket pair to the
//     program, and descriptors passed over it (the media file comes that
//     way, after the filter is in place); the sound server's
//     connection, made before the filter (PipeWire passes the shared
//     memory of its buffers and the descriptors that wake its client over
//     it, which the client maps; PulseAudio reads and writes it).
//   lseek: the engine seeks in the file.
//   fstat, newfstatat (only with AT_EMPTY_PATH, how glibc's fstat() calls
//     it), fstatfs: the engine asks the size and kind of the file it holds.
//   close, dup, dup2, dup3, fcntl: descriptor housekeeping.
//   ioctl: only FIONREAD and FIONBIO, how many bytes wait on the socket and
//     whether it blocks; no device or terminal can be driven.
// Information about itself
//   getpid, gettid, getppid, getuid, geteuid, getgid, getegid: the audio
//     outputs' and the sanitizers' questions; getppid to notice the
//     program has gone.
//   sysinfo: glibc's qsort asks the memory size.
//   prlimit64: only reading this process's own limits; glibc reads the
//     stack limit for each new thread's stack.
//   prctl: only PR_SET_NAME and PR_GET_NAME, threads naming themselves.
//   getrandom: random seeds (glibc's arc4random, which FFmpeg takes its
//     seeds from).
//
// Refused with EPERM (each is listed below): creating sockets, connect,
// bind, listen, accept; every open (open, openat, openat2, creat, by
// handle), making, removing, renaming, linking or changing files and
// folders, truncate and ftruncate, fallocate; execve, execveat, fork,
// vfork, clone of a process, unshare, setns; ptrace, process_vm_readv and
// _writev, pidfd calls, a signal to another process; memfd_create,
// userfaultfd, io_uring and AIO set-up, inotify, fanotify; mount, chroot,
// pivot_root, chdir; bpf, perf_event_open, keys, modules, kexec, reboot,
// swap, clocks, host names, raising limits or priorities, changing
// identity or capabilities, personality, seccomp, syslog, acct, iopl.
// Everything else (access, readlink, stat of a path, statx, clone3,
// sched_getparam, other ioctls...) fails with ENOSYS.
//
// What the child meets refused, and copes with: a sound output opened
// inside the filter (PipeWire, PulseAudio, ALSA, SDL) finds no socket,
// configuration file, device or /dev/urandom, and the engine falls back to
// its null output; so the child opens its sound output before it enters
// (MediaEngine::holdAudioOutput()) and keeps it, and a sound server that
// goes away later leaves it playing to the null output. PipeWire's client
// cannot lock its buffers in memory (mlock), and does without. Qt finds no
// plugin folder or qt.conf; the sanitizers cannot read the executable's
// name, so some frames of their stack traces go unnamed.
// ---------------------------------------------------------------------------

struct Filter
{
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ERRNO(UnknownCallErrno));
    ~Filter() { seccomp_release(ctx); }
};

int callNumber(const char *name)
{
    return seccomp_syscall_resolve_name(name);
}

void check(int result, const char *what, const char *call)
{
    if (result < 0)
        throw Error(std::string("The media engine could not build its system call filter (") + what + " " + call
                    + "): " + std::strerror(-result));
}

// Adds the rule for every named call this architecture has; a name it
// lacks (open on arm64) has nothing to allow or refuse.
void add(Filter &filter, uint32_t action, std::initializer_list<const char *> calls)
{
    for (const char *name : calls) {
        const int number = callNumber(name);
        if (number == __NR_SCMP_ERROR)
            continue;
        check(seccomp_rule_add(filter.ctx, action, number, 0), "rule for", name);
    }
}

void addIf(Filter &filter, uint32_t action, const char *name, std::initializer_list<scmp_arg_cmp> conditions)
{
    const int number = callNumber(name);
    if (number == __NR_SCMP_ERROR)
        return;
    check(seccomp_rule_add_array(filter.ctx, action, number, unsigned(conditions.size()), conditions.begin()),
          "rule for", name);
}

void buildFilter(Filter &filter)
{
    if (!filter.ctx)
        throw Error("The media engine could not build its system call filter");
    check(seccomp_attr_set(filter.ctx, SCMP_FLTATR_CTL_NNP, 1), "setting", "no_new_privs");
    check(seccomp_attr_set(filter.ctx, SCMP_FLTATR_CTL_TSYNC, 1), "setting", "thread synchronisation");
    // A call through another architecture's table is no decoder's path.
    check(seccomp_attr_set(filter.ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS), "setting",
          "the action for other architectures");

    const uint32_t Allow = SCMP_ACT_ALLOW;
    const uint32_t Forbid = SCMP_ACT_ERRNO(ForbiddenErrno);
    const scmp_datum_t self = scmp_datum_t(getpid());

    // Memory.
    add(filter, Allow, {"brk", "munmap", "mremap", "madvise"});
    for (const char *call : {"mmap", "mprotect"}) {
        addIf(filter, Allow, call, {SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)});
        addIf(filter, Forbid, call, {SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, PROT_EXEC)});
    }
    add(filter, Forbid, {"pkey_mprotect", "memfd_create", "userfaultfd", "process_madvise"});

    // Threads, never processes.
    addIf(filter, Allow, "clone", {SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)});
    addIf(filter, Forbid, "clone", {SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0)});
    // clone3 is left to the default, ENOSYS: libseccomp takes no rule that
    // repeats the default.
    add(filter, Forbid, {"fork", "vfork", "execve", "execveat", "ptrace", "process_vm_readv",
                         "process_vm_writev", "unshare", "setns"});
    add(filter, Allow, {"set_robust_list", "rseq", "futex", "sched_yield", "sched_getaffinity", "exit",
                        "exit_group", "nanosleep", "clock_nanosleep", "clock_gettime", "clock_getres",
                        "gettimeofday", "poll", "ppoll", "pipe", "pipe2", "eventfd2"});
    // The sound output's event loop, set up before the filter.
    add(filter, Allow, {"epoll_wait", "epoll_pwait", "epoll_pwait2", "epoll_ctl"});

    // Signals: to this process alone.
    add(filter, Allow, {"rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "sigaltstack", "restart_syscall"});
    for (const char *call : {"kill", "tgkill"}) {
        addIf(filter, Allow, call, {SCMP_A0(SCMP_CMP_EQ, self)});
        addIf(filter, Forbid, call, {SCMP_A0(SCMP_CMP_NE, self)});
    }
    add(filter, Forbid, {"tkill", "rt_sigqueueinfo", "rt_tgsigqueueinfo", "pidfd_open", "pidfd_send_signal",
                         "pidfd_getfd"});

    // The descriptors it holds.
    add(filter, Allow, {"read", "readv", "pread64", "write", "writev", "sendmsg", "recvmsg", "sendto",
                        "recvfrom", "shutdown", "lseek", "fstat", "fstatfs", "close", "dup", "dup2", "dup3",
                        "fcntl"});
    addIf(filter, Allow, "newfstatat", {SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH)});
    addIf(filter, Allow, "ioctl", {SCMP_A1(SCMP_CMP_EQ, FIONREAD)});
    addIf(filter, Allow, "ioctl", {SCMP_A1(SCMP_CMP_EQ, FIONBIO)});

    // No file is opened, made, changed or looked for by its name.
    add(filter, Forbid, {"open", "openat", "openat2", "creat", "open_by_handle_at", "name_to_handle_at",
                         "mknod", "mknodat", "mkdir", "mkdirat", "rmdir", "unlink", "unlinkat", "rename",
                         "renameat", "renameat2", "link", "linkat", "symlink", "symlinkat", "chmod", "fchmod",
                         "fchmodat", "chown", "fchown", "lchown", "fchownat", "truncate", "ftruncate",
                         "fallocate", "mount", "umount2", "chroot", "pivot_root", "chdir", "fchdir",
                         "inotify_init1", "fanotify_init", "io_uring_setup", "io_setup", "inotify_init"});

    // No network, no other process's resources, nothing of the system's.
    add(filter, Forbid, {"socket", "socketpair", "connect", "bind", "listen", "accept", "accept4", "bpf",
                         "perf_event_open", "keyctl", "add_key", "request_key", "init_module", "finit_module",
                         "delete_module", "kexec_load", "kexec_file_load", "reboot", "swapon", "swapoff",
                         "setrlimit", "setpriority", "sched_setscheduler", "sched_setaffinity", "setuid",
                         "setgid", "setreuid", "setregid", "setresuid", "setresgid", "setgroups", "capset",
                         "personality", "seccomp", "syslog", "acct", "settimeofday", "clock_settime",
                         "adjtimex", "sethostname", "setdomainname", "iopl", "ioperm"});

    // Information about itself.
    add(filter, Allow, {"getpid", "gettid", "getppid", "getuid", "geteuid", "getgid", "getegid", "sysinfo",
                        "getrandom"});
    addIf(filter, Allow, "prlimit64", {SCMP_A0(SCMP_CMP_EQ, 0), SCMP_A2(SCMP_CMP_EQ, 0)});
    addIf(filter, Allow, "prctl", {SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME)});
    addIf(filter, Allow, "prctl", {SCMP_A0(SCMP_CMP_EQ, PR_GET_NAME)});
}

} // namespace

Limits limits()
{
    return {AddressSanitizer ? RLIM_INFINITY : AddressSpaceBytes, CpuSeconds, OpenDescriptors, FileSizeBytes};
}

void leave(int exitCode)
{
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(exitCode);
}

void enterSandbox()
{
    setLimits();
    Filter filter;
    buildFilter(filter);
    const int loaded = seccomp_load(filter.ctx);
    if (loaded < 0)
        throw Error(std::string("The media engine could not install its system call filter: ")
                    + std::strerror(-loaded));
}

} // namespace EngineSandbox
