# SPDX-License-Identifier: GPL-2.0-or-later
"""The figures the benchmarks measure: the media they are measured on, and
for each group (start-up, first frame, capture, Back and Step, playing to
the end) Vidomira through its driver and its peer, in turn."""

import os
import shutil
import tempfile
from collections import namedtuple

from processes import DEFAULT_TIMEOUT_S, Display, Process, log, run
from report import Row, Sample

HERE = os.path.dirname(os.path.abspath(__file__))

DURATION_S = 60  # the default; --seconds makes shorter media, to try the script quickly
SIZE = "640x480"
FPS = 25
# The position the capture is taken at (the middle of a 2 s group of
# pictures in the H.264 file) and the one the back step starts from (the
# middle of the first 250-frame group).
CAPTURE_AT_S = 3.0
STEP_AT_S = 5.0
STEPS_PER_RUN = 3

# One file the figures are measured on: its name in the table, its file
# name and the ffmpeg encoder arguments that make it.
Medium = namedtuple("Medium", "shown file_name encoder")
MEDIA = {
    "avi": Medium("MPEG-4 AVI", "clip-mpeg4.avi",
                  ["-c:v", "mpeg4", "-q:v", "4"]),
    "mp4": Medium("H.264 MP4", "clip-h264.mp4",
                  ["-c:v", "libx264", "-preset", "fast", "-g", "50", "-pix_fmt", "yuv420p"]),
    "gop250": Medium("H.264 MP4, 250-frame GOP", "clip-h264-gop250.mp4",
                     ["-c:v", "libx264", "-preset", "fast", "-g", "250", "-keyint_min", "250",
                      "-sc_threshold", "0", "-pix_fmt", "yuv420p"]),
}
# The seek figures' media: an hour, and the same encoding for 60 s to set
# its opening against; small and quick to make, groups of exactly 250
# frames as in the H.264 GOP file above.
LONG_SIZE = "320x240"
LONG_ENCODER = ["-c:v", "libx264", "-preset", "ultrafast", "-g", "250", "-keyint_min", "250",
                "-sc_threshold", "0", "-pix_fmt", "yuv420p"]
LONG_MEDIA = {
    "hour": Medium("H.264 MP4, 1 h, 320 x 240, 250-frame GOP", "hour-h264-gop250.mp4", LONG_ENCODER),
    "short": Medium("H.264 MP4, 60 s, 320 x 240, 250-frame GOP", "short-h264-gop250.mp4", LONG_ENCODER),
}
LONG_SECONDS = {"hour": 3600, "short": 60}
# Where the seek bar is clicked (pixels of the 200-pixel bar: times all over
# the hour, most of them inside a group of pictures) and the frames "Go to"
# goes to, in each run.
SEEK_BAR_XS = [23, 71, 118, 164, 190, 47]
GO_TO_FRAMES = [12345, 47000, 81234, 3210, 66666, 30123]

# The HD and 4K figures' media: 10 s each, made at their own size and rate.
HdMedium = namedtuple("HdMedium", "shown file_name size fps encoder")
HD_SECONDS = 10
HD_MEDIA = {
    "1080p60": HdMedium("H.264 High MP4, 1920 x 1080, 60 fps, 120-frame groups", "hd-1080p60-h264.mp4",
                        "1920x1080", 60,
                        ["-c:v", "libx264", "-profile:v", "high", "-preset", "veryfast", "-g", "120",
                         "-pix_fmt", "yuv420p"]),
    "2160p30": HdMedium("HEVC 10-bit MP4, 3840 x 2160, 30 fps", "uhd-2160p30-hevc10.mp4",
                        "3840x2160", 30,
                        ["-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le",
                         "-x265-params", "log-level=error"]),
}
# Runs of each HD and 4K figure: at most this many, so that the whole bench
# stays within 20 minutes on two cores.
HD_RUNS = 3

# The export figures' medium: two minutes of 1920 x 1080 at 25 fps, H.264
# with B-frames and groups of exactly 250 frames; the frame exported is in
# the middle of the group that starts at 60 s (T = 65 s, frame 1625).
EXPORT_MEDIUM = Medium("H.264 MP4, 2 min, 1920 x 1080, 25 fps, 250-frame GOP, B-frames", "export-1080p-gop250.mp4",
                       ["-c:v", "libx264", "-preset", "veryfast", "-g", "250", "-keyint_min", "250",
                        "-sc_threshold", "0", "-bf", "3", "-pix_fmt", "yuv420p"])
EXPORT_SIZE = "1920x1080"
EXPORT_SECONDS = 120
EXPORT_AT_S = 65.0
EXPORT_FRAME = int(EXPORT_AT_S * FPS)
# The 4K export figures' media: two seconds of 3840 x 2160 at 25 fps, one
# group of pictures, as H.264 with B-frames and as HEVC 10-bit (16-bit
# pictures, the larger case); the frame exported is the one at 1 s.
EXPORT_4K_MEDIA = {
    "h264": Medium("H.264 MP4, 2 s, 3840 x 2160, 25 fps, B-frames", "export-2160p-h264.mp4",
                   ["-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-pix_fmt", "yuv420p"]),
    "hevc10": Medium("HEVC 10-bit MP4, 2 s, 3840 x 2160, 25 fps", "export-2160p-hevc10.mp4",
                     ["-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le",
                      "-x265-params", "log-level=error"]),
}
EXPORT_4K_SIZE = "3840x2160"
EXPORT_4K_SECONDS = 2
EXPORT_4K_AT_S = 1.0
EXPORT_4K_FRAME = int(EXPORT_4K_AT_S * FPS)
# The scene cut figure's medium: ten minutes of the same 1080p encoding
# (shorter with --seconds, to try the script: ten times its length).
SCENE_MEDIUM = Medium("H.264 MP4, 10 min, 1920 x 1080, 25 fps, 250-frame GOP, B-frames", "scenes-1080p.mp4",
                      EXPORT_MEDIUM.encoder)
