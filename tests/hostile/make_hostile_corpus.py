#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Makes a corpus of damaged and lying media files for Vidomira's open command.

A few small, sound seed files are made with ffmpeg (rawvideo AVI, MJPEG AVI,
MPEG-4 AVI with sound, H.264 MP4, H.264 MKV, a WAV). From each, the damaged
files are derived: truncated at many offsets, bit-flipped, random bytes behind
a valid header, every frame's payload replaced by noise behind an intact
container, and header fields that lie (huge width and height, frame counts,
chunk and box sizes, zero rates). Besides these: empty files, a folder named
like a video, a named pipe and links to endless devices.

Everything is derived from a fixed random seed, so the same command always
makes the same corpus.

    make_hostile_corpus.py OUTDIR [--slice N] [--ffmpeg PATH] [--seed S]

OUTDIR must be empty or missing. MANIFEST.tsv in it lists each file made
(name, kind, what was done to it). With --slice N only N files are written,
taken in turn from every (seed, kind) group, so a short run still meets every
kind of damage. Python standard library only; the parts are in corpus/.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
from collections import namedtuple

from corpus.damage import derive
from corpus.non_media import pick_slice, special_files

# ---------------------------------------------------------------- seeds

# A sound file the damaged ones are derived from: its name, extension and
# the ffmpeg arguments that make it (inputs and options, no output).
Seed = namedtuple("Seed", "name ext args")
# A damaged file before it is written: its (seed, kind) group, file name,
# kind of damage, what was done and its bytes.
Candidate = namedtuple("Candidate", "group name kind detail data")

SEEDS = [Seed(*seed) for seed in [
    ("raw", "avi", ["-f", "lavfi", "-i", "testsrc=s=64x48:r=10:d=1",
                    "-c:v", "rawvideo", "-pix_fmt", "bgr24"]),
    ("mjpeg", "avi", ["-f", "lavfi", "-i", "testsrc=s=160x120:r=10:d=1",
                      "-c:v", "mjpeg", "-q:v", "6"]),
    ("mpeg4", "avi", ["-f", "lavfi", "-i", "testsrc=s=160x120:r=10:d=1",
                      "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=1",
                      "-c:v", "mpeg4", "-g", "5", "-q:v", "5",
                      "-c:a", "pcm_s16le", "-ac", "1"]),
    ("h264", "mp4", ["-f", "lavfi", "-i", "testsrc=s=160x120:r=10:d=1",
                     "-c:v", "libx264", "-preset", "ultrafast", "-g", "5",
                     "-pix_fmt", "yuv420p"]),
    ("h264", "mkv", ["-f", "lavfi", "-i", "testsrc=s=160x120:r=10:d=1",
                     "-c:v", "libx264", "-preset", "ultrafast", "-g", "5",
                     "-pix_fmt", "yuv420p"]),
    ("pcm", "wav", ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=0.5",
                    "-ac", "1"]),
]]
# Used where this ffmpeg has no libx264.
FALLBACK_H264 = ["-c:v", "mpeg4"]


def make_seed(ffmpeg, workdir, seed):
    name, ext, args = seed
    path = os.path.join(workdir, "%s.%s" % (name, ext))
    base = [ffmpeg, "-nostdin", "-loglevel", "error", "-y"]
    result = subprocess.run(base + args + [path], capture_output=True)
    if result.returncode != 0 and "libx264" in args:
        cut = args.index("-c:v")
        fallback = args[:cut] + FALLBACK_H264
        result = subprocess.run(base + fallback + [path], capture_output=True)
    if result.returncode != 0:
        sys.exit("ffmpeg could not make the seed %s.%s: %s"
                 % (name, ext, result.stderr.decode(errors="replace")))
    with open(path, "rb") as f:
        return f.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("outdir")
    parser.add_argument("--slice", type=int, default=0,
                        help="write only this many files, taken in turn from every kind")
    parser.add_argument("--ffmpeg", default=shutil.which("ffmpeg") or "ffmpeg")
    parser.add_argument("--seed", type=int, default=20240601)
    args = parser.parse_args()

    os.makedirs(args.outdir, exist_ok=True)
    if os.listdir(args.outdir):
        sys.exit("%s is not empty" % args.outdir)
    rng = random.Random(args.seed)

    # Every candidate file. Special files are made straight away, as they are
    # not plain bytes.
    candidates = []
    with tempfile.TemporaryDirectory() as workdir:
        for seed in SEEDS:
            data = make_seed(args.ffmpeg, workdir, seed)
            for damaged in derive(seed.ext, data, rng):
                filename = "%s-%s-%s-%s.%s" % (seed.name, seed.ext, damaged.kind, damaged.detail, seed.ext)
                candidates.append(Candidate("%s-%s/%s" % (seed.name, seed.ext, damaged.kind), filename,
                                            damaged.kind, damaged.detail, damaged.data))

    specials = special_files(args.outdir, rng)
    chosen = candidates
    if args.slice:
        chosen, specials = pick_slice(candidates, specials, args.slice, args.seed, args.outdir)

    with open(os.path.join(args.outdir, "MANIFEST.tsv"), "w") as manifest:
        for candidate in chosen:
            with open(os.path.join(args.outdir, candidate.name), "wb") as f:
                f.write(candidate.data)
            manifest.write("%s\t%s\t%s\n" % (candidate.name, candidate.kind, candidate.detail))
        for special in specials:
            manifest.write("%s\t%s\t%s\n" % (special.name, special.kind, special.detail))
    print("%d files in %s" % (len(chosen) + len(specials), args.outdir))


if __name__ == "__main__":
    main()
