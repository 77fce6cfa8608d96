#!/usr/bin/env python3
"""What the program's resume records claim, for the fault drill.

Usage: chaos_records.py RECORDS_DIR TORRENTS_DIR

One line per metainfo file of TORRENTS_DIR, in name order:
    FILE_NAME SIZE PIECE_LENGTH CLAIMED_BYTES UNFINISHED_BYTES
CLAIMED_BYTES is what the record <info-hash>.resume in RECORDS_DIR says is on
the disk (whole pieces and the blocks of unfinished ones); UNFINISHED_BYTES the
size of the pieces it has only some blocks of (hashing them once they are whole
reads those blocks back). Both 0 without a record or with one that is not whole. The record is read as the program writes it: a
header line, the SHA-256 of the body, the body (bencoded resume data).
"""
import hashlib
import os
import sys

BLOCK = 16 * 1024


def bdecode(data, i=0):
    """The value at data[i:] and the index after it."""
    c = data[i:i + 1]
    if c == b"i":
        j = data.index(b"e", i)
        return int(data[i + 1:j]), j + 1
    if c in (b"l", b"d"):
        i += 1
        items = []
        while data[i:i + 1] != b"e":
            v, i = bdecode(data, i)
            items.append(v)
        if c == b"l":
            return items, i + 1
        return dict(zip(items[::2], items[1::2])), i + 1
    j = data.index(b":", i)
    n = int(data[i:j])
    return data[j + 1:j + 1 + n], j + 1 + n


def info_span(data):
    """The bytes of the metainfo's info dictionary, as they were hashed."""
    i = 1
    while data[i:i + 1] != b"e":
        key, i = bdecode(data, i)
        start = i
        _, i = bdecode(data, i)
        if key == b"info":
            return data[start:i]
    raise ValueError("no info dictionary")


def claimed(record_path, size, piece_length):
    """(claimed bytes, bytes of the unfinished pieces) of one record."""
    try:
        with open(record_path, "rb") as f:
            raw = f.read()
    except OSError:
        return 0, 0
    header_end = raw.find(b"\n")
    if header_end < 0:
        return 0, 0
    digest, body = raw[header_end + 1:header_end + 33], raw[header_end + 33:]
    if hashlib.sha256(body).digest() != digest:
        return 0, 0
    try:
        resume, _ = bdecode(body)
    except (ValueError, IndexError):
        return 0, 0
    pieces = resume.get(b"pieces", b"")
    count = (size + piece_length - 1) // piece_length
    total = unfinished = 0
    for p, flag in enumerate(pieces[:count]):
        if flag & 1:
            total += min(piece_length, size - p * piece_length)
    for entry in resume.get(b"unfinished", []):
        bitmask = entry.get(b"bitmask", b"")
        p = entry.get(b"piece", -1)
        if not 0 <= p < count:
            continue
        piece = min(piece_length, size - p * piece_length)
        blocks = sum(bin(b).count("1") for b in bitmask)
        total += min(blocks * BLOCK, piece)
        unfinished += piece
    return total, unfinished


def main():
    records, torrents = sys.argv[1], sys.argv[2]
    for name in sorted(n for n in os.listdir(torrents) if n.endswith(".torrent")):
        with open(os.path.join(torrents, name), "rb") as f:
            data = f.read()
        span = info_span(data)
        info, _ = bdecode(span)
        ih = hashlib.sha1(span).hexdigest()
        size, piece_length = info[b"length"], info[b"piece length"]
        got, unfinished = claimed(os.path.join(records, ih + ".resume"), size, piece_length)
        print(info[b"name"].decode(), size, piece_length, got, unfinished)


if __name__ == "__main__":
    main()
