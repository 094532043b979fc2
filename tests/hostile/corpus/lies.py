# SPDX-License-Identifier: GPL-2.0-or-later
"""Header fields that lie: for each container, copies of a sound file with
one field of its header set to a value that does not fit the file (huge
sizes, counts and chunk lengths, zero rates and scales)."""

import struct
from collections import namedtuple

from .containers import U32_MAX, find_box, find_ebml, find_riff, riff_chunks

# One lying copy: what lies, and the file's bytes (None where the field is
# not in this file).
Lie = namedtuple("Lie", "what data")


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
    first_frame = next((c for c in riff_chunks(data) if c.fourcc[2:] in (b"dc", b"db", b"wb")), None)

    def at(chunk, field):
        return None if chunk is None else chunk.offset + 8 + field

    def both(fmt, a, b, va, vb, what):
        out = put(data, a, fmt, va)
        out = out and put(out, b, fmt, vb)
        lies.append(Lie(what, out))

    lies.append(Lie("riff-size-huge", put(data, 4, "<I", U32_MAX)))
    lies.append(Lie("riff-size-zero", put(data, 4, "<I", 0)))
    both("<I", at(avih, 32), at(avih, 36), 8000, 8000, "avih-8000x8000")
    both("<I", at(avih, 32), at(avih, 36), U32_MAX, U32_MAX, "avih-size-max")
    lies.append(Lie("avih-frames-max", put(data, at(avih, 16), "<I", U32_MAX)))
    lies.append(Lie("avih-frames-zero", put(data, at(avih, 16), "<I", 0)))
    lies.append(Lie("avih-streams-zero", put(data, at(avih, 24), "<I", 0)))
    lies.append(Lie("avih-streams-max", put(data, at(avih, 24), "<I", U32_MAX)))
    lies.append(Lie("avih-usec-zero", put(data, at(avih, 0), "<I", 0)))
    lies.append(Lie("avih-buffer-max", put(data, at(avih, 28), "<I", U32_MAX)))
    lies.append(Lie("strh-scale-zero", put(data, at(strh, 20), "<I", 0)))
    lies.append(Lie("strh-rate-zero", put(data, at(strh, 24), "<I", 0)))
    lies.append(Lie("strh-length-max", put(data, at(strh, 32), "<I", U32_MAX)))
    lies.append(Lie("strh-start-max", put(data, at(strh, 28), "<I", 0x7FFFFFFF)))
    lies.append(Lie("strh-samplesize-max", put(data, at(strh, 44), "<I", U32_MAX)))
    lies.append(Lie("strh-type-audio", put(data, at(strh, 0), "4s", b"auds")))
    both("<i", at(strf, 4), at(strf, 8), 8000, 8000, "strf-8000x8000")
    both("<i", at(strf, 4), at(strf, 8), 100000, 100000, "strf-100000x100000")
    both("<i", at(strf, 4), at(strf, 8), -2147483648, -2147483648, "strf-size-min")
    both("<i", at(strf, 4), at(strf, 8), 0, 0, "strf-size-zero")
    lies.append(Lie("strf-bitcount-zero", put(data, at(strf, 14), "<H", 0)))
    lies.append(Lie("strf-bitcount-max", put(data, at(strf, 14), "<H", 0xFFFF)))
    lies.append(Lie("strf-bisize-max", put(data, at(strf, 0), "<I", U32_MAX)))
    lies.append(Lie("strf-chunk-size-max", put(data, None if strf is None else strf.offset + 4, "<I", U32_MAX)))
    lies.append(Lie("hdrl-size-max", put(data, None if hdrl is None else hdrl.offset + 4, "<I", U32_MAX)))
    lies.append(Lie("movi-size-max", put(data, None if movi is None else movi.offset + 4, "<I", U32_MAX)))
    lies.append(Lie("movi-size-four", put(data, None if movi is None else movi.offset + 4, "<I", 4)))
    lies.append(Lie("frame-size-max", put(data, None if first_frame is None else first_frame.offset + 4, "<I", U32_MAX)))
    lies.append(Lie("frame-size-half", put(data, None if first_frame is None else first_frame.offset + 4, "<I", 0x7FFFFFFF)))
    if idx1 is not None:
        entries = idx1.size // 16
        out = bytearray(data)
        for i in range(entries):
            struct.pack_into("<I", out, idx1.offset + 8 + i * 16 + 8, U32_MAX - i)
        lies.append(Lie("idx1-offsets-max", bytes(out)))
        out = bytearray(data)
        for i in range(entries):
            struct.pack_into("<I", out, idx1.offset + 8 + i * 16 + 12, 0x7FFFFFF0)
        lies.append(Lie("idx1-sizes-huge", bytes(out)))
        lies.append(Lie("idx1-size-max", put(data, idx1.offset + 4, "<I", U32_MAX)))
    if strf2 is not None and strh2 is not None:
        # The sound stream's WAVEFORMATEX.
        lies.append(Lie("audio-channels-zero", put(data, at(strf2, 2), "<H", 0)))
        lies.append(Lie("audio-rate-zero", put(data, at(strf2, 4), "<I", 0)))
        lies.append(Lie("audio-align-zero", put(data, at(strf2, 12), "<H", 0)))
        lies.append(Lie("audio-strh-scale-zero", put(data, at(strh2, 20), "<I", 0)))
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
        return None if box is None else box.offset + field

    def both(fmt, a, b, va, vb, what):
        out = put(data, a, fmt, va)
        out = out and put(out, b, fmt, vb)
        lies.append(Lie(what, out))

    # Version 0 boxes: fields counted from the start of the box header.
    both(">I", at(tkhd, 84), at(tkhd, 88), 8000 << 16, 8000 << 16, "tkhd-8000x8000")
    both(">H", at(entry, 32), at(entry, 34), 8000, 8000, "stsd-8000x8000")
    both(">H", at(entry, 32), at(entry, 34), 0xFFFF, 0xFFFF, "stsd-size-max")
    both(">H", at(entry, 32), at(entry, 34), 0, 0, "stsd-size-zero")
    lies.append(Lie("mvhd-timescale-zero", put(data, at(mvhd, 20), ">I", 0)))
    lies.append(Lie("mdhd-timescale-zero", put(data, at(mdhd, 20), ">I", 0)))
    lies.append(Lie("mdhd-duration-max", put(data, at(mdhd, 24), ">I", U32_MAX)))
    lies.append(Lie("stsz-count-max", put(data, at(stsz, 16), ">I", U32_MAX)))
    lies.append(Lie("stsz-fixed-huge", put(data, at(stsz, 12), ">I", 0x7FFFFFF0)))
    lies.append(Lie("stsz-first-huge", put(data, at(stsz, 20), ">I", U32_MAX)))
    lies.append(Lie("stco-count-max", put(data, at(stco, 12), ">I", U32_MAX)))
    lies.append(Lie("stco-first-max", put(data, at(stco, 16), ">I", U32_MAX)))
    lies.append(Lie("stts-count-max", put(data, at(stts, 12), ">I", U32_MAX)))
    lies.append(Lie("stts-delta-zero", put(data, at(stts, 20), ">I", 0)))
    lies.append(Lie("stsc-first-zero", put(data, at(stsc, 16), ">I", 0)))
    lies.append(Lie("stsc-per-chunk-max", put(data, at(stsc, 20), ">I", U32_MAX)))
    lies.append(Lie("moov-size-max", put(data, at(moov, 0), ">I", U32_MAX)))
    lies.append(Lie("moov-size-one", put(data, at(moov, 0), ">I", 1)))
    lies.append(Lie("mdat-size-max", put(data, at(mdat, 0), ">I", U32_MAX)))
    lies.append(Lie("tkhd-size-three", put(data, at(tkhd, 0), ">I", 3)))
    if avcc is not None:
        out = bytearray(data)
        # SPS length and the SPS itself.
        sps_len_at = avcc.offset + 8 + 6
        if sps_len_at + 2 < len(out):
            struct.pack_into(">H", out, sps_len_at, 0xFFFF)
            lies.append(Lie("avcc-sps-length-max", bytes(out)))
        out = bytearray(data)
        for i in range(avcc.offset + 8 + 8, min(avcc.offset + avcc.size, len(out))):
            out[i] ^= 0x5A
        lies.append(Lie("avcc-sps-scrambled", bytes(out)))
    return lies


