#!/usr/bin/env python3
"""Fills a FAT32 image made by mkfs.fat with the benchmark tree: /files/folder
NNN/ with 1,000 small files each (100,000 in all, long names) and /big/ with
16 files of 64 MiB. mtools needs hours for 100,000 files, so the entries are
written here directly; fls checks the result in fat_bench.sh."""
import os
import struct
import sys

path = sys.argv[1]
f = open(path, "r+b")
boot = f.read(512)
bps, spc, reserved, nfats = struct.unpack_from("<HBHB", boot, 11)
spf = struct.unpack_from("<I", boot, 36)[0]
root_cluster = struct.unpack_from("<I", boot, 44)[0]
cs = bps * spc
fat_at = reserved * bps
data_at = (reserved + nfats * spf) * bps
f.seek(fat_at)
fat = bytearray(f.read(spf * bps))
next_free = root_cluster + 1


def offset(c):
    return data_at + (c - 2) * cs


def alloc(n):
    global next_free
    first = next_free
    for c in range(first, first + n):
        struct.pack_into("<I", fat, 4 * c, c + 1 if c + 1 < first + n else 0x0FFFFFFF)
    next_free += n
    return first


def checksum(name11):
    s = 0
    for b in name11:
        s = (((s & 1) << 7) + (s >> 1) + b) & 0xFF
    return s


def entries(name, short, attr, cluster, size):
    """Long-name entries (last part first) and the short entry."""
    units = list(name.encode("utf-16-le"))
    units = [units[i] | (units[i + 1] << 8) for i in range(0, len(units), 2)]
    parts = (len(units) + 12) // 13
    padded = units + [0] + [0xFFFF] * (parts * 13 - len(units) - 1) if len(units) % 13 else units
    out = b""
    s = checksum(short)
    for k in range(parts, 0, -1):
        p = padded[(k - 1) * 13:k * 13]
        e = bytearray(32)
        e[0] = k | (0x40 if k == parts else 0)
        struct.pack_into("<5H", e, 1, *p[0:5])
        e[11], e[13] = 0x0F, s
        struct.pack_into("<6H", e, 14, *p[5:11])
        struct.pack_into("<2H", e, 28, *p[11:13])
        out += bytes(e)
    return out + short_entry(short, attr, cluster, size)


def short_entry(short, attr, cluster, size):
    e = bytearray(32)
    e[0:11] = short
    e[11] = attr
    date, time = ((2022 - 1980) << 9) | (6 << 5) | 15, (12 << 11) | (34 << 5) | 28
    struct.pack_into("<HHHHHHHI", e, 14, time, date, date, cluster >> 16, time, date, cluster & 0xFFFF, size)
    return bytes(e)


def write_dir(cluster, parent, body):
    raw = short_entry(b".          ", 0x10, cluster, 0) + short_entry(b"..         ", 0x10, parent, 0) + body
    f.seek(offset(cluster))
    f.write(raw)


def dir_clusters(nbytes):
    return (nbytes + 64 + cs - 1) // cs


# Sizes first: every folder's entries, so that its clusters can be reserved.
folders = []
serial = 0
for d in range(100):
    files = []
    for i in range(1000):
        size = 1 + (i % 200)
        files.append(("file number %05d of the benchmark.txt" % serial, b"F%07d" % serial + b"TXT", size, i))
        serial += 1
    folders.append(("folder %03d" % d, b"FOLDER%02d" % (d % 100) + b"%03d" % d, files))

files_cluster = alloc(dir_clusters(100 * 32 * 3))
big_cluster = alloc(1)
files_body = b""
for name, short, files in folders:
    body_len = len(files) * 32 * 4
    c = alloc(dir_clusters(body_len))
    files_body += entries(name, short[:11].ljust(11), 0x10, c, 0)
    body = b""
    for fname, fshort, size, i in files:
        fc = alloc(1)
        f.seek(offset(fc))
        f.write(bytes([65 + i % 26]) * size)
        body += entries(fname, fshort, 0x20, fc, size)
    write_dir(c, files_cluster, body)
write_dir(files_cluster, 0, files_body)

chunk = os.urandom(1 << 20)
big_body = b""
for n in range(16):
    size = 64 << 20
    c = alloc(size // cs)
    f.seek(offset(c))
    for k in range(64):
        f.write(chunk[k:] + chunk[:k])
    big_body += entries("big file %02d.bin" % n, b"BIGFIL%02dBIN" % n, 0x20, c, size)
write_dir(big_cluster, 0, big_body)

root = short_entry(b"BENCH      ", 0x08, 0, 0) + entries("files", b"FILES      ", 0x10, files_cluster, 0) + \
    entries("big", b"BIG        ", 0x10, big_cluster, 0)
f.seek(offset(root_cluster))
f.write(root + bytes(cs - len(root)))
for k in range(nfats):
    f.seek(fat_at + k * spf * bps)
    f.write(fat)
f.seek(bps + 488)
f.write(struct.pack("<II", 0xFFFFFFFF, 0xFFFFFFFF))  # free count and hint unknown
f.close()
