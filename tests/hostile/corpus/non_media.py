# SPDX-License-Identifier: GPL-2.0-or-later
"""The files of the corpus that are not damaged media (empty files, a
folder, a pipe, links to endless devices, blobs), and the choice of a slice
of the whole corpus."""

import os
import random
import struct
from collections import namedtuple

# A file made in the corpus folder: its name, kind and what it is.
Special = namedtuple("Special", "name kind detail")


def special_files(outdir, rng):
    """Makes the files that are not plain damaged media in outdir."""
    made = []
    for ext in ("avi", "mp4", "mkv", "wav"):
        name = "empty.%s" % ext
        open(os.path.join(outdir, name), "wb").close()
        made.append(Special(name, "empty", "zero bytes"))
    os.mkdir(os.path.join(outdir, "folder.avi"))
    made.append(Special("folder.avi", "folder", "a folder named like a video"))
    os.mkfifo(os.path.join(outdir, "pipe.avi"))
    made.append(Special("pipe.avi", "special", "a named pipe nobody writes into"))
    for device in ("/dev/zero", "/dev/urandom"):
        name = "link-to-%s.avi" % os.path.basename(device)
        os.symlink(device, os.path.join(outdir, name))
        made.append(Special(name, "special", "a link to %s" % device))
    os.symlink(os.path.join(outdir, "nowhere.avi"), os.path.join(outdir, "dangling-link.avi"))
    made.append(Special("dangling-link.avi", "special", "a link to a missing file"))
    blobs = [
        ("zeros.avi", bytes(256 * 1024), "256 KiB of zero bytes"),
        ("ones.avi", b"\xff" * (256 * 1024), "256 KiB of 0xff bytes"),
        ("noise.avi", bytes(rng.randrange(256) for _ in range(64 * 1024)), "64 KiB of noise"),
        ("riff-only.avi", b"RIFF\x04\x00\x00\x00AVI ", "a RIFF header and nothing else"),
        ("riff-list-loop.avi", b"RIFF\xf4\x01\x00\x00AVI " + b"LIST\x00\x00\x00\x00hdrl" * 40,
         "forty empty LIST chunks"),
        ("ftyp-only.mp4", struct.pack(">I4s4sI", 16, b"ftyp", b"isom", 0), "an ftyp box and nothing else"),
        ("ebml-only.mkv", bytes.fromhex("1a45dfa3 80"), "an EBML header of size 0"),
        ("wav-header-only.wav", b"RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00"
         + struct.pack("<HHIIHH", 1, 1, 8000, 16000, 2, 16) + b"data\x00\x00\x00\x00",
         "a WAV header with no samples"),
        ("text.avi", b"This is a letter, not a film.\n" * 50, "plain text"),
    ]
    for name, data, detail in blobs:
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(data)
        made.append(Special(name, "special", detail))
    return made


def pick_slice(candidates, specials, count, seed, outdir):
    """count files, taken in turn from every kind of damage; within a kind the
    seeds take turns, in a fixed shuffled order. The special files not taken
    are removed again."""
    picker = random.Random(seed)
    kinds = {}
    for candidate in candidates:
        kinds.setdefault(candidate.kind, {}).setdefault(candidate.group, []).append(candidate)
    for special in specials:
        kinds.setdefault(special.kind, {}).setdefault(special.kind, []).append(special)
    queues = {}
    for turn, kind in enumerate(sorted(kinds)):
        buckets = [kinds[kind][seed_group] for seed_group in sorted(kinds[kind])]
        # Each kind starts with another seed, so every seed comes in early.
        buckets = buckets[turn % len(buckets):] + buckets[:turn % len(buckets)]
        for bucket in buckets:
            picker.shuffle(bucket)
        queue = []
        for i in range(max(len(b) for b in buckets)):
            queue += [b[i] for b in buckets if i < len(b)]
        queues[kind] = queue
    picked = []
    round_ = 0
    while len(picked) < count and any(len(q) > round_ for q in queues.values()):
        for kind in sorted(queues):
            if len(queues[kind]) > round_ and len(picked) < count:
                picked.append(queues[kind][round_])
        round_ += 1
    kept_specials = {p.name for p in picked if isinstance(p, Special)}
    for special in specials:
        if special.name not in kept_specials:
            path = os.path.join(outdir, special.name)
            if os.path.isdir(path) and not os.path.islink(path):
                os.rmdir(path)
            else:
                os.remove(path)
    return ([p for p in picked if not isinstance(p, Special)],
            [s for s in specials if s.name in kept_specials])