def mkv_lies(data):
    lies = []

    def patch_value(element, value, what):
        """Writes value into the element's data, as wide as the data is."""
        if element is None:
            lies.append(Lie(what, None))
            return
        width = element.body_size
        if not 1 <= width <= 8:
            lies.append(Lie(what, None))
            return
        out = bytearray(data)
        out[element.body:element.body + width] = (value & ((1 << (8 * width)) - 1)).to_bytes(width, "big")
        lies.append(Lie(what, bytes(out)))

    def patch_size(element, what):
        """Replaces the element's size field by a huge size of the same width."""
        if element is None:
            lies.append(Lie(what, None))
            return
        out = bytearray(data)
        sizelen = element.size_length
        marker = 1 << (8 * sizelen - sizelen)
        huge = marker | ((1 << (7 * sizelen)) - 2)  # the largest known size
        out[element.size_at:element.size_at + sizelen] = huge.to_bytes(sizelen, "big")
        lies.append(Lie(what, bytes(out)))

    patch_value(find_ebml(data, 0xB0), 0xFFFFFFFF, "pixelwidth-max")
    patch_value(find_ebml(data, 0xBA), 0xFFFFFFFF, "pixelheight-max")
    width, height = find_ebml(data, 0xB0), find_ebml(data, 0xBA)
    if width and height and width.body_size >= 2 and height.body_size >= 2:
        out = bytearray(data)
        out[width.body:width.body + width.body_size] = (8000).to_bytes(width.body_size, "big")
        out[height.body:height.body + height.body_size] = (8000).to_bytes(height.body_size, "big")
        lies.append(Lie("pixels-8000x8000", bytes(out)))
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
        out[doctype.body:doctype.body + doctype.body_size] = b"\xff" * doctype.body_size
        lies.append(Lie("doctype-garbage", bytes(out)))
    return lies


