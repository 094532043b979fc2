#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Vidomira's benchmarks: Vidomira and its peers (mpv, ffmpeg, libmpv), in
the same run on the same files, at least five runs of each figure.

Makes its media with ffmpeg, starts its own Xvfb (or uses Qt's offscreen
platform), drives the program through build/bench/vidomira_bench, prints a
Markdown table (median, minimum and maximum of each figure, and its ratio to
its peer) and writes it to bench/results/<timestamp>.md. It never fails on
a number: a goal that is missed is reported, not an error. See README.md.

Python 3 standard library only. The parts: processes.py (starting and
timing processes, the X server), figures.py (what is measured and how),
report.py (the table and the results file).
"""

import argparse
import os
import shutil
import sys
import time

import report
from figures import DURATION_S, MEDIA, SIZE, FPS, STEPS_PER_RUN, STEP_AT_S, Bench
from processes import log

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

GROUPS = ["startup", "open", "capture", "step", "play", "seek", "hd", "export", "command", "series", "sheet_scenes"]


def measure(bench):
    """Measures the groups asked for and writes the report; the exit code."""
    started = time.monotonic()
    for tool in ("ffmpeg", "mpv") + (("Xvfb",) if bench.display.kind == "xvfb" else ()):
        if not shutil.which(tool):
            raise SystemExit("%s is missing: run `sh scripts/install-deps.sh` as root" % tool)
    for program in (bench.driver, bench.peers):
        if not os.access(program, os.X_OK):
            raise SystemExit("%s is missing: build first (`make bench` does)" % program)
    groups = bench.args.only or GROUPS
    try:
        bench.make_media()
        if "seek" in groups or "command" in groups or "sheet_scenes" in groups:
            bench.make_long_media()
        if "sheet_scenes" in groups:
            bench.make_scene_media()
        if "hd" in groups:
            bench.make_hd_media()
        if "export" in groups or "command" in groups or "series" in groups:
            bench.make_export_media(with_4k="export" in groups)
        bench.display.start()
        log("display: " + bench.display.describe())
        if bench.x11_display and ("play" in groups or "hd" in groups):
            bench.x11_display.start()
        else:
            bench.x11_display = None
        if "startup" in groups:
            bench.startup()
        if "open" in groups:
            bench.first_frame()
        if "capture" in groups:
            bench.capture()
        if "step" in groups:
            bench.step()
        if "play" in groups:
            bench.play()
        if "seek" in groups:
            bench.seek()
        if "hd" in groups:
            bench.hd()
        if "export" in groups:
            bench.export()
        if "command" in groups:
            bench.command()
        if "series" in groups:
            bench.series()
        if "sheet_scenes" in groups:
            bench.sheet_and_scenes()
    finally:
        bench.display.stop()
        if bench.x11_display:
            bench.x11_display.stop()
        if bench.media_dir and not bench.args.keep_media:
            shutil.rmtree(bench.media_dir, ignore_errors=True)
        elif bench.media_dir:
            log("media kept in " + bench.media_dir)
    text, path = report.write(bench, started, report.environment(bench, MEDIA, bench.seconds, SIZE, FPS, STEPS_PER_RUN),
                              os.path.join(HERE, "results"))
    print(text)
    log("written to " + os.path.relpath(path, ROOT))
    # A number never fails the run; a measurement that could not be taken does.
    return 1 if bench.problems else 0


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
    sys.exit(measure(Bench(parse(), ROOT)))
