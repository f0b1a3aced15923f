#!/usr/bin/python3
"""Rewrites an M4A or WMA song made by ffmpeg into a hostile or damaged one for the tape deck's
tests, benchmarks and fuzz seeds.

    song_floods.py KIND SOURCE DEST [COUNT]

KIND:
  tags N          M4A: N freeform ("----") tags in moov/udta/meta/ilst, in place of the udta
  priming N       M4A: the edit list turned into free space, and instead an iTunSMPB tag that
                  drops as many samples of the start as the edit did, followed by N freeform tags
  no-edits        M4A: the edit list turned into free space, nothing in its place
  edits N [T]     M4A: the track's one edit replaced by N edits in order, sharing its length, or
                  each T ticks of the movie's clock long
  timing DELTA    M4A: the first entry of the timing table (stts) lasting DELTA ticks a packet
  entry-tags N    M4A: as tags, but the udta at the end of the audio sample entry (stsd/mp4a)
  entry-edits N T M4A: as edits, but the edit list at the end of the audio sample entry and the
                  track's own edit list turned into free space
  asf-tags N      WMA: N entries in extended content description objects (65535 an object)

Boxes grow or shrink in place: the sizes of the boxes around them and, when the sound follows
the index, the chunk offsets are mended.
"""

import struct
import sys

CONTAINERS = (b'moov', b'trak', b'mdia', b'minf', b'stbl', b'edts', b'udta', b'dinf')


def boxes(data, start, end):
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack('>I4s', data[at:at + 8])
        if size < 8 or at + size > end:
            return
        yield at, size, kind
        at += size


def find(data, path, start=0, end=None):
    """Every box at the path of box types, as (offset, size)."""
    end = len(data) if end is None else end
    found = []
    for at, size, kind in boxes(data, start, end):
        if kind == path[0]:
            if len(path) == 1:
                found.append((at, size))
            else:
                found += find(data, path[1:], at + 8, at + size)
    return found


def box(kind, body):
    return struct.pack('>I4s', 8 + len(body), kind) + body


def replace(data, at, size, new):
    """The file with the box at `at` replaced by `new`: the boxes around it resized, chunk
    offsets past it moved."""
    delta = len(new) - size
    out = bytearray(data[:at] + new + data[at + size:])

    def resize(start, end):
        for b_at, b_size, kind in boxes(data, start, end):
            if b_at < at < b_at + b_size and kind in CONTAINERS:
                struct.pack_into('>I', out, b_at, b_size + delta)
                resize(b_at + 8, b_at + b_size)
            elif b_at < at < b_at + b_size and kind == b'stsd':
                # Version, flags and the count of sample entries come before them.
                struct.pack_into('>I', out, b_at, b_size + delta)
                resize(b_at + 16, b_at + b_size)

    resize(0, len(data))
    # Offsets into the file that now lie behind the change.
    for path, width in (([b'moov', b'trak', b'mdia', b'minf', b'stbl', b'stco'], 4),
                        ([b'moov', b'trak', b'mdia', b'minf', b'stbl', b'co64'], 8)):
        for t_at, _ in find(bytes(out), path):
            count = struct.unpack('>I', out[t_at + 12:t_at + 16])[0]
            for i in range(count):
                where = t_at + 16 + width * i
                fmt = '>I' if width == 4 else '>Q'
                offset = struct.unpack(fmt, out[where:where + width])[0]
                if offset >= at + size:
                    struct.pack_into(fmt, out, where, offset + delta)
    return bytes(out)


def freeform(name, value):
    return box(b'----', box(b'mean', b'\0\0\0\0com.apple.iTunes') + box(b'name', b'\0\0\0\0' + name)
               + box(b'data', b'\0\0\0\1\0\0\0\0' + value))


def tag_box(entries):
    handler = box(b'hdlr', b'\0' * 8 + b'mdirappl' + b'\0' * 9)
    return box(b'udta', box(b'meta', b'\0\0\0\0' + handler + box(b'ilst', entries)))


def with_tags(data, entries):
    # ffmpeg writes a udta even without tags.
    at, size = find(data, [b'moov', b'udta'])[0]
    return replace(data, at, size, tag_box(entries))


def many(n):
    return b''.join(freeform(b'k%d' % i, b'v%d' % i) for i in range(n))


def edit_list(data):
    return find(data, [b'moov', b'trak', b'edts', b'elst'])[0]


def hide_edits(data):
    out = bytearray(data)
    for at, _ in find(data, [b'moov', b'trak', b'edts']):
        out[at + 4:at + 8] = b'free'
    return bytes(out)