def wav_lies(data):
    lies = []
    fmt = find_riff(data, b"fmt ")
    datachunk = find_riff(data, b"data")

    def at(chunk, field):
        return None if chunk is None else chunk.offset + 8 + field

    lies.append(Lie("riff-size-huge", put(data, 4, "<I", U32_MAX)))
    lies.append(Lie("format-unknown", put(data, at(fmt, 0), "<H", 0x7777)))
    lies.append(Lie("format-extensible-short", put(data, at(fmt, 0), "<H", 0xFFFE)))
    lies.append(Lie("format-mp3", put(data, at(fmt, 0), "<H", 0x0055)))
    lies.append(Lie("channels-zero", put(data, at(fmt, 2), "<H", 0)))
    lies.append(Lie("channels-max", put(data, at(fmt, 2), "<H", 0xFFFF)))
    lies.append(Lie("rate-zero", put(data, at(fmt, 4), "<I", 0)))
    lies.append(Lie("rate-max", put(data, at(fmt, 4), "<I", U32_MAX)))
    lies.append(Lie("byterate-zero", put(data, at(fmt, 8), "<I", 0)))
    lies.append(Lie("align-zero", put(data, at(fmt, 12), "<H", 0)))
    lies.append(Lie("align-max", put(data, at(fmt, 12), "<H", 0xFFFF)))
    lies.append(Lie("bits-zero", put(data, at(fmt, 14), "<H", 0)))
    lies.append(Lie("bits-max", put(data, at(fmt, 14), "<H", 0xFFFF)))
    lies.append(Lie("fmt-size-max", put(data, None if fmt is None else fmt.offset + 4, "<I", U32_MAX)))
    lies.append(Lie("fmt-size-two", put(data, None if fmt is None else fmt.offset + 4, "<I", 2)))
    lies.append(Lie("data-size-max", put(data, None if datachunk is None else datachunk.offset + 4, "<I", U32_MAX)))
    lies.append(Lie("data-size-zero", put(data, None if datachunk is None else datachunk.offset + 4, "<I", 0)))
    return lies


# The liars of each container, by file extension.
LIARS = {"avi": avi_lies, "mp4": mp4_lies, "mkv": mkv_lies, "wav": wav_lies}
