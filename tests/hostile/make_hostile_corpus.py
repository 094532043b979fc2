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
kind of damage. Python standard library only.
"""

import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

# ---------------------------------------------------------------- seeds

SEEDS = [
    # name, extension, ffmpeg arguments (inputs and options, no output)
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
]
# Used where this ffmpeg has no libx264.
FALLBACK_H264 = ["-c:v", "mpeg4"]


def make_seed(ffmpeg, workdir, name, ext, args):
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


# ------------------------------------------------------ container walkers

U32_MAX = 0xFFFFFFFF


def riff_chunks(data, start=12, end=None, depth=0):
    """(fourcc, offset of the chunk header, size) of every RIFF chunk, nested
    LISTs included, in file order."""
    end = len(data) if end is None else min(end, len(data))
    pos = start
    while pos + 8 <= end:
        fourcc = data[pos:pos + 4]
        size = struct.unpack_from("<I", data, pos + 4)[0]
        if fourcc == b"LIST" and pos + 12 <= end:
            yield (b"LIST:" + data[pos + 8:pos + 12], pos, size)
            if depth < 4:
                yield from riff_chunks(data, pos + 12, pos + 8 + size, depth + 1)
        else:
            yield (fourcc, pos, size)
        pos += 8 + size + (size & 1)


def find_riff(data, fourcc, nth=0):
    hits = [c for c in riff_chunks(data) if c[0] == fourcc]
    return hits[nth] if len(hits) > nth else None


CONTAINER_BOXES = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"dinf", b"edts", b"udta"}


def mp4_boxes(data, start=0, end=None, depth=0):
    """(type, offset of the box header, size) of every box, nested containers
    and the sample entries of stsd included."""
    end = len(data) if end is None else min(end, len(data))
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack_from(">I4s", data, pos)
        header = 8
        if size == 1 and pos + 16 <= end:
            size = struct.unpack_from(">Q", data, pos + 8)[0]
            header = 16
        elif size == 0:
            size = end - pos
        if size < header:
            return
        yield (kind, pos, size)
        if depth < 8:
            if kind in CONTAINER_BOXES:
                yield from mp4_boxes(data, pos + header, pos + size, depth + 1)
            elif kind == b"stsd":
                yield from mp4_boxes(data, pos + 16, pos + size, depth + 1)
            elif kind in (b"avc1", b"mp4v", b"hvc1"):
                yield from mp4_boxes(data, pos + 86, pos + size, depth + 1)
        pos += size


def find_box(data, kind, nth=0):
    hits = [b for b in mp4_boxes(data) if b[0] == kind]
    return hits[nth] if len(hits) > nth else None


EBML_MASTERS = {0x18538067, 0x1654AE6B, 0xAE, 0xE0, 0x1F43B675, 0x1549A966,
                0x114D9B74, 0x4DBB, 0x1C53BB6B, 0xBB, 0xB7, 0x1A45DFA3}


def ebml_vint(data, pos, keep_marker):
    first = data[pos]
    length = 1
    mask = 0x80
    while length <= 8 and not first & mask:
        length += 1
        mask >>= 1
    if length > 8 or pos + length > len(data):
        return None, 0
    value = first if keep_marker else first & (mask - 1)
    for b in data[pos + 1:pos + length]:
        value = (value << 8) | b
    return value, length


def ebml_elements(data, start=0, end=None, depth=0):
    """(id, offset of the element, offset of its size field, size-field length,
    offset of its data, data size) of every element, masters included."""
    end = len(data) if end is None else min(end, len(data))
    pos = start
    while pos < end:
        eid, idlen = ebml_vint(data, pos, True)
        if eid is None:
            return
        size, sizelen = ebml_vint(data, pos + idlen, False)
        if size is None:
            return
        body = pos + idlen + sizelen
        if size == (1 << (7 * sizelen)) - 1:  # unknown size
            size = end - body
        yield (eid, pos, pos + idlen, sizelen, body, size)
        if eid in EBML_MASTERS and depth < 8:
            yield from ebml_elements(data, body, body + size, depth + 1)
        pos = body + size


def find_ebml(data, eid, nth=0):
    hits = [e for e in ebml_elements(data) if e[0] == eid]
    return hits[nth] if len(hits) > nth else None


# ------------------------------------------------------------ mutations


def put(data, offset, fmt, value):
    out = bytearray(data)
    if offset is None or offset + struct.calcsize(fmt) > len(out):
        return None
    struct.pack_into(fmt, out, offset, value)
    return bytes(out)


def avi_lies(data):
    """Header fields of an AVI that lie."""
    lies = []
    avih = find_riff(data, b"avih")
    strh = find_riff(data, b"strh")
    strf = find_riff(data, b"strf")
    strh2 = find_riff(data, b"strh", 1)
    strf2 = find_riff(data, b"strf", 1)
    movi = find_riff(data, b"LIST:movi")
    idx1 = find_riff(data, b"idx1")
    hdrl = find_riff(data, b"LIST:hdrl")
    first_frame = next((c for c in riff_chunks(data) if c[0][2:] in (b"dc", b"db", b"wb")), None)

    def at(chunk, field):
        return None if chunk is None else chunk[1] + 8 + field

    def both(fmt, a, b, va, vb, what):
        out = put(data, a, fmt, va)
        out = out and put(out, b, fmt, vb)
        lies.append((what, out))

    lies.append(("riff-size-huge", put(data, 4, "<I", U32_MAX)))
    lies.append(("riff-size-zero", put(data, 4, "<I", 0)))
    both("<I", at(avih, 32), at(avih, 36), 8000, 8000, "avih-8000x8000")
    both("<I", at(avih, 32), at(avih, 36), U32_MAX, U32_MAX, "avih-size-max")
    lies.append(("avih-frames-max", put(data, at(avih, 16), "<I", U32_MAX)))
    lies.append(("avih-frames-zero", put(data, at(avih, 16), "<I", 0)))
    lies.append(("avih-streams-zero", put(data, at(avih, 24), "<I", 0)))
    lies.append(("avih-streams-max", put(data, at(avih, 24), "<I", U32_MAX)))
    lies.append(("avih-usec-zero", put(data, at(avih, 0), "<I", 0)))
    lies.append(("avih-buffer-max", put(data, at(avih, 28), "<I", U32_MAX)))
    lies.append(("strh-scale-zero", put(data, at(strh, 20), "<I", 0)))
    lies.append(("strh-rate-zero", put(data, at(strh, 24), "<I", 0)))
    lies.append(("strh-length-max", put(data, at(strh, 32), "<I", U32_MAX)))
    lies.append(("strh-start-max", put(data, at(strh, 28), "<I", 0x7FFFFFFF)))
    lies.append(("strh-samplesize-max", put(data, at(strh, 44), "<I", U32_MAX)))
    lies.append(("strh-type-audio", put(data, at(strh, 0), "4s", b"auds")))
    both("<i", at(strf, 4), at(strf, 8), 8000, 8000, "strf-8000x8000")
    both("<i", at(strf, 4), at(strf, 8), 100000, 100000, "strf-100000x100000")
    both("<i", at(strf, 4), at(strf, 8), -2147483648, -2147483648, "strf-size-min")
    both("<i", at(strf, 4), at(strf, 8), 0, 0, "strf-size-zero")
    lies.append(("strf-bitcount-zero", put(data, at(strf, 14), "<H", 0)))
    lies.append(("strf-bitcount-max", put(data, at(strf, 14), "<H", 0xFFFF)))
    lies.append(("strf-bisize-max", put(data, at(strf, 0), "<I", U32_MAX)))
    lies.append(("strf-chunk-size-max", put(data, None if strf is None else strf[1] + 4, "<I", U32_MAX)))
    lies.append(("hdrl-size-max", put(data, None if hdrl is None else hdrl[1] + 4, "<I", U32_MAX)))
    lies.append(("movi-size-max", put(data, None if movi is None else movi[1] + 4, "<I", U32_MAX)))
    lies.append(("movi-size-four", put(data, None if movi is None else movi[1] + 4, "<I", 4)))
    lies.append(("frame-size-max", put(data, None if first_frame is None else first_frame[1] + 4, "<I", U32_MAX)))
    lies.append(("frame-size-half", put(data, None if first_frame is None else first_frame[1] + 4, "<I", 0x7FFFFFFF)))
    if idx1 is not None:
        entries = idx1[2] // 16
        out = bytearray(data)
        for i in range(entries):
            struct.pack_into("<I", out, idx1[1] + 8 + i * 16 + 8, U32_MAX - i)
        lies.append(("idx1-offsets-max", bytes(out)))
        out = bytearray(data)
        for i in range(entries):
            struct.pack_into("<I", out, idx1[1] + 8 + i * 16 + 12, 0x7FFFFFF0)
        lies.append(("idx1-sizes-huge", bytes(out)))
        lies.append(("idx1-size-max", put(data, idx1[1] + 4, "<I", U32_MAX)))
    if strf2 is not None and strh2 is not None:
        # The sound stream's WAVEFORMATEX.
        lies.append(("audio-channels-zero", put(data, at(strf2, 2), "<H", 0)))
        lies.append(("audio-rate-zero", put(data, at(strf2, 4), "<I", 0)))
        lies.append(("audio-align-zero", put(data, at(strf2, 12), "<H", 0)))
        lies.append(("audio-strh-scale-zero", put(data, at(strh2, 20), "<I", 0)))
    return lies


def mp4_lies(data):
    lies = []
    tkhd = find_box(data, b"tkhd")
    mvhd = find_box(data, b"mvhd")
    mdhd = find_box(data, b"mdhd")
    stsz = find_box(data, b"stsz")
    stco = find_box(data, b"stco")
    stts = find_box(data, b"stts")
    stsc = find_box(data, b"stsc")
    moov = find_box(data, b"moov")
    mdat = find_box(data, b"mdat")
    avcc = find_box(data, b"avcC")
    entry = find_box(data, b"avc1") or find_box(data, b"mp4v")

    def at(box, field):
        return None if box is None else box[1] + field

    def both(fmt, a, b, va, vb, what):
        out = put(data, a, fmt, va)
        out = out and put(out, b, fmt, vb)
        lies.append((what, out))

    # Version 0 boxes: fields counted from the start of the box header.
    both(">I", at(tkhd, 84), at(tkhd, 88), 8000 << 16, 8000 << 16, "tkhd-8000x8000")
    both(">H", at(entry, 32), at(entry, 34), 8000, 8000, "stsd-8000x8000")
    both(">H", at(entry, 32), at(entry, 34), 0xFFFF, 0xFFFF, "stsd-size-max")
    both(">H", at(entry, 32), at(entry, 34), 0, 0, "stsd-size-zero")
    lies.append(("mvhd-timescale-zero", put(data, at(mvhd, 20), ">I", 0)))
    lies.append(("mdhd-timescale-zero", put(data, at(mdhd, 20), ">I", 0)))
    lies.append(("mdhd-duration-max", put(data, at(mdhd, 24), ">I", U32_MAX)))
    lies.append(("stsz-count-max", put(data, at(stsz, 16), ">I", U32_MAX)))
    lies.append(("stsz-fixed-huge", put(data, at(stsz, 12), ">I", 0x7FFFFFF0)))
    lies.append(("stsz-first-huge", put(data, at(stsz, 20), ">I", U32_MAX)))
    lies.append(("stco-count-max", put(data, at(stco, 12), ">I", U32_MAX)))
    lies.append(("stco-first-max", put(data, at(stco, 16), ">I", U32_MAX)))
    lies.append(("stts-count-max", put(data, at(stts, 12), ">I", U32_MAX)))
    lies.append(("stts-delta-zero", put(data, at(stts, 20), ">I", 0)))
    lies.append(("stsc-first-zero", put(data, at(stsc, 16), ">I", 0)))
    lies.append(("stsc-per-chunk-max", put(data, at(stsc, 20), ">I", U32_MAX)))
    lies.append(("moov-size-max", put(data, at(moov, 0), ">I", U32_MAX)))
    lies.append(("moov-size-one", put(data, at(moov, 0), ">I", 1)))
    lies.append(("mdat-size-max", put(data, at(mdat, 0), ">I", U32_MAX)))
    lies.append(("tkhd-size-three", put(data, at(tkhd, 0), ">I", 3)))
    if avcc is not None:
        out = bytearray(data)
        # SPS length and the SPS itself.
        sps_len_at = avcc[1] + 8 + 6
        if sps_len_at + 2 < len(out):
            struct.pack_into(">H", out, sps_len_at, 0xFFFF)
            lies.append(("avcc-sps-length-max", bytes(out)))
        out = bytearray(data)
        for i in range(avcc[1] + 8 + 8, min(avcc[1] + avcc[2], len(out))):
            out[i] ^= 0x5A
        lies.append(("avcc-sps-scrambled", bytes(out)))
    return lies


def mkv_lies(data):
    lies = []

    def patch_value(element, value, what):
        """Writes value into the element's data, as wide as the data is."""
        if element is None:
            lies.append((what, None))
            return
        width = element[5]
        if not 1 <= width <= 8:
            lies.append((what, None))
            return
        out = bytearray(data)
        out[element[4]:element[4] + width] = (value & ((1 << (8 * width)) - 1)).to_bytes(width, "big")
        lies.append((what, bytes(out)))

    def patch_size(element, what, eight_bytes_of=0x00FFFFFFFFFFFFFF):
        """Replaces the element's size field by a huge size of the same width."""
        if element is None:
            lies.append((what, None))
            return
        out = bytearray(data)
        sizelen = element[3]
        marker = 1 << (8 * sizelen - sizelen)
        huge = marker | ((1 << (7 * sizelen)) - 2)  # the largest known size
        out[element[2]:element[2] + sizelen] = huge.to_bytes(sizelen, "big")
        lies.append((what, bytes(out)))

    patch_value(find_ebml(data, 0xB0), 0xFFFFFFFF, "pixelwidth-max")
    patch_value(find_ebml(data, 0xBA), 0xFFFFFFFF, "pixelheight-max")
    width, height = find_ebml(data, 0xB0), find_ebml(data, 0xBA)
    if width and height and width[5] >= 2 and height[5] >= 2:
        out = bytearray(data)
        out[width[4]:width[4] + width[5]] = (8000).to_bytes(width[5], "big")
        out[height[4]:height[4] + height[5]] = (8000).to_bytes(height[5], "big")
        lies.append(("pixels-8000x8000", bytes(out)))
    patch_value(find_ebml(data, 0xB0), 0, "pixelwidth-zero")
    patch_value(find_ebml(data, 0x2AD7B1), 0, "timecodescale-zero")
    patch_value(find_ebml(data, 0xD7), 0, "tracknumber-zero")
    patch_value(find_ebml(data, 0x83), 0xFF, "tracktype-bogus")
    patch_value(find_ebml(data, 0x4489), 0x7FF0000000000000, "duration-infinite")
    patch_value(find_ebml(data, 0x4489), 0x7FF8000000000001, "duration-nan")
    patch_value(find_ebml(data, 0x53AC), 0xFFFFFFFF, "seek-position-max")
    patch_value(find_ebml(data, 0xE7), 0xFFFFFFFF, "cluster-timecode-max")
    patch_size(find_ebml(data, 0x18538067), "segment-size-max")
    patch_size(find_ebml(data, 0x1F43B675), "cluster-size-max")
    patch_size(find_ebml(data, 0xA3), "simpleblock-size-max")
    patch_size(find_ebml(data, 0x63A2), "codecprivate-size-max")
    patch_size(find_ebml(data, 0x1654AE6B), "tracks-size-max")
    doctype = find_ebml(data, 0x4282)
    if doctype is not None:
        out = bytearray(data)
        out[doctype[4]:doctype[4] + doctype[5]] = b"\xff" * doctype[5]
        lies.append(("doctype-garbage", bytes(out)))
    return lies