SCENE_SECONDS = 600
# The contact sheet: columns x rows of the hour-long file.
SHEET = (4, 5)
# The series of every frame: 10 s of the export figures' file, from 30 s.
SERIES_AT_S = 30
SERIES_SECONDS = 10
# Playing may fall this far behind the file's own clock: 10.5 s for 10 s.
HD_WALL_GOAL_S = HD_SECONDS * 1.05

# How long each kind of run may take before it is killed.
MEDIA_TIMEOUT_S = 600
STARTUP_PEER_TIMEOUT_S = 60
STEP_TIMEOUT_S = 180
PAST_BACK_TIMEOUT_S = 300
FFMPEG_PEER_TIMEOUT_S = 300

# CPU seconds of the X server Vidomira draws on and of mpv's own.
ServerCpu = namedtuple("ServerCpu", "ours x11")
# One Back (B) or Step (S) press the driver timed, in ms.
Press = namedtuple("Press", "kind ms")


# What is read of a finished command: its wall time, its CPU time, and its
# peak memory as the PSS of its processes added up (for `vidomira export`, the
# program and its engine process; wait4's peak is the larger of the two only).
WALL_MS = lambda r: r.wall_ms
CPU_S = lambda r: r.cpu_s
PSS_MB = lambda r: r.peak_pss_kb / 1024


class Added:
    """Runs of a peer that together do one job: their wall and CPU times
    added up, the largest peak memory."""

    def __init__(self, runs):
        self.wall_ms = sum(r.wall_ms for r in runs)
        self.cpu_s = sum(r.cpu_s for r in runs)
        self.maxrss_kb = max(r.maxrss_kb for r in runs)
        self.peak_pss_kb = max(r.peak_pss_kb for r in runs)


