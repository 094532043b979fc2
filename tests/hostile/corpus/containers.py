# SPDX-License-Identifier: GPL-2.0-or-later
"""Walkers over the containers the corpus damages: RIFF (AVI, WAV), ISO
media (MP4) and EBML (Matroska). Each yields a named record of every chunk,
box or element, nested ones included, in file order."""

import struct
from collections import namedtuple

U32_MAX = 0xFFFFFFFF

# A RIFF chunk: its four-character code ("LIST:xxxx" for a list), the offset
# of its header and the size its header gives.
Chunk = namedtuple("Chunk", "fourcc offset size")
# An MP4 box: its type, the offset of its header and its whole size.
Box = namedtuple("Box", "kind offset size")
# An EBML element: its id, the offset of the element, of its size field, the
# size field's length, the offset of its data and the data's size.
Element = namedtuple("Element", "id offset size_at size_length body body_size")

# How deep the walkers go into nested chunks, boxes and elements, so a file
# that lies about its nesting cannot send them down for ever.
RIFF_DEPTH = 4
MP4_DEPTH = 8
EBML_DEPTH = 8


def riff_chunks(data, start=12, end=None, depth=0):
    """Every RIFF chunk, nested LISTs included, in file order."""
    end = len(data) if end is None else min(end, len(data))
    pos = start
    while pos + 8 <= end:
        fourcc = data[pos:pos + 4]
        size = struct.unpack_from("<I", data, pos + 4)[0]
        if fourcc == b"LIST" and pos + 12 <= end:
            yield Chunk(b"LIST:" + data[pos + 8:pos + 12], pos, size)
            if depth < RIFF_DEPTH:
                yield from riff_chunks(data, pos + 12, pos + 8 + size, depth + 1)
        else:
            yield Chunk(fourcc, pos, size)
        pos += 8 + size + (size & 1)


def find_riff(data, fourcc, nth=0):
    hits = [c for c in riff_chunks(data) if c.fourcc == fourcc]
    return hits[nth] if len(hits) > nth else None


CONTAINER_BOXES = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"dinf", b"edts", b"udta"}
# Where the boxes inside a box that is not a plain container begin.
STSD_ENTRIES_AT = 16
VISUAL_ENTRY_BOXES_AT = 86


def mp4_boxes(data, start=0, end=None, depth=0):
    """Every box, nested containers and the sample entries of stsd included."""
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
        yield Box(kind, pos, size)
        if depth < MP4_DEPTH:
            if kind in CONTAINER_BOXES:
                yield from mp4_boxes(data, pos + header, pos + size, depth + 1)
            elif kind == b"stsd":
                yield from mp4_boxes(data, pos + STSD_ENTRIES_AT, pos + size, depth + 1)
            elif kind in (b"avc1", b"mp4v", b"hvc1"):
                yield from mp4_boxes(data, pos + VISUAL_ENTRY_BOXES_AT, pos + size, depth + 1)
        pos += size


def find_box(data, kind, nth=0):
    hits = [b for b in mp4_boxes(data) if b.kind == kind]
    return hits[nth] if len(hits) > nth else None


EBML_MASTERS = {0x18538067, 0x1654AE6B, 0xAE, 0xE0, 0x1F43B675, 0x1549A966,
                0x114D9B74, 0x4DBB, 0x1C53BB6B, 0xBB, 0xB7, 0x1A45DFA3}


def ebml_vint(data, pos, keep_marker):
    """An EBML variable-length number at pos: (value, length), or (None, 0)."""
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
    """Every element, masters included, in file order."""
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
        yield Element(eid, pos, pos + idlen, sizelen, body, size)
        if eid in EBML_MASTERS and depth < EBML_DEPTH:
            yield from ebml_elements(data, body, body + size, depth + 1)
        pos = body + size


def find_ebml(data, eid, nth=0):
    hits = [e for e in ebml_elements(data) if e.id == eid]
    return hits[nth] if len(hits) > nth else None