def wav_lies(data):
    lies = []
    fmt = find_riff(data, b"fmt ")
    datachunk = find_riff(data, b"data")

    def at(chunk, field):
        return None if chunk is None else chunk[1] + 8 + field

    lies.append(("riff-size-huge", put(data, 4, "<I", U32_MAX)))
    lies.append(("format-unknown", put(data, at(fmt, 0), "<H", 0x7777)))
    lies.append(("format-extensible-short", put(data, at(fmt, 0), "<H", 0xFFFE)))
    lies.append(("format-mp3", put(data, at(fmt, 0), "<H", 0x0055)))
    lies.append(("channels-zero", put(data, at(fmt, 2), "<H", 0)))
    lies.append(("channels-max", put(data, at(fmt, 2), "<H", 0xFFFF)))
    lies.append(("rate-zero", put(data, at(fmt, 4), "<I", 0)))
    lies.append(("rate-max", put(data, at(fmt, 4), "<I", U32_MAX)))
    lies.append(("byterate-zero", put(data, at(fmt, 8), "<I", 0)))
    lies.append(("align-zero", put(data, at(fmt, 12), "<H", 0)))
    lies.append(("align-max", put(data, at(fmt, 12), "<H", 0xFFFF)))
    lies.append(("bits-zero", put(data, at(fmt, 14), "<H", 0)))
    lies.append(("bits-max", put(data, at(fmt, 14), "<H", 0xFFFF)))
    lies.append(("fmt-size-max", put(data, None if fmt is None else fmt[1] + 4, "<I", U32_MAX)))
    lies.append(("fmt-size-two", put(data, None if fmt is None else fmt[1] + 4, "<I", 2)))
    lies.append(("data-size-max", put(data, None if datachunk is None else datachunk[1] + 4, "<I", U32_MAX)))
    lies.append(("data-size-zero", put(data, None if datachunk is None else datachunk[1] + 4, "<I", 0)))
    return lies


