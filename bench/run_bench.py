#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Vidomira's benchmarks: Vidomira and its peers (mpv, ffmpeg, libmpv), in
the same run on the same files, at least five runs of each figure.

Makes its media with ffmpeg, starts its own Xvfb (or uses Qt's offscreen
platform), drives the program through build/bench/vidomira_bench, prints a
Markdown table (median, minimum and maximum of each figure, and its ratio to
its peer) and writes it to bench/results/<timestamp>.md. It never fails on
a number: a goal that is missed is reported, not an error. See README.md.

Python 3 standard library only.
"""

import argparse
import datetime
import os
import platform
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, field

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

DURATION_S = 60  # --seconds changes it, to try the script quickly
SIZE = "640x480"
FPS = 25
# The position the capture is taken at (the middle of a 2 s group of
# pictures in the H.264 file) and the one the back step starts from (the
# middle of the first 250-frame group).
CAPTURE_AT_S = 3.0
STEP_AT_S = 5.0
STEPS_PER_RUN = 3


def played_frames_kept():
    """How many frames shown while playing the media device keeps."""
    with open(os.path.join(ROOT, "platform", "media_device.h")) as header:
        found = re.search(r"PlayedFramesKept\s*=\s*(\d+)", header.read())
    return int(found.group(1))

# name: (shown name, file name, ffmpeg encoder arguments)
MEDIA = {
    "avi": ("MPEG-4 AVI", "clip-mpeg4.avi",
            ["-c:v", "mpeg4", "-q:v", "4"]),
    "mp4": ("H.264 MP4", "clip-h264.mp4",
            ["-c:v", "libx264", "-preset", "fast", "-g", "50", "-pix_fmt", "yuv420p"]),
    "gop250": ("H.264 MP4, 250-frame GOP", "clip-h264-gop250.mp4",
               ["-c:v", "libx264", "-preset", "fast", "-g", "250", "-keyint_min", "250",
                "-sc_threshold", "0", "-pix_fmt", "yuv420p"]),
}

GROUPS = ["startup", "open", "capture", "step", "play"]


def log(text):
    print(text, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- processes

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
    lines: list           # (monotonic ns, text)
    stderr: str
    timed_out: bool = False

    @property
    def wall_ms(self):
        return (self.ended - self.started) / 1e6

    @property
    def cpu_s(self):
        return self.user + self.system

    def values(self, key):
        prefix = key + " "
        return [text[len(prefix):] for _, text in self.lines if text.startswith(prefix)]

    def value(self, key):
        found = self.values(key)
        return found[0] if found else None

    def numbers(self, key):
        return [float(v) for v in self.values(key)]

    def number(self, key):
        v = self.value(key)
        return None if v is None else float(v)

    def arrival(self, text):
        for when, line in self.lines:
            if line == text:
                return when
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

    def _read(self):
        for raw in self.proc.stdout:
            self.lines.append((time.monotonic_ns(), raw.decode(errors="replace").rstrip("\n")))

    def _kill(self):
        self.timed_out = True
        try:
            os.kill(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def finish(self):
        _, status, usage = os.wait4(self.proc.pid, 0)
        ended = time.monotonic_ns()
        self.killer.cancel()
        self.proc.returncode = os.waitstatus_to_exitcode(status)
        self.reader.join()
        self.proc.stdout.close()
        self.errfile.seek(0)
        stderr = self.errfile.read().decode(errors="replace")
        self.errfile.close()
        return Run(self.cmd, self.started, ended, self.proc.returncode, usage.ru_utime,
                   usage.ru_stime, usage.ru_maxrss, self.lines, stderr, self.timed_out)


def run(cmd, env, timeout_s=120):
    return Process(cmd, env, timeout_s).finish()


# ---------------------------------------------------------------- display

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
        deadline = time.monotonic() + 15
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
                self.proc.wait(10)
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


# ---------------------------------------------------------------- figures

@dataclass
class Row:
    figure: str
    file: str
    unit: str
    ours: list
    peer_name: str = ""
    peer: list = field(default_factory=list)
    goal_max: float = None     # goal: Vidomira / peer at most this
    goal_text: str = ""
    absolute_goal: float = None  # goal on Vidomira's own value: at most this
    digits: int = 1
    note: str = ""


def spread(values, digits):
    if not values:
        return "n/a"
    f = "%%.%df" % digits
    med = statistics.median(values)
    return (f + " (" + f + "–" + f + ")") % (med, min(values), max(values))


def ratio_of(row):
    if not row.ours or not row.peer:
        return None
    peer = statistics.median(row.peer)
    if peer == 0:
        return None
    return statistics.median(row.ours) / peer


def verdict(row):
    if not row.ours:
        return "not measured"
    if row.absolute_goal is not None:
        worst = max(row.ours)
        if worst <= row.absolute_goal:
            return "met"
        return "missed (up to %g)" % worst
    if row.goal_max is None:
        return ""
    r = ratio_of(row)
    if r is None:
        return "not measured"
    if row.goal_max < 1:
        # A speed goal: say how many times faster.
        times = 1 / r
        need = 1 / row.goal_max
        if r <= row.goal_max:
            return "met: %.0f× faster" % times if times >= 10 else "met: %.1f× faster" % times
        return "missed: %.2f× faster, %.0f× needed" % (times, need)
    if r <= row.goal_max:
        return "met"
    return "missed by %.0f %%" % ((r / row.goal_max - 1) * 100)


def table(rows):
    out = ["| figure | file | Vidomira | peer | peer's figure | Vidomira ÷ peer | goal | result |",
           "|---|---|---|---|---|---|---|---|"]
    for row in rows:
        r = ratio_of(row)
        out.append("| %s | %s | %s | %s | %s | %s | %s | %s |" % (
            row.figure + (" (%s)" % row.unit if row.unit else ""),
            row.file,
            spread(row.ours, row.digits),
            row.peer_name or "–",
            spread(row.peer, row.digits) if row.peer_name else "–",
            "%.3f" % r if r is not None else "–",
            row.goal_text or "–",
            verdict(row)))
    return "\n".join(out)


# ---------------------------------------------------------------- benchmark

class Bench:
    def __init__(self, args):
        self.args = args
        self.runs = args.runs
        self.driver = os.path.abspath(os.path.join(args.build, "bench", "vidomira_bench"))
        self.display = Display(args.display)
        # A second X server for mpv's own window in the play figures.
        self.x11_display = Display("xvfb") if args.display == "xvfb" else None
        self.media_dir = None
        self.rows = []
        self.problems = []
        self.samples = []   # (figure, file, who, values) for the appendix

    def media(self, name):
        return os.path.join(self.media_dir, MEDIA[name][1])

    def label(self, name):
        return MEDIA[name][0]

    def problem(self, text):
        log("  PROBLEM: " + text)
        self.problems.append(text)

    def checked(self, r):
        if not r.ok():
            self.problem(r.failure())
            return None
        return r

    def ours(self, *arguments, timeout_s=120):
        return self.checked(run([self.driver, *arguments], self.display.env(), timeout_s))

    def peer(self, cmd, timeout_s=120):
        return self.checked(run(cmd, self.display.env(), timeout_s))

    @staticmethod
    def end_time(r):
        """From the farewell box's OK to the end of the process, in ms."""
        ok = r.value("farewell_ok_ns")
        return [(r.ended - int(ok)) / 1e6] if ok and int(ok) > 0 else []

    def add(self, row):
        self.rows.append(row)
        self.samples.append((row.figure, row.file, "Vidomira", row.ours))
        if row.peer_name:
            self.samples.append((row.figure, row.file, row.peer_name, row.peer))

    # -- media

    def make_media(self):
        self.media_dir = tempfile.mkdtemp(prefix="vidomira-bench-media-")
        source = "testsrc2=size=%s:rate=%d:duration=%d" % (SIZE, FPS, DURATION_S)
        for name, (shown, file_name, encoder) in MEDIA.items():
            log("making %s (%s) ..." % (file_name, shown))
            cmd = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                   "-f", "lavfi", "-i", source, *encoder, os.path.join(self.media_dir, file_name)]
            r = run(cmd, None, 600)
            if not r.ok():
                raise SystemExit("ffmpeg could not make the media: " + r.failure())

    # -- figures

    def startup(self):
        log("start-up ...")
        idle_script = os.path.join(HERE, "report_idle.lua")
        mpv = ["mpv", "--no-config", "--idle=yes", "--force-window=no", "--script=" + idle_script]
        ours, theirs, exits = [], [], []
        # One of each first, not counted: loads the programs and libraries from disk.
        run([self.driver, "startup"], self.display.env())
        run(mpv, self.display.env(), 60)
        for _ in range(self.runs):
            r = self.ours("startup")
            if r and r.value("shown_ns"):
                ours.append((int(r.value("shown_ns")) - r.started) / 1e6)
                exits += self.end_time(r)
            p = self.peer(mpv, 60)
            if p:
                when = p.arrival("idle")
                if when is None:
                    self.problem("mpv did not report idle")
                else:
                    theirs.append((when - p.started) / 1e6)
        self.add(Row("start-up until the main window is shown", "–", "ms", ours,
                     "mpv --no-config --idle=yes --force-window=no, start to idle", theirs,
                     goal_max=1.5, goal_text="≤ 1.5×"))
        self.add(Row("end: farewell OK to process end, no file opened", "–", "ms", exits, digits=1))

    def first_frame(self):
        for name in ("avi", "mp4"):
            log("first frame, %s ..." % self.label(name))
            f = self.media(name)
            mpv = ["mpv", "--no-config", "--vo=null", "--ao=null", "--frames=1", f]
            ours, theirs, exits = [], [], []
            run([self.driver, "open", f], self.display.env())
            run(mpv, self.display.env())
            for _ in range(self.runs):
                r = self.ours("open", f)
                if r and r.number("first_frame_ms") is not None:
                    ours.append(r.number("first_frame_ms"))
                    exits += self.end_time(r)
                p = self.peer(mpv)
                if p:
                    theirs.append(p.wall_ms)
            self.add(Row("chosen path to first frame painted", self.label(name), "ms", ours,
                         "mpv --no-config --vo=null --ao=null --frames=1 F, wall time", theirs,
                         goal_max=1.2, goal_text="≤ 1.2×"))
            self.add(Row("end: farewell OK to process end, file open", self.label(name), "ms",
                         exits))

    def capture(self):
        for name in ("avi", "mp4"):
            log("capture, %s ..." % self.label(name))
            f = self.media(name)
            ours, theirs = [], []
            out = os.path.join(self.media_dir, "peer-frame.bmp")
            for _ in range(self.runs):
                r = self.ours("capture", f, CAPTURE_AT_S, 1)
                if not r or r.number("capture_ms") is None:
                    continue
                ours.append(r.number("capture_ms"))
                at = r.value("position")
                p = self.peer(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                               "-ss", at, "-i", f, "-frames:v", "1", out])
                if p:
                    theirs.append(p.wall_ms)
            self.add(Row("capture: click until the preview shows the frame", self.label(name), "ms",
                         ours, "ffmpeg -ss T -i F -frames:v 1 out.bmp, wall time", theirs,
                         goal_max=1 / 20, goal_text="≥ 20× faster", digits=2))

    def step(self):
        # Three runs each time, from the frame playback was paused on (P),
        # after playing from the start. In the first, Back three times (to
        # P-1, P-2, P-3, kept from playing), then Step twice along them. In
        # the second, Step four times (the engine steps), then Back three
        # times along the frames those Steps showed. In the third, Back until
        # the frames kept from playing run out: the last Back is the engine's
        # own back step, from the oldest kept frame.
        name = "gop250"
        log("Back and Step, %s ..." % self.label(name))
        f = self.media(name)
        n = STEPS_PER_RUN
        cold_back, kept_step, engine_step, kept_back, theirs = [], [], [], [], []
        past_back = []
        kept = played_frames_kept()

        def presses(r):
            found = []
            for v in r.values("press"):
                _, kind, ms, _ = v.split()
                found.append((kind, float(ms)))
            return found

        for _ in range(self.runs):
            r = self.ours("step", f, STEP_AT_S, "B" * n + "S" * (n - 1), timeout_s=180)
            if r:
                done = presses(r)
                cold_back += [ms for kind, ms in done[:n] if kind == "B"]
                kept_step += [ms for kind, ms in done[n:] if kind == "S"]
                at = r.value("position") or str(STEP_AT_S)
                p = self.peer([self.driver, "mpv-backstep", f, at, n])
                if p:
                    theirs += p.numbers("back_ms")
            r = self.ours("step", f, STEP_AT_S, "S" * (n + 1) + "B" * n, timeout_s=180)
            if r:
                done = presses(r)
                engine_step += [ms for kind, ms in done[:n + 1] if kind == "S"]
                kept_back += [ms for kind, ms in done[n + 1:] if kind == "B"]
            r = self.ours("step", f, STEP_AT_S, "B" * kept, timeout_s=300)
            if r:
                done = presses(r)
                if len(done) == kept:
                    past_back.append(done[-1][1])
        label = self.label(name)
        first = "one Back step, middle of a group, right after playing was paused (frames kept from playing)"
        along = "one Back step along frames just stepped through (kept frames)"
        self.add(Row(first, label, "ms", cold_back, "libmpv frame-back-step, default settings", theirs,
                     goal_max=0.1, goal_text="≥ 10× faster", digits=2))
        self.add(Row(first, label, "ms", cold_back, "Vidomira's own Step, after playing", engine_step,
                     goal_max=1.5, goal_text="≤ 1.5×", digits=2))
        self.add(Row(along, label, "ms", kept_back, "libmpv frame-back-step, default settings", theirs,
                     goal_max=0.1, goal_text="≥ 10× faster", digits=2))
        self.add(Row(along, label, "ms", kept_back, "Vidomira's own Step, after playing", engine_step,
                     goal_max=1.5, goal_text="≤ 1.5×", digits=2))
        self.add(Row("one Step along frames just shown by Back (kept frames)", label, "ms", kept_step,
                     digits=2))
        self.add(Row("one Back step past the %d frames kept from playing (the engine steps back)" % kept,
                     label, "ms", past_back, "libmpv frame-back-step, default settings", theirs, digits=2))

    def play(self):
        # mpv drawing into a 200 x 200 X window in software, on an X server
        # of its own, is the like-for-like reference for the picture path;
        # it has no goal.
        x11 = self.x11_display is not None
        for name in ("avi", "mp4"):
            log("play to the end, %s (%d runs of %d s) ..." % (self.label(name), self.runs, DURATION_S))
            f = self.media(name)
            commands = {
                "ours": [self.driver, "play", f],
                "mpv": ["mpv", "--no-config", "--vo=null", "--ao=null", f],
            }
            if x11:
                commands["x11"] = ["mpv", "--no-config", "--vo=x11", "--no-keepaspect",
                                   "--geometry=200x200", "--ao=null", f]
            envs = {"ours": self.display.env(), "mpv": self.display.env(),
                    "x11": self.x11_display.env() if x11 else None}
            ffmpeg = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", f, "-f", "null", "-"]
            runs = {who: [] for who in commands}
            servers = {"ours": [], "x11": []}
            timeout = DURATION_S * 3 + 60
            for i in range(self.runs):
                before = (self.display.server_cpu_s(), self.x11_display.server_cpu_s() if x11 else 0)
                # Which starts first turns with each run.
                order = list(commands)
                order = order[i % len(order):] + order[:i % len(order)]
                if self.args.serial:
                    done = {who: run(commands[who], envs[who], timeout) for who in order}
                else:
                    # Side by side: each uses well under a core.
                    started = {who: Process(commands[who], envs[who], timeout) for who in order}
                    done = {who: started[who].finish() for who in order}
                after = (self.display.server_cpu_s(), self.x11_display.server_cpu_s() if x11 else 0)
                for who, r in done.items():
                    if not self.checked(r):
                        continue
                    if who == "ours" and r.value("frames_dropped") is None:
                        self.problem("no frame counts from " + " ".join(r.cmd))
                        continue
                    runs[who].append(r)
                servers["ours"].append(after[0] - before[0])
                servers["x11"].append(after[1] - before[1])
            ffmpeg_runs = [q for q in (self.peer(ffmpeg, 300) for _ in range(self.runs)) if q]
            ours, mpv_runs, x11_runs = runs["ours"], runs["mpv"], runs.get("x11", [])
            label = self.label(name)
            cpu = [r.cpu_s for r in ours]
            self.add(Row("CPU time to play to the end, user + system", label, "s", cpu,
                         "mpv --no-config --vo=null --ao=null F", [p.cpu_s for p in mpv_runs],
                         goal_max=1.0, goal_text="≤ 1.0×", digits=2))
            self.add(Row("CPU time to play to the end, user + system", label, "s", cpu,
                         "ffmpeg -i F -f null - (the floor)", [q.cpu_s for q in ffmpeg_runs],
                         goal_text="(report)", digits=2))
            if x11:
                self.add(Row("CPU time to play to the end, user + system", label, "s", cpu,
                             "mpv --no-config --vo=x11 --no-keepaspect --geometry=200x200 --ao=null F"
                             " (draws too, like for like)", [p.cpu_s for p in x11_runs], digits=2))
            self.add(Row("… of which user", label, "s", [r.user for r in ours],
                         "mpv --vo=null, user", [p.user for p in mpv_runs], digits=2))
            self.add(Row("… of which system", label, "s", [r.system for r in ours],
                         "mpv --vo=null, system", [p.system for p in mpv_runs], digits=2))
            if self.display.kind != "offscreen":
                self.add(Row("X server CPU time while it plays (in no figure above)", label, "s",
                             servers["ours"], "mpv --vo=x11 as above" if x11 else "",
                             servers["x11"] if x11 else [], digits=2))
            self.add(Row("frames dropped while playing", label, "frames",
                         [float(r.number("frames_dropped")) for r in ours],
                         goal_text="0", absolute_goal=0, digits=0))
            self.add(Row("… the engine's own count (frame-drop-count + decoder-frame-drop-count)",
                         label, "frames",
                         [max(0.0, r.number("engine_frame_drop_count") or 0)
                          + max(0.0, r.number("engine_decoder_frame_drop_count") or 0) for r in ours],
                         digits=0))
            self.add(Row("resident memory while playing, max RSS", label, "MB",
                         [r.maxrss_kb / 1024 for r in ours],
                         "mpv --no-config --vo=null --ao=null F", [p.maxrss_kb / 1024 for p in mpv_runs],
                         goal_max=1.2, goal_text="≤ 1.2×"))
            self.add(Row("end: farewell OK to process end, after playing", label, "ms",
                         [e for r in ours for e in self.end_time(r)]))
            for r in ours:
                self.samples.append(("frames (expected, rendered distinct, painted distinct, paints)", label,
                                     "Vidomira", [r.number("frames_expected"),
                                                  r.number("frames_rendered_distinct"),
                                                  r.number("frames_painted_distinct"),
                                                  r.number("surface_paints")]))

    # -- report

    def environment(self):
        def first_line(cmd):
            try:
                out = subprocess.run(cmd, capture_output=True, text=True, timeout=20).stdout
                return out.strip().splitlines()[0] if out.strip() else "unknown"
            except (OSError, subprocess.SubprocessError):
                return "unknown"
        cpu = "unknown"
        try:
            with open("/proc/cpuinfo") as f:
                for line in f:
                    if line.startswith("model name"):
                        cpu = line.split(":", 1)[1].strip()
                        break
        except OSError:
            pass
        commit = first_line(["git", "-C", ROOT, "describe", "--always", "--dirty"])
        return [
            "- machine: %d cores (nproc), %s, Linux %s" % (len(os.sched_getaffinity(0)), cpu,
                                                            platform.release()),
            "- Vidomira: %s (commit %s)" % (self.driver, commit),
            "- peers: %s; %s; libmpv %s" % (first_line(["mpv", "--version"]),
                                            first_line(["ffmpeg", "-version"]),
                                            first_line(["pkg-config", "--modversion", "mpv"])),
            "- display: %s%s" % (self.display.describe(),
                                 "; mpv --vo=x11 on a second one, %s" % self.x11_display.name
                                 if self.x11_display else ""),
            "- extra engine options for Vidomira (VIDOMIRA_BENCH_MPV_OPTIONS): %s" % (
                os.environ.get("VIDOMIRA_BENCH_MPV_OPTIONS") or "none"),
            "- media: %d s %s %d fps testsrc2, no sound: %s" % (
                DURATION_S, SIZE, FPS, "; ".join("%s = ffmpeg %s" % (v[0], " ".join(v[2]))
                                                 for v in MEDIA.values())),
            "- runs: %d of each figure (Back and Step: %d or %d presses of each kind in each run);"
            " play runs: %s" % (
                self.runs, STEPS_PER_RUN - 1, STEPS_PER_RUN + 1,
                "one after the other" if self.args.serial
                else "Vidomira and the mpv peers side by side on the same file"),
        ]

    def report(self, started):
        now = datetime.datetime.now()
        lines = ["# Vidomira benchmarks, %s" % now.strftime("%Y-%m-%d %H:%M"), ""]
        lines += self.environment()
        lines += ["- took: %.1f min" % ((time.monotonic() - started) / 60), ""]
        lines += ["Each cell: median (minimum–maximum). Vidomira ÷ peer is the ratio of the medians.",
                  "", table(self.rows), ""]
        if self.problems:
            lines += ["## Problems", ""] + ["- " + p.replace("\n", " / ") for p in self.problems] + [""]
        lines += ["## Samples", ""]
        for figure, file_name, who, values in self.samples:
            lines.append("- %s, %s, %s: %s" % (figure, file_name, who,
                                              ", ".join("%g" % round(v, 3) for v in values if v is not None)))
        text = "\n".join(lines) + "\n"
        results = os.path.join(HERE, "results")
        os.makedirs(results, exist_ok=True)
        path = os.path.join(results, now.strftime("%Y-%m-%dT%H-%M-%S") + ".md")
        with open(path, "w") as f:
            f.write(text)
        return text, path

    def main(self):
        started = time.monotonic()
        for tool in ("ffmpeg", "mpv") + (("Xvfb",) if self.display.kind == "xvfb" else ()):
            if not shutil.which(tool):
                raise SystemExit("%s is missing: run `sh scripts/install-deps.sh` as root" % tool)
        if not os.access(self.driver, os.X_OK):
            raise SystemExit("%s is missing: build first (`make bench` does)" % self.driver)
        groups = self.args.only or GROUPS
        try:
            self.make_media()
            self.display.start()
            log("display: " + self.display.describe())
            if self.x11_display and "play" in groups:
                self.x11_display.start()
            else:
                self.x11_display = None
            if "startup" in groups:
                self.startup()
            if "open" in groups:
                self.first_frame()
            if "capture" in groups:
                self.capture()
            if "step" in groups:
                self.step()
            if "play" in groups:
                self.play()
        finally:
            self.display.stop()
            if self.x11_display:
                self.x11_display.stop()
            if self.media_dir and not self.args.keep_media:
                shutil.rmtree(self.media_dir, ignore_errors=True)
            elif self.media_dir:
                log("media kept in " + self.media_dir)
        text, path = self.report(started)
        print(text)
        log("written to " + os.path.relpath(path, ROOT))
        # A number never fails the run; a measurement that could not be taken does.
        return 1 if self.problems else 0