class Bench:
    """Measures every figure, Vidomira and its peer in turn; collects the
    rows of the report and the problems met."""

    def __init__(self, args, root):
        self.args = args
        self.root = root
        self.runs = args.runs
        self.seconds = args.seconds
        self.driver = os.path.abspath(os.path.join(args.build, "bench", "vidomira_bench"))
        self.peers = os.path.abspath(os.path.join(args.build, "bench", "vidomira_bench_peers"))
        self.display = Display(args.display)
        # A second X server for mpv's own window in the play figures.
        self.x11_display = Display("xvfb") if args.display == "xvfb" else None
        self.media_dir = None
        self.long_media = {}  # the seek figures' media, when made
        self.long_media_description = ""
        self.hd_media = None  # the HD and 4K figures' media, when made
        self.export_media = []  # the export figures' media, when made
        self.rows = []
        self.problems = []
        self.samples = []   # Sample, for the appendix

    def media(self, name):
        return os.path.join(self.media_dir, MEDIA[name].file_name)

    def label(self, name):
        return MEDIA[name].shown

    def problem(self, text):
        log("  PROBLEM: " + text)
        self.problems.append(text)

    def in_fresh_folder(self, out, env):
        """A function that runs a command with an empty folder out, for the
        commands that write pictures into it."""
        def measured(cmd):
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            return self.checked(run(cmd, env, FFMPEG_PEER_TIMEOUT_S))
        return measured

    def checked(self, r):
        if not r.ok():
            self.problem(r.failure())
            return None
        return r

    def ours(self, *arguments, timeout_s=DEFAULT_TIMEOUT_S):
        return self.checked(run([self.driver, *arguments], self.display.env(), timeout_s))

    def peer(self, cmd, timeout_s=DEFAULT_TIMEOUT_S):
        return self.checked(run(cmd, self.display.env(), timeout_s))

    @staticmethod
    def end_time(r):
        """From the farewell box's OK to the end of the process, in ms."""
        ok = r.value("farewell_ok_ns")
        return [(r.ended - int(ok)) / 1e6] if ok and int(ok) > 0 else []

    def add(self, row):
        self.rows.append(row)
        self.samples.append(Sample(row.figure, row.file, "Vidomira", row.ours))
        if row.peer_name:
            self.samples.append(Sample(row.figure, row.file, row.peer_name, row.peer))

    # -- media

    def make_media(self):
        self.media_dir = tempfile.mkdtemp(prefix="vidomira-bench-media-")
        source = "testsrc2=size=%s:rate=%d:duration=%d" % (SIZE, FPS, self.seconds)
        for medium in MEDIA.values():
            log("making %s (%s) ..." % (medium.file_name, medium.shown))
            cmd = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                   "-f", "lavfi", "-i", source, *medium.encoder, os.path.join(self.media_dir, medium.file_name)]
            r = run(cmd, None, MEDIA_TIMEOUT_S)
            if not r.ok():
                raise SystemExit("ffmpeg could not make the media: " + r.failure())

    def make_long_media(self):
        """The hour-long file and its 60 s twin, for the seek figures."""
        for name, medium in LONG_MEDIA.items():
            log("making %s (%s) ..." % (medium.file_name, medium.shown))
            source = "testsrc2=size=%s:rate=%d:duration=%d" % (LONG_SIZE, FPS, LONG_SECONDS[name])
            path = os.path.join(self.media_dir, medium.file_name)
            cmd = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                   "-f", "lavfi", "-i", source, *medium.encoder, path]
            r = run(cmd, None, MEDIA_TIMEOUT_S)
            if not r.ok():
                raise SystemExit("ffmpeg could not make the media: " + r.failure())
            self.long_media[name] = path
        self.long_media_description = "%s and %s, %d fps testsrc2, no sound, ffmpeg %s" % (
            LONG_MEDIA["hour"].shown, LONG_MEDIA["short"].shown, FPS, " ".join(LONG_ENCODER))

    def make_hd_media(self):
        """The 1080p60 and 2160p30 files of the HD and 4K figures."""
        self.hd_media, self.hd_seconds, self.hd_runs = HD_MEDIA, HD_SECONDS, min(self.runs, HD_RUNS)
        for medium in HD_MEDIA.values():
            log("making %s (%s) ..." % (medium.file_name, medium.shown))
            source = "testsrc2=size=%s:rate=%d:duration=%d" % (medium.size, medium.fps, HD_SECONDS)
            cmd = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                   "-f", "lavfi", "-i", source, *medium.encoder, os.path.join(self.media_dir, medium.file_name)]
            r = run(cmd, None, MEDIA_TIMEOUT_S)
            if not r.ok():
                raise SystemExit("ffmpeg could not make the media: " + r.failure())

    def make_export_media(self, with_4k=False):
        """The two-minute 1080p file of the export figures, and with_4k the
        two 4K files of the export figures' memory."""
        made = [(EXPORT_MEDIUM, EXPORT_SIZE, EXPORT_SECONDS)]
        if with_4k:
            made += [(medium, EXPORT_4K_SIZE, EXPORT_4K_SECONDS) for medium in EXPORT_4K_MEDIA.values()]
        for medium, size, seconds in made:
            log("making %s (%s) ..." % (medium.file_name, medium.shown))
            source = "testsrc2=size=%s:rate=%d:duration=%d" % (size, FPS, seconds)
            cmd = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                   "-f", "lavfi", "-i", source, *medium.encoder, os.path.join(self.media_dir, medium.file_name)]
            r = run(cmd, None, MEDIA_TIMEOUT_S)
            if not r.ok():
                raise SystemExit("ffmpeg could not make the media: " + r.failure())
        self.export_media = [medium for medium, _, _ in made]

    def make_scene_media(self):
        """The 1080p file the scene cuts are found in."""
        medium = SCENE_MEDIUM
        self.scene_seconds = min(SCENE_SECONDS, self.seconds * 10)
        log("making %s (%s, %d s) ..." % (medium.file_name, medium.shown, self.scene_seconds))
        source = "testsrc2=size=%s:rate=%d:duration=%d" % (EXPORT_SIZE, FPS, self.scene_seconds)
        cmd = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
               "-f", "lavfi", "-i", source, *medium.encoder, os.path.join(self.media_dir, medium.file_name)]
        r = run(cmd, None, max(MEDIA_TIMEOUT_S, 3 * self.scene_seconds))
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
        run(mpv, self.display.env(), STARTUP_PEER_TIMEOUT_S)
        for _ in range(self.runs):
            r = self.ours("startup")
            if r and r.value("shown_ns"):
                ours.append((int(r.value("shown_ns")) - r.started) / 1e6)
                exits += self.end_time(r)
            p = self.peer(mpv, STARTUP_PEER_TIMEOUT_S)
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
        # How many frames the device keeps from playing, as the driver says.
        kept = None

        def presses(r):
            found = []
            for v in r.values("press"):
                _, kind, ms, _ = v.split()
                found.append(Press(kind, float(ms)))
            return found

        for _ in range(self.runs):
            r = self.ours("step", f, STEP_AT_S, "B" * n + "S" * (n - 1), timeout_s=STEP_TIMEOUT_S)
            if r:
                done = presses(r)
                cold_back += [p.ms for p in done[:n] if p.kind == "B"]
                kept_step += [p.ms for p in done[n:] if p.kind == "S"]
                kept = kept or r.number("played_frames_kept")
                at = r.value("position") or str(STEP_AT_S)
                p = self.peer([self.peers, "mpv-backstep", f, at, n])
                if p:
                    theirs += p.numbers("back_ms")
            r = self.ours("step", f, STEP_AT_S, "S" * (n + 1) + "B" * n, timeout_s=STEP_TIMEOUT_S)
            if r:
                done = presses(r)
                engine_step += [p.ms for p in done[:n + 1] if p.kind == "S"]
                kept_back += [p.ms for p in done[n + 1:] if p.kind == "B"]
            if kept is None:
                self.problem("the driver did not say how many frames are kept from playing")
                continue
            kept = int(kept)
            r = self.ours("step", f, STEP_AT_S, "B" * kept, timeout_s=PAST_BACK_TIMEOUT_S)
            if r:
                done = presses(r)
                if len(done) == kept:
                    past_back.append(done[-1].ms)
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
        self.add(Row("one Back step past the %s frames kept from playing (the engine steps back)" % kept,
                     label, "ms", past_back, "libmpv frame-back-step, default settings", theirs, digits=2))

    def seek(self):
        # The one-hour file: opening it against opening its 60 s twin; then
        # clicks on the seek bar and "Go to" a frame, each against a plain
        # libmpv core seeking exactly to the same time on the same file.
        hour, short = self.long_media["hour"], self.long_media["short"]
        label = LONG_MEDIA["hour"].shown
        log("open, seek bar and Go to, %s ..." % label)
        opened = {"hour": [], "short": []}
        for f in (hour, short):
            run([self.driver, "open", f], self.display.env())
        for _ in range(self.runs):
            for name, f in (("hour", hour), ("short", short)):
                r = self.ours("open", f)
                if r and r.number("first_frame_ms") is not None:
                    opened[name].append(r.number("first_frame_ms"))
        self.add(Row("chosen path to first frame painted, one-hour file", label, "ms", opened["hour"],
                     "Vidomira opening the same encoding 60 s long", opened["short"],
                     goal_max=1.2, goal_text="≤ 1.2×"))

        clicks, click_peer, go_to, go_to_peer, indexed = [], [], [], [], []
        xs = ",".join(str(x) for x in SEEK_BAR_XS)
        frames = ",".join(str(n) for n in GO_TO_FRAMES)
        for _ in range(self.runs):
            r = self.ours("seek", hour, xs)
            if r:
                indexed += r.numbers("index_after_first_frame_ms")
                landed = [v.split() for v in r.values("seek_click")]
                clicks += [float(v[1]) for v in landed]
                p = self.peer([self.peers, "mpv-seek", hour, ",".join(v[2] for v in landed)])
                if p:
                    click_peer += p.numbers("seek_ms")
            r = self.ours("goto", hour, frames)
            if r:
                landed = [v.split() for v in r.values("go_to")]
                go_to += [float(v[1]) for v in landed]
                p = self.peer([self.peers, "mpv-seek", hour, ",".join(v[3] for v in landed)])
                if p:
                    go_to_peer += p.numbers("seek_ms")
        peer = "libmpv seek T absolute+exact until playback restarts, default settings"
        self.add(Row("seek bar click until the frame is painted (exact)", label, "ms", clicks, peer, click_peer,
                     goal_max=1.2, goal_text="≤ 1.2×", digits=2))
        self.add(Row("Go to a frame (#N): the dialog's answer until the frame is painted", label, "ms", go_to,
                     peer, go_to_peer, goal_max=1.2, goal_text="≤ 1.2×", digits=2))
        self.add(Row("frame index read, from the first frame painted (in the background)", label, "ms",
                     indexed, digits=0))

    def server_cpu_s(self):
        """CPU time the X servers have used so far."""
        return ServerCpu(self.display.server_cpu_s(),
                         self.x11_display.server_cpu_s() if self.x11_display else 0)

    def play(self):
        # mpv drawing into a 200 x 200 X window in software, on an X server
        # of its own, is the like-for-like reference for the picture path;
        # it has no goal.
        x11 = self.x11_display is not None
        for name in ("avi", "mp4"):
            log("play to the end, %s (%d runs of %d s) ..." % (self.label(name), self.runs, self.seconds))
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
            timeout = self.seconds * 3 + 60
            for i in range(self.runs):
                before = self.server_cpu_s()
                # Which starts first turns with each run.
                order = list(commands)
                order = order[i % len(order):] + order[:i % len(order)]
                if self.args.serial:
                    done = {who: run(commands[who], envs[who], timeout) for who in order}
                else:
                    # Side by side: each uses well under a core.
                    started = {who: Process(commands[who], envs[who], timeout) for who in order}
                    done = {who: started[who].finish() for who in order}
                after = self.server_cpu_s()
                for who, r in done.items():
                    if not self.checked(r):
                        continue
                    if who == "ours" and r.value("frames_dropped") is None:
                        self.problem("no frame counts from " + " ".join(r.cmd))
                        continue
                    runs[who].append(r)
                servers["ours"].append(after.ours - before.ours)
                servers["x11"].append(after.x11 - before.x11)
            ffmpeg_runs = [q for q in (self.peer(ffmpeg, FFMPEG_PEER_TIMEOUT_S) for _ in range(self.runs)) if q]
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
            self.add(Row("… peak PSS while playing, all its processes added up", label, "MB",
                         [r.peak_pss_kb / 1024 for r in ours],
                         "mpv as above", [p.peak_pss_kb / 1024 for p in mpv_runs]))
            self.add(Row("end: farewell OK to process end, after playing", label, "ms",
                         [e for r in ours for e in self.end_time(r)]))
            for r in ours:
                self.samples.append(Sample("frames (expected, rendered distinct, painted distinct, paints)", label,
                                           "Vidomira", [r.number("frames_expected"),
                                                        r.number("frames_rendered_distinct"),
                                                        r.number("frames_painted_distinct"),
                                                        r.number("surface_paints")]))

    # -- report

    def hd(self):
        # Each player alone on the machine, one after the other: two
        # decoders of HD or 4K pictures side by side on two cores would
        # each slow the other down. mpv drawing the same 200 x 200 picture
        # in software (on an X server of its own) is the peer; mpv without
        # output is the floor of the CPU time.
        x11 = self.x11_display is not None
        script = "--script=" + os.path.join(HERE, "report_playing.lua")
        for name, medium in HD_MEDIA.items():
            f = os.path.join(self.media_dir, medium.file_name)
            runs = min(self.runs, HD_RUNS)
            log("play %s (%d runs of %d s) ..." % (medium.shown, runs, HD_SECONDS))
            peers = {"x11": ["mpv", "--no-config", "--vo=x11", "--no-keepaspect", "--geometry=200x200",
                             "--ao=null", script, f],
                     "null": ["mpv", "--no-config", "--vo=null", "--ao=null", script, f]}
            envs = {"x11": self.x11_display.env() if x11 else self.display.env(), "null": self.display.env()}
            ours, theirs = [], {"x11": [], "null": []}
            timeout = HD_SECONDS * 6 + 60
            for _ in range(runs):
                r = self.checked(run([self.driver, "play", f], self.display.env(), timeout))
                if r and r.value("frames_dropped") is not None:
                    ours.append(r)
                for who, cmd in peers.items():
                    if who == "x11" and not x11:
                        continue
                    p = self.checked(run(cmd, envs[who], timeout))
                    if p and p.arrival("started") and p.arrival("ended"):
                        theirs[who].append(p)
            label = medium.shown
            x11_name = "mpv --no-config --vo=x11 --no-keepaspect --geometry=200x200 --ao=null F (draws too)"
            played = lambda p: (p.arrival("ended") - p.arrival("started")) / 1e9
            self.add(Row("HD/4K: wall time to play the 10 s file, first frame to end", label, "s",
                         [r.number("play_wall_ms") / 1000 for r in ours],
                         x11_name, [played(p) for p in theirs["x11"]],
                         goal_text="≤ %.1f s" % HD_WALL_GOAL_S, absolute_goal=HD_WALL_GOAL_S, digits=2))
            dropped = [float(r.number("frames_dropped")) for r in ours]
            mpv_dropped = [p.number("frame_drop_count") + p.number("decoder_frame_drop_count")
                           for p in theirs["x11"]]
            if name == "1080p60":
                self.add(Row("HD/4K: frames dropped while playing", label, "frames", dropped,
                             x11_name + ", its own count", mpv_dropped,
                             goal_text="0", absolute_goal=0, digits=0))
            else:
                self.add(Row("HD/4K: frames dropped while playing", label, "frames", dropped,
                             x11_name + ", its own count", mpv_dropped,
                             goal_text="fewer than mpv", goal_max=1.0, digits=0))
            self.add(Row("… the engine's own count (frame-drop-count + decoder-frame-drop-count)", label, "frames",
                         [max(0.0, r.number("engine_frame_drop_count") or 0)
                          + max(0.0, r.number("engine_decoder_frame_drop_count") or 0) for r in ours],
                         digits=0))
            self.add(Row("… decoding threads", label, "threads",
                         [r.number("decoding_threads") or 0 for r in ours], digits=0))
            cpu = [r.cpu_s for r in ours]
            self.add(Row("HD/4K: CPU time to play to the end, user + system", label, "s", cpu,
                         x11_name, [p.cpu_s for p in theirs["x11"]], digits=2))
            self.add(Row("HD/4K: CPU time to play to the end, user + system", label, "s", cpu,
                         "mpv --no-config --vo=null --ao=null F", [p.cpu_s for p in theirs["null"]], digits=2))
            self.add(Row("HD/4K: resident memory while playing, max RSS", label, "MB",
                         [r.maxrss_kb / 1024 for r in ours],
                         "mpv --no-config --vo=null --ao=null F", [p.maxrss_kb / 1024 for p in theirs["null"]]))

    def export(self):
        """One frame at its own size written as PNG by the frame exporter
        (bench/export_bench.cpp): from the request, its engine process not yet
        started, and for the frame shown while paused, which the exporter was
        told of before; against ffmpeg seeking to the frame's time and writing
        it, its start-up counted."""
        f = os.path.join(self.media_dir, EXPORT_MEDIUM.file_name)
        exporter = os.path.join(os.path.dirname(self.driver), "vidomira_export_bench")
        ours_png = os.path.join(self.media_dir, "exported.png")
        peer_png = os.path.join(self.media_dir, "peer-exported.png")
        peer = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                "-ss", "%g" % EXPORT_AT_S, "-i", f, "-frames:v", "1", peer_png]
        log("export, %s ..." % EXPORT_MEDIUM.shown)
        cold, prepared, theirs, memory, theirs_memory = [], [], [], [], []
        for _ in range(self.runs):
            r = self.checked(run([exporter, f, str(EXPORT_FRAME), ours_png], self.display.env()))
            if r and r.number("export_ms") is not None:
                cold.append(r.number("export_ms"))
                memory.append(r.number("engine_peak_kb") / 1024)
            r = self.checked(run([exporter, f, str(EXPORT_FRAME), ours_png, "prepared"], self.display.env()))
            if r and r.number("export_ms") is not None:
                prepared.append(r.number("export_ms"))
            p = self.peer(peer)
            if p:
                theirs.append(p.wall_ms)
                theirs_memory.append(p.maxrss_kb / 1024)
        peer_name = "ffmpeg -ss T -i F -frames:v 1 out.png, wall time"
        self.add(Row("export: request to PNG written, frame in the middle of a group", EXPORT_MEDIUM.shown, "ms",
                     cold, peer_name, theirs, goal_max=1.0, goal_text="≤ 1.0×"))
        self.add(Row("export: the frame shown while paused (prepared), request to PNG written", EXPORT_MEDIUM.shown,
                     "ms", prepared, peer_name, theirs, goal_max=0.3, goal_text="≤ 0.3×"))
        self.add(Row("export: the engine process's peak resident memory", EXPORT_MEDIUM.shown, "MB", memory,
                     "ffmpeg -ss T -i F -frames:v 1 out.png, max RSS", theirs_memory))
        for medium in EXPORT_4K_MEDIA.values():
            self.export_4k(exporter, medium, ours_png, peer_png)

    def export_4k(self, exporter, medium, ours_png, peer_png):
        """The memory one 4K frame takes to export: the engine process's
        peak, and the exporting process's own (the program's side: the
        picture copied out of the shared memory and written), against
        ffmpeg's doing the same; the time beside it, without a goal."""
        f = os.path.join(self.media_dir, medium.file_name)
        peer = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                "-ss", "%g" % EXPORT_4K_AT_S, "-i", f, "-frames:v", "1", peer_png]
        log("export, %s ..." % medium.shown)
        times, engine, own, theirs, theirs_memory = [], [], [], [], []
        for _ in range(self.runs):
            r = self.checked(run([exporter, f, str(EXPORT_4K_FRAME), ours_png], self.display.env()))
            if r and r.number("export_ms") is not None:
                times.append(r.number("export_ms"))
                engine.append(r.number("engine_peak_kb") / 1024)
                own.append(r.number("own_peak_kb") / 1024)
            p = self.peer(peer)
            if p:
                theirs.append(p.wall_ms)
                theirs_memory.append(p.maxrss_kb / 1024)
        peer_memory = "ffmpeg -ss T -i F -frames:v 1 out.png, max RSS"
        self.add(Row("export of one 4K frame: the engine process's peak resident memory", medium.shown, "MB",
                     engine, peer_memory, theirs_memory))
        self.add(Row("export of one 4K frame: the exporting process's own peak resident memory", medium.shown,
                     "MB", own, peer_memory, theirs_memory))
        self.add(Row("export of one 4K frame: request to PNG written", medium.shown, "ms", times,
                     "ffmpeg -ss T -i F -frames:v 1 out.png, wall time", theirs))

    def command(self):
        """`vidomira export`, the whole command as a script runs it, with no
        display: one frame from the middle of a group of the 2-minute 1080p
        file against `ffmpeg -ss`; 100 given frames of the one-hour file in
        one call against the cheaper of ffmpeg's select pass and its
        100-input command; start-up to the first frame of a small file
        written against ffmpeg's; and --help against `ffmpeg -version`."""
        program = os.path.join(os.path.dirname(os.path.dirname(self.driver)), "vidomira")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        out = os.path.join(self.media_dir, "command-out")
        quiet = ["-nostdin", "-hide_banner", "-loglevel", "error", "-y"]

        def fresh():
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)

        def ours(arguments):
            fresh()
            return self.checked(run([program, "export", "--quiet", "-o", out, *arguments], env))

        def theirs(cmd):
            fresh()
            return self.checked(run(cmd, env))

        hd = os.path.join(self.media_dir, EXPORT_MEDIUM.file_name)
        hour = self.long_media["hour"]
        small = self.long_media["short"]
        # 100 frames, each in a group of its own, spread over the hour.
        frames = [123 + k * 900 for k in range(100)]
        select = "select='%s'" % "+".join("eq(n\\,%d)" % n for n in frames)
        select_pass = ["ffmpeg", *quiet, "-i", hour, "-vf", select, "-fps_mode", "passthrough",
                       os.path.join(out, "%03d.png")]
        multi_input = ["ffmpeg", *quiet]
        for n in frames:
            multi_input += ["-ss", "%.3f" % (n / FPS), "-i", hour]
        for i in range(len(frames)):
            multi_input += ["-map", "%d:v" % i, "-frames:v", "1", os.path.join(out, "m%03d.png" % i)]

        log("vidomira export, %s and %s ..." % (EXPORT_MEDIUM.shown, LONG_MEDIA["hour"].shown))
        one, one_peer, hundred, hundred_peer, start, start_peer, helps, versions = ([] for _ in range(8))
        one_cpu, one_peer_cpu, hundred_cpu, hundred_peer_cpu = [], [], [], []
        for _ in range(self.runs):
            r = ours(["--frames", str(EXPORT_FRAME), hd])
            if r:
                one.append(r.wall_ms)
                one_cpu.append(r.cpu_s)
            p = theirs(["ffmpeg", *quiet, "-ss", "%g" % EXPORT_AT_S, "-i", hd, "-frames:v", "1",
                        os.path.join(out, "peer.png")])
            if p:
                one_peer.append(p.wall_ms)
                one_peer_cpu.append(p.cpu_s)
            r = ours(["--frames", ",".join(str(n) for n in frames), hour])
            if r:
                hundred.append(r.wall_ms)
                hundred_cpu.append(r.cpu_s)
            peers = [p for p in (theirs(select_pass), theirs(multi_input)) if p]
            if peers:
                cheaper = min(peers, key=lambda p: p.cpu_s)
                hundred_peer.append(cheaper.wall_ms)
                hundred_peer_cpu.append(cheaper.cpu_s)
            r = ours(["--frames", "0", small])
            if r:
                start.append(r.wall_ms)
            p = theirs(["ffmpeg", *quiet, "-i", small, "-frames:v", "1", os.path.join(out, "first.png")])
            if p:
                start_peer.append(p.wall_ms)
            r = self.checked(run([program, "export", "--help"], env))
            if r:
                helps.append(r.wall_ms)
            p = self.checked(run(["ffmpeg", "-version"], env))
            if p:
                versions.append(p.wall_ms)
        shutil.rmtree(out, ignore_errors=True)

        one_name = "ffmpeg -ss T -i F -frames:v 1 out.png"
        self.add(Row("vidomira export: one frame from the middle of a group, whole command, wall time",
                     EXPORT_MEDIUM.shown, "ms", one, one_name, one_peer, goal_max=1.0, goal_text="≤ 1.0×"))
        self.add(Row("vidomira export: one frame from the middle of a group, CPU time", EXPORT_MEDIUM.shown, "s",
                     one_cpu, one_name, one_peer_cpu, digits=2))
        hundred_name = "cheaper (by CPU) of ffmpeg's select pass and its 100-input command"
        self.add(Row("vidomira export: 100 given frames in one call, CPU time", LONG_MEDIA["hour"].shown, "s",
                     hundred_cpu, hundred_name, hundred_peer_cpu, goal_max=1.0, goal_text="≤ 1.0×", digits=2))
        self.add(Row("vidomira export: 100 given frames in one call, wall time", LONG_MEDIA["hour"].shown, "ms",
                     hundred, hundred_name, hundred_peer))
        self.add(Row("vidomira export: start-up to the first frame written", LONG_MEDIA["short"].shown, "ms",
                     start, "ffmpeg -i F -frames:v 1 out.png", start_peer, goal_max=1.0, goal_text="≤ 1.0×"))
        self.add(Row("vidomira export --help", "–", "ms", helps, "ffmpeg -version", versions,
                     goal_max=1.0, goal_text="≤ 1.0×"))

    def sheet_and_scenes(self):
        """`vidomira export --sheet 4x5` of the one-hour file against ffmpeg's
        command with one seeking input for each of the same 20 frames (it
        writes 20 pictures, no sheet); `vidomira export --scenes` over the
        10-minute 1080p file (it also writes the first frame of each scene)
        against ffmpeg's scene score pass, `-vf select='gt(scene,0.3)' -f
        null`. CPU and wall time, and peak memory."""
        program = os.path.join(os.path.dirname(os.path.dirname(self.driver)), "vidomira")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        out = os.path.join(self.media_dir, "sheet-out")
        quiet = ["-nostdin", "-hide_banner", "-loglevel", "error", "-y"]

        measured = self.in_fresh_folder(out, env)

        hour = self.long_media["hour"]
        scenes = os.path.join(self.media_dir, SCENE_MEDIUM.file_name)
        # The frames of the sheet, as --sheet (and --count) spaces them: the
        # middle frame of each of 20 equal parts.
        tiles = SHEET[0] * SHEET[1]
        count = LONG_SECONDS["hour"] * FPS
        frames = [(2 * k + 1) * count // (2 * tiles) for k in range(tiles)]
        multi_input = ["ffmpeg", *quiet]
        for n in frames:
            multi_input += ["-ss", "%.3f" % (n / FPS), "-i", hour]
        for i in range(tiles):
            multi_input += ["-map", "%d:v" % i, "-frames:v", "1", os.path.join(out, "m%03d.png" % i)]
        scene_pass = ["ffmpeg", *quiet, "-i", scenes, "-vf", "select='gt(scene,0.3)'", "-f", "null", "-"]

        log("contact sheet of %s, scene cuts of %s ..." % (LONG_MEDIA["hour"].shown, SCENE_MEDIUM.shown))
        figures = {key: [] for key in ("sheet", "sheet_peer", "scenes", "scenes_peer")}
        for _ in range(self.runs):
            for key, cmd in (("sheet", [program, "export", "--quiet", "-o", out, "--sheet", "%dx%d" % SHEET, hour]),
                             ("sheet_peer", multi_input),
                             ("scenes", [program, "export", "--quiet", "-o", out, "--scenes", scenes]),
                             ("scenes_peer", scene_pass)):
                r = measured(cmd)
                if r:
                    figures[key].append(r)
        shutil.rmtree(out, ignore_errors=True)

        def of(key, what):
            return [what(r) for r in figures[key]]

        wall, cpu, memory = WALL_MS, CPU_S, PSS_MB
        sheet_name = "ffmpeg, one -ss input for each of the 20 frames"
        sheet_file = LONG_MEDIA["hour"].shown
        self.add(Row("vidomira export --sheet 4x5: CPU time", sheet_file, "s", of("sheet", cpu), sheet_name,
                     of("sheet_peer", cpu), goal_max=1.0, goal_text="≤ 1.0×", digits=2))
        self.add(Row("vidomira export --sheet 4x5: wall time", sheet_file, "ms", of("sheet", wall), sheet_name,
                     of("sheet_peer", wall)))
        self.add(Row("vidomira export --sheet 4x5: peak PSS, its processes added up", sheet_file, "MB", of("sheet", memory), sheet_name,
                     of("sheet_peer", memory)))
        scene_name = "ffmpeg -vf \"select='gt(scene,0.3)'\" -f null -"
        scene_file = "%s (%d s)" % (SCENE_MEDIUM.shown, self.scene_seconds)
        self.add(Row("vidomira export --scenes: CPU time", scene_file, "s", of("scenes", cpu), scene_name,
                     of("scenes_peer", cpu), goal_max=1.0, goal_text="≤ 1.0×", digits=2))
        self.add(Row("vidomira export --scenes: wall time", scene_file, "ms", of("scenes", wall), scene_name,
                     of("scenes_peer", wall), goal_max=1.0, goal_text="≤ 1.0×"))
        self.add(Row("vidomira export --scenes: peak PSS, its processes added up", scene_file, "MB", of("scenes", memory), scene_name,
                     of("scenes_peer", memory)))

    def series(self):
        """`vidomira export` writing series of the 2-minute 1080p file: 20
        given frames spread evenly over it, against
        twenty `ffmpeg -ss T -i F -frames:v 1` runs (their times added up);
        and every frame of 10 s as PNG against one `ffmpeg -ss A -t 10 -i F
        out%05d.png`. CPU and wall time, and peak memory."""
        program = os.path.join(os.path.dirname(os.path.dirname(self.driver)), "vidomira")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        out = os.path.join(self.media_dir, "series-out")
        quiet = ["-nostdin", "-hide_banner", "-loglevel", "error", "-y"]
        hd = os.path.join(self.media_dir, EXPORT_MEDIUM.file_name)
        # Twenty frames spread evenly: the middle frame of each twentieth.
        count = EXPORT_SECONDS * FPS
        twenty = [(2 * k + 1) * count // 40 for k in range(20)]
        first = SERIES_AT_S * FPS
        last = first + SERIES_SECONDS * FPS - 1

        measured = self.in_fresh_folder(out, env)

        log("series of %s ..." % EXPORT_MEDIUM.shown)
        figures = {key: [] for key in ("twenty", "twenty_peer", "every", "every_peer")}
        for _ in range(self.runs):
            r = measured([program, "export", "--quiet", "-o", out, "--frames", ",".join(map(str, twenty)), hd])
            if r:
                figures["twenty"].append(r)
            runs = [measured(["ffmpeg", *quiet, "-ss", "%.3f" % (n / FPS), "-i", hd, "-frames:v", "1",
                              os.path.join(out, "peer.png")]) for n in twenty]
            if all(runs):
                figures["twenty_peer"].append(Added(runs))
            r = measured([program, "export", "--quiet", "-o", out, "--frames", "%d-%d" % (first, last), hd])
            if r:
                figures["every"].append(r)
            r = measured(["ffmpeg", *quiet, "-ss", "%g" % SERIES_AT_S, "-t", "%g" % SERIES_SECONDS, "-i", hd,
                          os.path.join(out, "%05d.png")])
            if r:
                figures["every_peer"].append(r)
        shutil.rmtree(out, ignore_errors=True)

        def of(key, what):
            return [what(r) for r in figures[key]]

        wall, cpu, memory = WALL_MS, CPU_S, PSS_MB
        twenty_name = "twenty ffmpeg -ss T -i F -frames:v 1 out.png, added up"
        self.add(Row("vidomira export: 20 given frames, wall time", EXPORT_MEDIUM.shown, "ms", of("twenty", wall),
                     twenty_name, of("twenty_peer", wall), goal_max=0.7, goal_text="≤ 0.7×"))
        self.add(Row("vidomira export: 20 given frames, CPU time", EXPORT_MEDIUM.shown, "s", of("twenty", cpu),
                     twenty_name, of("twenty_peer", cpu), goal_max=0.7, goal_text="≤ 0.7×", digits=2))
        self.add(Row("vidomira export: 20 given frames, peak PSS, its processes added up", EXPORT_MEDIUM.shown,
                     "MB", of("twenty", memory), twenty_name + " (the largest run)", of("twenty_peer", memory)))
        every_name = "ffmpeg -ss A -t %d -i F out%%05d.png" % SERIES_SECONDS
        every_file = "%s, %d s" % (EXPORT_MEDIUM.shown, SERIES_SECONDS)
        self.add(Row("vidomira export: every frame to PNG, wall time", every_file, "ms", of("every", wall),
                     every_name, of("every_peer", wall), goal_max=0.8, goal_text="≤ 0.8×"))
        self.add(Row("vidomira export: every frame to PNG, CPU time", every_file, "s", of("every", cpu),
                     every_name, of("every_peer", cpu), goal_max=1.1, goal_text="≤ 1.1×", digits=2))
        self.add(Row("vidomira export: every frame to PNG, peak PSS, its processes added up", every_file, "MB",
                     of("every", memory), every_name, of("every_peer", memory)))