def header_end(name, ext, data):
    """Where the container's header ends and the coded pictures or samples
    begin."""
    if ext in ("avi", "wav"):
        chunk = find_riff(data, b"LIST:movi") if ext == "avi" else find_riff(data, b"data")
        return chunk[1] + 12 if chunk and ext == "avi" else (chunk[1] + 8 if chunk else 64)
    if ext == "mp4":
        moov = find_box(data, b"moov")
        mdat = find_box(data, b"mdat")
        if moov and mdat and moov[1] < mdat[1]:
            return mdat[1] + 8
        return (mdat[1] + 8) if mdat else 64
    if ext == "mkv":
        cluster = find_ebml(data, 0x1F43B675)
        return cluster[1] if cluster else 64
    return 64


def noisy_payloads(ext, data, rng):
    """Every coded frame's bytes replaced by noise; the container around them
    is left intact, so the file loads and only the decoder meets the damage."""
    out = bytearray(data)
    if ext in ("avi", "wav"):
        wanted = (b"00dc", b"00db") if ext == "avi" else (b"data",)
        for fourcc, pos, size in riff_chunks(data):
            if fourcc in wanted:
                for i in range(pos + 8, min(pos + 8 + size, len(out))):
                    out[i] = rng.randrange(256)
    elif ext == "mp4":
        mdat = find_box(data, b"mdat")
        if mdat:
            for i in range(mdat[1] + 8, min(mdat[1] + mdat[2], len(out))):
                out[i] = rng.randrange(256)
    elif ext == "mkv":
        for element in ebml_elements(data):
            if element[0] == 0xA3:  # SimpleBlock: track, timecode, flags, frame
                for i in range(element[4] + 4, min(element[4] + element[5], len(out))):
                    out[i] = rng.randrange(256)
    return bytes(out)