def parse():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", default=os.path.join(ROOT, "build"),
                   help="the build folder that holds bench/vidomira_bench (default: build)")
    p.add_argument("--runs", type=int, default=5, help="runs of each figure (default 5)")
    p.add_argument("--display", choices=["xvfb", "offscreen"], default="xvfb",
                   help="run the program on an Xvfb of its own (default) or Qt's offscreen platform")
    p.add_argument("--serial", action="store_true",
                   help="play Vidomira and mpv one after the other, not side by side (twice as long)")
    p.add_argument("--only", nargs="+", choices=GROUPS, help="measure only these figures")
    p.add_argument("--keep-media", action="store_true", help="keep the media files made")
    p.add_argument("--seconds", type=int, default=DURATION_S,
                   help="length of the media (default %d; shorter only to try the script)" % DURATION_S)
    args = p.parse_args()
    if args.runs < 1:
        p.error("--runs must be at least 1")
    if args.runs < 5:
        log("note: fewer than 5 runs; use this only to try the script")
    if args.seconds < 8:
        p.error("--seconds must be at least 8 (the Back figure starts %g s in)" % STEP_AT_S)
    return args


if __name__ == "__main__":
    arguments = parse()
    DURATION_S = arguments.seconds
    sys.exit(Bench(arguments).main())
