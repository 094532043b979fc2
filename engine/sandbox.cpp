// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/sandbox.h"

#include <seccomp.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <linux/sched.h>
#include <string>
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
// HEVC decoded with 8 threads: about 1.6 GiB of address space (the
// libraries' mappings, 8 MiB of reserved stack and a 64 MiB malloc arena
// per thread, the decoder's frame pool). 16 GiB is ten times that: no real
// video comes near it, and a decoder that allocates without end is stopped
// (its allocations fail) before it takes the machine's memory. Not set under
// AddressSanitizer, which reserves terabytes of shadow memory up front.
//
// CPU time: 24 hours of one core. A one-hour film in 3840 x 2160 with the
// 8 decoding threads the engine gives it at most keeps at most 8 cores busy
// for the hour it plays: 8 hours. A child spinning in a decoder loop while
// its main thread still answers is stopped by SIGXCPU at the limit, and by
// SIGKILL a minute later if it catches that.
//
// Open descriptors: 64. The child holds the file, the shared frame memory,
// its socket, the standard ones and the engine's own pipes and event
// descriptors (about ten for a core); 64 leaves room for two cores at once
// and bounds a decoder that leaks descriptors.
//
// Core files: none; a crashing child leaves no image of the user's video on
// the disk.
//
// File size: 0. The child writes nothing to files (it cannot open one for
// writing); a descriptor of a regular file it holds cannot be grown.
// SIGXFSZ is ignored, so such a write fails with EFBIG instead of ending the
// child.
//
// Processes: not limited by RLIMIT_NPROC, which counts every process and
// thread of the user and so would stop the engine's threads; the filter
// refuses a new process instead (clone without CLONE_THREAD, fork, vfork).
// ---------------------------------------------------------------------------
constexpr rlim_t AddressSpaceBytes = 16 * GiB;
constexpr rlim_t CpuSeconds = 24 * 3600;
constexpr rlim_t CpuHardMarginSeconds = 60;
constexpr rlim_t OpenDescriptors = 64;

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
    setLimit(RLIMIT_FSIZE, 0, 0, "file size");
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
// listed as forbidden and fail with EPERM. Nothing is killed by the filter:
// a rare decoder path that meets a refused call gets an error it handles,
// and the program learns of a real failure through the child's own reply.
// Calls of another architecture's table (int 0x80 on x86-64) kill the
// child, libseccomp's default for them.
//
// Allowed, and why:
//
// Memory
//   brk, mmap, munmap, mremap, madvise: the allocator, the decoder's frame
//     pools, thread stacks, the shared frame memory mapped from its
//     descriptor. mmap only without PROT_EXEC.
//   mprotect: glibc guards thread stacks and grows malloc arenas by
//     changing protection. Only without PROT_EXEC: nothing in the child
//     writes code, and a new executable mapping is what a payload wants.
// Threads and waiting
//   clone: only with CLONE_THREAD, for the engine's and the decoders'
//     threads; a new process is refused.
//   clone3: ENOSYS (its flags are in memory the filter cannot read), so
//     glibc falls back to clone.
//   set_robust_list, rseq: glibc registers each new thread.
//   futex: every lock and condition variable.
//   sched_yield, sched_getaffinity: spinning locks; the count of cores the
//     decoder sizes its threads by.
//   exit, exit_group: threads and the process end.
//   nanosleep, clock_nanosleep: the engine's timed waits.
//   clock_gettime, clock_getres, gettimeofday: clocks, when the vDSO falls
//     back to the kernel.
//   poll, ppoll, select, pselect6, epoll_create1, epoll_ctl, epoll_wait,
//     epoll_pwait: the engine's and the event loop's waits on their pipes
//     and on the socket.
//   pipe, pipe2, eventfd2: the engine's wake-up pipes, made anew with
//     each core; the event loop's wake-up descriptor.
// Signals
//   rt_sigaction, rt_sigprocmask, rt_sigreturn, sigaltstack,
//     restart_syscall: signal handling as glibc and the sanitizers do it.
//   kill, tgkill: only to this process (abort(), raise(), a thread waking
//     another); a signal to another process is refused.
// Descriptors held
//   read, readv, pread64, preadv: the file, the socket, the pipes.
//   write, writev: the socket, the pipes, standard error.
//   sendmsg, recvmsg, sendto, recvfrom, shutdown: the socket pair to the
//     program, descriptors passed over it.
//   lseek: the engine seeks in the file.
//   fstat, newfstatat (only with AT_EMPTY_PATH, how glibc's fstat() calls
//     it), fstatfs: the engine asks the size and kind of the file it holds.
//   close, dup, dup2, dup3, fcntl: descriptor housekeeping.
// Information about itself
//   getpid, gettid, getppid, getuid, geteuid, getgid, getegid, uname,
//     sysinfo (glibc's qsort asks the memory size), getrusage, times.
//   prlimit64 (only reading this process's limits), getrlimit: glibc reads
//     the stack limit for each new thread's stack.
//   prctl: only PR_SET_NAME and PR_GET_NAME, threads naming themselves.
//   getrandom: FFmpeg's and the allocator's random seeds.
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
                        "gettimeofday", "poll", "ppoll", "select", "pselect6", "epoll_create1", "epoll_ctl",
                        "epoll_wait", "epoll_pwait", "pipe", "pipe2", "eventfd2"});

    // Signals: to this process alone.
    add(filter, Allow, {"rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "sigaltstack", "restart_syscall"});
    for (const char *call : {"kill", "tgkill"}) {
        addIf(filter, Allow, call, {SCMP_A0(SCMP_CMP_EQ, self)});
        addIf(filter, Forbid, call, {SCMP_A0(SCMP_CMP_NE, self)});
    }
    add(filter, Forbid, {"tkill", "rt_sigqueueinfo", "rt_tgsigqueueinfo", "pidfd_open", "pidfd_send_signal",
                         "pidfd_getfd"});

    // The descriptors it holds.
    add(filter, Allow, {"read", "readv", "pread64", "preadv", "write", "writev", "sendmsg", "recvmsg", "sendto",
                        "recvfrom", "shutdown", "lseek", "fstat", "fstatfs", "close", "dup", "dup2", "dup3",
                        "fcntl"});
    addIf(filter, Allow, "newfstatat", {SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH)});

    // No file is opened, made, changed or looked for by its name.
    add(filter, Forbid, {"open", "openat", "openat2", "creat", "open_by_handle_at", "name_to_handle_at",
                         "mknod", "mknodat", "mkdir", "mkdirat", "rmdir", "unlink", "unlinkat", "rename",
                         "renameat", "renameat2", "link", "linkat", "symlink", "symlinkat", "chmod", "fchmod",
                         "fchmodat", "chown", "fchown", "lchown", "fchownat", "truncate", "ftruncate",
                         "fallocate", "mount", "umount2", "chroot", "pivot_root", "chdir", "fchdir",
                         "inotify_init1", "fanotify_init", "io_uring_setup", "io_setup"});

    // No network, no other process's resources, nothing of the system's.
    add(filter, Forbid, {"socket", "socketpair", "connect", "bind", "listen", "accept", "accept4", "bpf",
                         "perf_event_open", "keyctl", "add_key", "request_key", "init_module", "finit_module",
                         "delete_module", "kexec_load", "kexec_file_load", "reboot", "swapon", "swapoff",
                         "setrlimit", "setpriority", "sched_setscheduler", "sched_setaffinity", "setuid",
                         "setgid", "setreuid", "setregid", "setresuid", "setresgid", "setgroups", "capset",
                         "personality", "seccomp", "syslog", "acct", "settimeofday", "clock_settime",
                         "adjtimex", "sethostname", "setdomainname", "iopl", "ioperm", "ioctl"});

    // Information about itself.
    add(filter, Allow, {"getpid", "gettid", "getppid", "getuid", "geteuid", "getgid", "getegid", "uname",
                        "sysinfo", "getrusage", "times", "getrlimit", "getrandom"});
    addIf(filter, Allow, "prlimit64", {SCMP_A0(SCMP_CMP_EQ, 0), SCMP_A2(SCMP_CMP_EQ, 0)});
    addIf(filter, Allow, "prctl", {SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME)});
    addIf(filter, Allow, "prctl", {SCMP_A0(SCMP_CMP_EQ, PR_GET_NAME)});
}

} // namespace

Limits limits()
{
    return {AddressSanitizer ? RLIM_INFINITY : AddressSpaceBytes, CpuSeconds, OpenDescriptors};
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
