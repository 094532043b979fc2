# SPDX-License-Identifier: GPL-2.0-or-later
"""The benchmark's report: one row per figure with Vidomira's samples and
its peer's, the verdict against the figure's goal, the Markdown table, the
description of the machine, and the results file."""

import datetime
import os
import platform
import statistics
import subprocess
import time
from collections import namedtuple
from dataclasses import dataclass, field

# Every sample of one figure for one program, for the report's appendix.
Sample = namedtuple("Sample", "figure file who values")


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
        return "missed: %.2f× faster, %s× needed" % (times, ("%.2f" % need).rstrip("0").rstrip("."))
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


def environment(bench, media, duration_s, size, fps, steps_per_run):
    """The lines that say what the figures were measured on and how."""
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
    commit = first_line(["git", "-C", bench.root, "describe", "--always", "--dirty"])
    return [
        "- machine: %d cores (nproc), %s, Linux %s" % (len(os.sched_getaffinity(0)), cpu,
                                                        platform.release()),
        "- Vidomira: %s (commit %s)" % (bench.driver, commit),
        "- peers: %s; %s; libmpv %s" % (first_line(["mpv", "--version"]),
                                        first_line(["ffmpeg", "-version"]),
                                        first_line(["pkg-config", "--modversion", "mpv"])),
        "- display: %s%s" % (bench.display.describe(),
                             "; mpv --vo=x11 on a second one, %s" % bench.x11_display.name
                             if bench.x11_display else ""),
        "- extra engine options for Vidomira (VIDOMIRA_ENGINE_OPTIONS): %s" % (
            os.environ.get("VIDOMIRA_ENGINE_OPTIONS") or "none"),
        "- media: %d s %s %d fps testsrc2, no sound: %s" % (
            duration_s, size, fps, "; ".join("%s = ffmpeg %s" % (m.shown, " ".join(m.encoder))
                                             for m in media.values())),
    ] + ([
        "- seek media: " + bench.long_media_description,
    ] if getattr(bench, "long_media_description", "") else []) + ([
        "- HD and 4K media: %s; each played by one player at a time, at most %d runs" % (
            "; ".join("%s = %d s testsrc2, ffmpeg %s" % (m.shown, bench.hd_seconds, " ".join(m.encoder))
                      for m in bench.hd_media.values()), bench.hd_runs),
    ] if getattr(bench, "hd_media", None) else []) + ([
        "- export media: %s" % "; ".join("%s = testsrc2, ffmpeg %s" % (m.shown, " ".join(m.encoder))
                                         for m in bench.export_media),
    ] if getattr(bench, "export_media", None) else []) + [
        "- runs: %d of each figure (Back and Step: %d or %d presses of each kind in each run);"
        " play runs: %s" % (
            bench.runs, steps_per_run - 1, steps_per_run + 1,
            "one after the other" if bench.args.serial
            else "Vidomira and the mpv peers side by side on the same file"),
    ]


def write(bench, started, environment_lines, results_dir):
    """Writes the report to results_dir and returns its text and path."""
    now = datetime.datetime.now()
    lines = ["# Vidomira benchmarks, %s" % now.strftime("%Y-%m-%d %H:%M"), ""]
    lines += environment_lines
    lines += ["- took: %.1f min" % ((time.monotonic() - started) / 60), ""]
    lines += ["Each cell: median (minimum–maximum). Vidomira ÷ peer is the ratio of the medians.",
              "", table(bench.rows), ""]
    if bench.problems:
        lines += ["## Problems", ""] + ["- " + p.replace("\n", " / ") for p in bench.problems] + [""]
    lines += ["## Samples", ""]
    for sample in bench.samples:
        lines.append("- %s, %s, %s: %s" % (sample.figure, sample.file, sample.who,
                                          ", ".join("%g" % round(v, 3) for v in sample.values if v is not None)))
    text = "\n".join(lines) + "\n"
    os.makedirs(results_dir, exist_ok=True)
    path = os.path.join(results_dir, now.strftime("%Y-%m-%dT%H-%M-%S") + ".md")
    with open(path, "w") as f:
        f.write(text)
    return text, path