def derive(name, ext, data, rng):
    """Every damaged file derived from one seed: (kind, detail, bytes)."""
    files = [("seed", "intact", data)]
    n = len(data)

    offsets = [1, 4, 8, 11, 12, 16, 24, 32, 44, 64, 100, 128, 200, 256, 512, 1024, 2048, 4096]
    offsets += [int(n * f) for f in (0.1, 0.25, 0.5, 0.75, 0.9, 0.99)] + [n - 1]
    for off in sorted({o for o in offsets if 0 < o < n}):
        files.append(("truncated", "at-%d" % off, data[:off]))

    for flips in (1, 2, 4, 8, 16, 32, 64, 128, 512):
        out = bytearray(data)
        for _ in range(flips):
            bit = rng.randrange(n * 8)
            out[bit // 8] ^= 1 << (bit % 8)
        files.append(("bitflip", "%d-bits" % flips, bytes(out)))
    for flips in (1, 4, 16):
        out = bytearray(data)
        reach = min(n, 1024)
        for _ in range(flips):
            bit = rng.randrange(reach * 8)
            out[bit // 8] ^= 1 << (bit % 8)
        files.append(("bitflip", "header-%d-bits" % flips, bytes(out)))

    end = header_end(name, ext, data)
    for keep in sorted({end, 64, 256, 1024}):
        if keep < n:
            noise = bytes(rng.randrange(256) for _ in range(n - keep))
            files.append(("noisebody", "after-%d" % keep, data[:keep] + noise))
    files.append(("noisepayload", "every-frame", noisy_payloads(ext, data, rng)))
    out = bytearray(data)
    out[end:] = bytes(n - end)
    files.append(("zerobody", "after-%d" % end, bytes(out)))

    liars = {"avi": avi_lies, "mp4": mp4_lies, "mkv": mkv_lies, "wav": wav_lies}[ext]
    for what, out in liars(data):
        if out is not None and out != data:
            files.append(("lies", what, out))
    return files


def special_files(outdir, rng):
    """Files that are not plain damaged media: (name, kind, detail)."""
    made = []
    for ext in ("avi", "mp4", "mkv", "wav"):
        name = "empty.%s" % ext
        open(os.path.join(outdir, name), "wb").close()
        made.append((name, "empty", "zero bytes"))
    os.mkdir(os.path.join(outdir, "folder.avi"))
    made.append(("folder.avi", "folder", "a folder named like a video"))
    os.mkfifo(os.path.join(outdir, "pipe.avi"))
    made.append(("pipe.avi", "special", "a named pipe nobody writes into"))
    for device in ("/dev/zero", "/dev/urandom"):
        name = "link-to-%s.avi" % os.path.basename(device)
        os.symlink(device, os.path.join(outdir, name))
        made.append((name, "special", "a link to %s" % device))
    os.symlink(os.path.join(outdir, "nowhere.avi"), os.path.join(outdir, "dangling-link.avi"))
    made.append(("dangling-link.avi", "special", "a link to a missing file"))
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
        made.append((name, "special", detail))
    return made


def pick_slice(candidates, specials, count, seed, outdir):
    """count files, taken in turn from every kind of damage; within a kind the
    seeds take turns, in a fixed shuffled order. The special files not taken
    are removed again."""
    picker = random.Random(seed)
    kinds = {}
    for candidate in candidates:
        kinds.setdefault(candidate[2], {}).setdefault(candidate[0], []).append(candidate)
    for special in specials:
        kinds.setdefault(special[1], {}).setdefault(special[1], []).append(special)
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
    kept_specials = {p[0] for p in picked if len(p) == 3}
    for name, _, _ in specials:
        if name not in kept_specials:
            path = os.path.join(outdir, name)
            if os.path.isdir(path) and not os.path.islink(path):
                os.rmdir(path)
            else:
                os.remove(path)
    return [p for p in picked if len(p) == 5], [s for s in specials if s[0] in kept_specials]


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

    # Every candidate file: (group, name, kind, detail, bytes). Special files
    # are made straight away, as they are not plain bytes.
    candidates = []
    with tempfile.TemporaryDirectory() as workdir:
        for name, ext, ffargs in SEEDS:
            data = make_seed(args.ffmpeg, workdir, name, ext, ffargs)
            for kind, detail, out in derive(name, ext, data, rng):
                filename = "%s-%s-%s-%s.%s" % (name, ext, kind, detail, ext)
                candidates.append(("%s-%s/%s" % (name, ext, kind), filename, kind, detail, out))

    specials = special_files(args.outdir, rng)
    chosen = candidates
    if args.slice:
        chosen, specials = pick_slice(candidates, specials, args.slice, args.seed, args.outdir)

    with open(os.path.join(args.outdir, "MANIFEST.tsv"), "w") as manifest:
        for _, filename, kind, detail, out in chosen:
            with open(os.path.join(args.outdir, filename), "wb") as f:
                f.write(out)
            manifest.write("%s\t%s\t%s\n" % (filename, kind, detail))
        for name, kind, detail in specials:
            manifest.write("%s\t%s\t%s\n" % (name, kind, detail))
    print("%d files in %s" % (len(chosen) + len(specials), args.outdir))


if __name__ == "__main__":
    main()
