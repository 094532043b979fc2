# SPDX-License-Identifier: GPL-2.0-or-later
"""The damage done to a whole seed file: truncated at many offsets,
bit-flipped, noise behind a valid header, every frame's bytes replaced, the
body zeroed, and the lies of its container (lies.py)."""

from collections import namedtuple

from .containers import ebml_elements, find_box, find_ebml, find_riff, riff_chunks
from .lies import LIARS

# One damaged file: the kind of damage, what exactly was done, its bytes.
Damaged = namedtuple("Damaged", "kind detail data")


def header_end(ext, data):
    """Where the container's header ends and the coded pictures or samples
    begin."""
    if ext in ("avi", "wav"):
        chunk = find_riff(data, b"LIST:movi") if ext == "avi" else find_riff(data, b"data")
        return chunk.offset + 12 if chunk and ext == "avi" else (chunk.offset + 8 if chunk else 64)
    if ext == "mp4":
        moov = find_box(data, b"moov")
        mdat = find_box(data, b"mdat")
        if moov and mdat and moov.offset < mdat.offset:
            return mdat.offset + 8
        return (mdat.offset + 8) if mdat else 64
    if ext == "mkv":
        cluster = find_ebml(data, 0x1F43B675)
        return cluster.offset if cluster else 64
    return 64


def noisy_payloads(ext, data, rng):
    """Every coded frame's bytes replaced by noise; the container around them
    is left intact, so the file loads and only the decoder meets the damage."""
    out = bytearray(data)
    if ext in ("avi", "wav"):
        wanted = (b"00dc", b"00db") if ext == "avi" else (b"data",)
        for chunk in riff_chunks(data):
            if chunk.fourcc in wanted:
                for i in range(chunk.offset + 8, min(chunk.offset + 8 + chunk.size, len(out))):
                    out[i] = rng.randrange(256)
    elif ext == "mp4":
        mdat = find_box(data, b"mdat")
        if mdat:
            for i in range(mdat.offset + 8, min(mdat.offset + mdat.size, len(out))):
                out[i] = rng.randrange(256)
    elif ext == "mkv":
        for element in ebml_elements(data):
            if element.id == 0xA3:  # SimpleBlock: track, timecode, flags, frame
                for i in range(element.body + 4, min(element.body + element.body_size, len(out))):
                    out[i] = rng.randrange(256)
    return bytes(out)


def derive(ext, data, rng):
    """Every damaged file derived from one seed file of the extension ext."""
    files = [Damaged("seed", "intact", data)]
    n = len(data)

    offsets = [1, 4, 8, 11, 12, 16, 24, 32, 44, 64, 100, 128, 200, 256, 512, 1024, 2048, 4096]
    offsets += [int(n * f) for f in (0.1, 0.25, 0.5, 0.75, 0.9, 0.99)] + [n - 1]
    for off in sorted({o for o in offsets if 0 < o < n}):
        files.append(Damaged("truncated", "at-%d" % off, data[:off]))

    for flips in (1, 2, 4, 8, 16, 32, 64, 128, 512):
        out = bytearray(data)
        for _ in range(flips):
            bit = rng.randrange(n * 8)
            out[bit // 8] ^= 1 << (bit % 8)
        files.append(Damaged("bitflip", "%d-bits" % flips, bytes(out)))
    for flips in (1, 4, 16):
        out = bytearray(data)
        reach = min(n, 1024)
        for _ in range(flips):
            bit = rng.randrange(reach * 8)
            out[bit // 8] ^= 1 << (bit % 8)
        files.append(Damaged("bitflip", "header-%d-bits" % flips, bytes(out)))

    end = header_end(ext, data)
    for keep in sorted({end, 64, 256, 1024}):
        if keep < n:
            noise = bytes(rng.randrange(256) for _ in range(n - keep))
            files.append(Damaged("noisebody", "after-%d" % keep, data[:keep] + noise))
    files.append(Damaged("noisepayload", "every-frame", noisy_payloads(ext, data, rng)))
    out = bytearray(data)
    out[end:] = bytes(n - end)
    files.append(Damaged("zerobody", "after-%d" % end, bytes(out)))

    for lie in LIARS[ext](data):
        if lie.data is not None and lie.data != data:
            files.append(Damaged("lies", lie.what, lie.data))
    return files
