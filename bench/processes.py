# SPDX-License-Identifier: GPL-2.0-or-later
"""The processes the benchmarks start: each run with its output read as it
comes, its wall time, CPU time and peak memory (Process, Run), and the X
server the program runs on (Display)."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from collections import namedtuple
from dataclasses import dataclass


def log(text):
    print(text, file=sys.stderr, flush=True)


# One line a process printed, with the moment it arrived (monotonic ns).
Line = namedtuple("Line", "ns text")

# How long Xvfb may take to say which display it took.
XVFB_START_S = 15
# How long Xvfb may take to end when asked.
XVFB_STOP_S = 10
# How long a process may run unless told otherwise.
DEFAULT_TIMEOUT_S = 120
PSS_SAMPLE_S = 0.05


def _tree(pid):
    """pid and its descendants, as /proc lists them now."""
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        try:
            for task in os.listdir("/proc/%d/task" % current):
                with open("/proc/%d/task/%s/children" % (current, task)) as children:
                    todo.extend(int(c) for c in children.read().split())
        except OSError:
            pass
    return found


def _pss_kb(pid):
    try:
        with open("/proc/%d/smaps_rollup" % pid) as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return 0


@dataclass
class Run:
    """One finished process: its wall time, CPU time, peak memory and the
    lines it printed, each with the moment it arrived."""
    cmd: list
    started: int          # monotonic ns, just before the process was started
    ended: int            # monotonic ns, when it had ended
    code: int
    user: float           # s
    system: float         # s
    maxrss_kb: int
    lines: list           # Line, in the order they came
    stderr: str
    timed_out: bool = False
    # The highest proportional set size (PSS) seen, the process's and its
    # children's added up: pages they share are counted once, unlike the
    # summed peak RSS.
    peak_pss_kb: int = 0

    @property
    def wall_ms(self):
        return (self.ended - self.started) / 1e6

    @property
    def cpu_s(self):
        return self.user + self.system

    def values(self, key):
        prefix = key + " "
        return [line.text[len(prefix):] for line in self.lines if line.text.startswith(prefix)]

    def value(self, key):
        found = self.values(key)
        return found[0] if found else None

    def numbers(self, key):
        return [float(v) for v in self.values(key)]

    def number(self, key):
        v = self.value(key)
        return None if v is None else float(v)

    def arrival(self, text):
        for line in self.lines:
            if line.text == text:
                return line.ns
        return None

    def ok(self):
        return self.code == 0 and not self.timed_out

    def failure(self):
        reason = "timed out" if self.timed_out else "exit code %d" % self.code
        errors = self.values("error")
        if errors:
            reason += ": " + "; ".join(errors)
        tail = "\n".join(self.stderr.strip().splitlines()[-5:])
        return "%s (%s)%s" % (" ".join(self.cmd), reason, "\n" + tail if tail else "")


class Process:
    """A started process whose output is read as it comes."""

    def __init__(self, cmd, env, timeout_s):
        self.cmd = [str(c) for c in cmd]
        self.lines = []
        self.timed_out = False
        self.errfile = tempfile.TemporaryFile()
        self.started = time.monotonic_ns()
        self.proc = subprocess.Popen(self.cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=self.errfile, env=env)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.killer = threading.Timer(timeout_s, self._kill)
        self.killer.start()
        self.peak_pss_kb = 0
        self.sampled = threading.Event()  # set when the process is reaped
        self.sampler = threading.Thread(target=self._sample, daemon=True)
        self.sampler.start()

    def _sample(self):
        # Not by poll(), which would reap the process before finish() does.
        # An ended process (a zombie) reads as nothing.
        while not self.sampled.wait(PSS_SAMPLE_S):
            total = sum(_pss_kb(pid) for pid in _tree(self.proc.pid))
            self.peak_pss_kb = max(self.peak_pss_kb, total)

    def _read(self):
        for raw in self.proc.stdout:
            self.lines.append(Line(time.monotonic_ns(), raw.decode(errors="replace").rstrip("\n")))

    def _kill(self):
        self.timed_out = True
        try:
            os.kill(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def finish(self):
        _, status, usage = os.wait4(self.proc.pid, 0)
        self.sampled.set()
        self.sampler.join()
        ended = time.monotonic_ns()
        self.killer.cancel()
        self.proc.returncode = os.waitstatus_to_exitcode(status)
        self.reader.join()
        self.proc.stdout.close()
        self.errfile.seek(0)
        stderr = self.errfile.read().decode(errors="replace")
        self.errfile.close()
        # The driver's media engine runs in processes of its own: its CPU
        # time is in wait4's (the driver reaps them), and the driver reports
        # its own peak memory and theirs, which are added up.
        maxrss = usage.ru_maxrss
        peaks = {}
        for line in self.lines:
            key, _, value = line.text.partition(" ")
            if key in ("maxrss_self_kb", "maxrss_engine_kb") and value.strip().isdigit():
                peaks[key] = int(value)
        if len(peaks) == 2:
            maxrss = peaks["maxrss_self_kb"] + peaks["maxrss_engine_kb"]
        return Run(self.cmd, self.started, ended, self.proc.returncode, usage.ru_utime,
                   usage.ru_stime, maxrss, self.lines, stderr, self.timed_out, self.peak_pss_kb)


def run(cmd, env, timeout_s=DEFAULT_TIMEOUT_S):
    return Process(cmd, env, timeout_s).finish()


class Display:
    """The X server the program runs on: an Xvfb of our own on a display
    number it picks itself, or Qt's offscreen platform."""

    def __init__(self, kind):
        self.kind = kind
        self.proc = None
        self.name = None
        self.runtime = None

    def start(self):
        self.runtime = tempfile.mkdtemp(prefix="vidomira-bench-xdg-")
        if self.kind == "offscreen":
            return
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + XVFB_START_S
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip().isdigit():
            self.stop()
            raise SystemExit("Xvfb did not start (is the xvfb package installed?)")
        self.name = ":" + number.strip().decode()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(XVFB_STOP_S)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.runtime:
            shutil.rmtree(self.runtime, ignore_errors=True)

    def server_cpu_s(self):
        """CPU time the X server has used so far."""
        if not self.proc:
            return 0.0
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = os.sysconf("SC_CLK_TCK")
        return (int(fields[11]) + int(fields[12])) / ticks

    def env(self):
        env = dict(os.environ)
        env.pop("WAYLAND_DISPLAY", None)
        env["XDG_RUNTIME_DIR"] = self.runtime
        if self.kind == "offscreen":
            env["QT_QPA_PLATFORM"] = "offscreen"
            env.pop("DISPLAY", None)
        else:
            env["QT_QPA_PLATFORM"] = "xcb"
            env["DISPLAY"] = self.name
        return env

    def describe(self):
        if self.kind == "offscreen":
            return "Qt offscreen platform (no X server)"
        return "Xvfb %s, 1280x1024x24, started by this script" % self.name
