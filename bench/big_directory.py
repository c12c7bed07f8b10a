#!/usr/bin/env python3
"""Writes a container whose directory holds many empty folders, for measuring
what reading a large directory costs (vqt list and vqt verify).

    bench/big_directory.py VQT OUTPUT.vqt [--records N] [--name-units K]
                           [--password-file FILE]

VQT encrypts one empty folder into a small container (under the password in
FILE, default "bench"); its password record is kept, and its directory is
replaced by N records (default 4,000,000): N/2 empty folders side by side at
the top level, each a FolderBegin and a FolderEnd. The check bytes are
copied: readers never look at them. The folders are named "f0000000",
"f0000001", ...; with 4,000,000 records the directory is 44 MB. With
--name-units K the names are K CJK ideographs instead (distinct while there
are fewer than 20,992^K folders; with K = 1, more folders than that repeat
names, which readers refuse only once the whole folder has been read: the
most memory per directory byte that a directory can cost). `vqt verify`
accepts the result under the same password; no file is extracted from it.
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile

TRAILER = 544
MAGIC = "!QORN_SFX!".encode("utf-16-le")
VERSION = "1.10".encode("utf-16-le")


def seed_container(vqt, password_file, folder):
    """Encrypts an empty folder and returns the container's bytes."""
    source = os.path.join(folder, "x")
    os.mkdir(source)
    subprocess.run([vqt, "encrypt", "--password-file", password_file, source], check=True,
                   stdout=subprocess.DEVNULL)
    with open(source + ".vqt", "rb") as f:
        return f.read()


def data_area(container):
    """The prefix, the password record and the data: all before the directory."""
    count_at = len(container) - TRAILER
    count, = struct.unpack_from("<I", container, count_at)
    if container[count_at + 12:count_at + 32] != MAGIC or count != 2:
        sys.exit("the seed container is not one empty folder")
    # FolderEnd (1 byte), then FolderBegin "x": name (2 bytes), N, kind.
    return container[:count_at - 1 - 7]


def ideographs(number, units):
    """`number` in base 20,992 with the ideographs U+4E00 to U+9FFF as digits."""
    digits = []
    for _ in range(units):
        number, digit = divmod(number, 0x5200)
        digits.append(chr(0x4E00 + digit))
    return "".join(reversed(digits))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("vqt")
    parser.add_argument("output")
    parser.add_argument("--records", type=int, default=4_000_000)
    parser.add_argument("--name-units", type=int)
    parser.add_argument("--password-file")
    args = parser.parse_args()
    if args.records < 2 or args.records % 2:
        sys.exit("--records takes an even number of at least 2")

    with tempfile.TemporaryDirectory() as folder:
        password_file = args.password_file
        if password_file is None:
            password_file = os.path.join(folder, "password")
            with open(password_file, "w") as f:
                f.write("bench\n")
        seed = seed_container(args.vqt, password_file, folder)

    folders = args.records // 2
    # The directory lists the last record first: FolderEnd, then its
    # FolderBegin, for each folder from the last to the first.
    with open(args.output, "wb") as out:
        out.write(data_area(seed))
        piece = bytearray()
        for i in reversed(range(folders)):
            text = "f%07d" % i if args.name_units is None else ideographs(i, args.name_units)
            name = text.encode("utf-16-le")
            piece += b"\x03" + name + struct.pack("<IB", len(name) // 2, 2)
            if len(piece) > 1 << 20:
                out.write(piece)
                piece.clear()
        out.write(piece)
        out.write(struct.pack("<I", args.records) + VERSION + MAGIC)
        out.write(seed[-512:])
    return 0


if __name__ == "__main__":
    sys.exit(main())