def priming(data, n):
    at, _ = edit_list(data)
    start = struct.unpack('>i', data[at + 20:at + 24])[0]
    smpb = b' 00000000 %08X 00000000 0000000000000000' % start
    return with_tags(hide_edits(data), freeform(b'iTunSMPB', smpb) + many(n))


def edits(data, n, ticks=0):
    """The track's one edit as n edits, each `ticks` of the movie's clock long, in order; by
    default the n share the edit's length, so the track plays as before."""
    at, size = edit_list(data)
    length, start = struct.unpack('>Ii', data[at + 16:at + 24])
    mvhd = find(data, [b'moov', b'mvhd'])[0][0]
    mdhd = find(data, [b'moov', b'trak', b'mdia', b'mdhd'])[0][0]
    movie_scale = struct.unpack('>I', data[mvhd + 20:mvhd + 24])[0]
    media_scale = struct.unpack('>I', data[mdhd + 20:mdhd + 24])[0]
    entries = []
    for i in range(n):
        begin = i * ticks if ticks else i * length // n
        end = (i + 1) * ticks if ticks else (i + 1) * length // n
        entries.append(struct.pack('>IiI', end - begin, start + begin * media_scale // movie_scale, 0x10000))
    return replace(data, at, size, box(b'elst', b'\0\0\0\0' + struct.pack('>I', n) + b''.join(entries)))


def into_entry(data, extra):
    """The file with `extra` added at the end of its audio sample entry, where FFmpeg reads the
    boxes after the entry's own fields."""
    stsd, _ = find(data, [b'moov', b'trak', b'mdia', b'minf', b'stbl', b'stsd'])[0]
    at, size, kind = next(boxes(data, stsd + 16, stsd + struct.unpack('>I', data[stsd:stsd + 4])[0]))
    assert kind == b'mp4a'
    return replace(data, at, size, struct.pack('>I', size + len(extra)) + data[at + 4:at + size] + extra)


def entry_tags(data, n):
    return into_entry(data, tag_box(many(n)))


def entry_edits(data, n, ticks):
    flooded = edits(data, n, ticks)
    at, size = edit_list(flooded)
    return into_entry(hide_edits(data), flooded[at:at + size])


def timing(data, delta):
    out = bytearray(data)
    for at, _ in find(data, [b'moov', b'trak', b'mdia', b'minf', b'stbl', b'stts']):
        struct.pack_into('>I', out, at + 20, delta)
    return bytes(out)


ASF_EXTENDED_CONTENT = bytes.fromhex('40a4d0d207e3d21197f000a0c95ea850')
ASF_FILE_PROPERTIES = bytes.fromhex('a1dcab8c47a9cf118ee400c00c205365')


def asf_tags(data, n):
    header_size = struct.unpack('<Q', data[16:24])[0]
    count = struct.unpack('<I', data[24:28])[0]
    objects = b''
    for first in range(0, n, 65535):
        entries = []
        part = min(65535, n - first)
        for i in range(first, first + part):
            name = ('k%d' % i).encode('utf-16-le') + b'\0\0'
            value = ('v%d' % i).encode('utf-16-le') + b'\0\0'
            entries.append(struct.pack('<H', len(name)) + name + struct.pack('<HH', 0, len(value)) + value)
        body = struct.pack('<H', part) + b''.join(entries)
        objects += ASF_EXTENDED_CONTENT + struct.pack('<Q', 24 + len(body)) + body
        count += 1
    out = bytearray(data[:header_size] + objects + data[header_size:])
    struct.pack_into('<Q', out, 16, header_size + len(objects))
    struct.pack_into('<I', out, 24, count)
    # The demuxer believes the stated duration only while the stated file size is about right.
    properties = out.find(ASF_FILE_PROPERTIES, 30)
    struct.pack_into('<Q', out, properties + 40, len(out))
    return bytes(out)


def main():
    kind, source, dest = sys.argv[1:4]
    count = int(sys.argv[4], 0) if len(sys.argv) > 4 else 0
    extra = int(sys.argv[5], 0) if len(sys.argv) > 5 else 0
    with open(source, 'rb') as f:
        data = f.read()
    makers = {
        'tags': lambda: with_tags(data, many(count)),
        'priming': lambda: priming(data, count),
        'no-edits': lambda: hide_edits(data),
        'edits': lambda: edits(data, count, extra),
        'timing': lambda: timing(data, count),
        'asf-tags': lambda: asf_tags(data, count),
        'entry-tags': lambda: entry_tags(data, count),
        'entry-edits': lambda: entry_edits(data, count, extra),
    }
    result = makers[kind]()
    with open(dest, 'wb') as f:
        f.write(result)


if __name__ == '__main__':
    main()
