#!/usr/bin/env python3
"""defer_table_relocations.py EXECUTABLE: moves the packed relative relocations (DT_RELR) that fall
in .data.rel.ro and .data out of the loader's list and into the program's own table (the section
.kiv_table_relocations, see src/startup/table_relocations.h), which the program applies before its
first constructor. The loader keeps every other relocation (thread-local data, constructor arrays,
the GOT). An executable without the section or without packed relocations is left as it is;
one already processed too. The file is rewritten whole through a temporary file; on a failure the
executable is removed, so the next build links it again instead of keeping a half-made file."""

import os
import struct
import sys

DT_NULL, DT_RELRSZ, DT_RELR = 0, 35, 36
PT_LOAD, PT_DYNAMIC = 1, 2
BITS = 63
HEADER = 5  # the two ranges' bounds and the number of words


def fail(message):
    raise SystemExit(f"defer_table_relocations: {message}")


def decode(words):
    addresses, where = [], 0
    for word in words:
        if word & 1 == 0:
            addresses.append(word)
            where = word + 8
            continue
        bits, slot = word >> 1, where
        while bits:
            if bits & 1:
                addresses.append(slot)
            bits >>= 1
            slot += 8
        where += BITS * 8
    return addresses


def encode(addresses):
    words, i, n = [], 0, len(addresses)
    while i < n:
        base = addresses[i]
        words.append(base)
        where = base + 8
        i += 1
        while True:
            bitmap = 0
            while i < n and addresses[i] - where < BITS * 8 and (addresses[i] - where) % 8 == 0:
                bitmap |= 1 << ((addresses[i] - where) // 8)
                i += 1
            if not bitmap:
                break
            words.append((bitmap << 1) | 1)
            where += BITS * 8
    return words


def main():
    if len(sys.argv) != 2:
        fail("usage: defer_table_relocations.py EXECUTABLE")
    path = sys.argv[1]
    data = bytearray(open(path, "rb").read())
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        fail(f"{path} is not a little-endian 64-bit ELF file")
    phoff, shoff = struct.unpack_from("<QQ", data, 0x20)
    phentsize, phnum, shentsize, shnum, shstrndx = struct.unpack_from("<HHHHH", data, 0x36)

    segments = [struct.unpack_from("<IIQQQQQQ", data, phoff + i * phentsize) for i in range(phnum)]

    def offset_of(address, size):
        for kind, _, offset, vaddr, _, filesz, _, _ in segments:
            if kind == PT_LOAD and vaddr <= address and address + size <= vaddr + filesz:
                return offset + address - vaddr
        fail(f"address {address:#x} is not in the file")

    sections = {}
    names_offset = struct.unpack_from("<IIQQQQIIQQ", data, shoff + shstrndx * shentsize)[4]
    for i in range(shnum):
        header = struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize)
        name_end = data.index(b"\0", names_offset + header[0])
        sections[data[names_offset + header[0]:name_end].decode()] = (i, header)
    if any(name not in sections for name in (".kiv_table_relocations", ".data.rel.ro", ".data")):
        return
    table_offset, table_size = sections[".kiv_table_relocations"][1][4], sections[".kiv_table_relocations"][1][5]
    if any(data[table_offset:table_offset + HEADER * 8]):
        return  # already processed
    ranges = [(sections[name][1][3], sections[name][1][3] + sections[name][1][5]) for name in (".data.rel.ro", ".data")]

    def moved_here(address):
        return any(start <= address < end for start, end in ranges)

    dynamic = next((s for s in segments if s[0] == PT_DYNAMIC), None)
    if not dynamic:
        return
    entries, relr, relr_size, relr_size_at = [], None, None, None
    for at in range(dynamic[2], dynamic[2] + dynamic[5], 16):
        tag, value = struct.unpack_from("<qQ", data, at)
        if tag == DT_NULL:
            break
        if tag == DT_RELR:
            relr = value
        elif tag == DT_RELRSZ:
            relr_size, relr_size_at = value, at
    if relr is None or relr_size is None:
        return
    relr_offset = offset_of(relr, relr_size)
    words = list(struct.unpack_from(f"<{relr_size // 8}Q", data, relr_offset))
    addresses = decode(words)
    moved = [a for a in addresses if moved_here(a)]
    kept = [a for a in addresses if not moved_here(a)]
    kept_words, moved_words = encode(kept), encode(moved)
    if decode(kept_words) != kept or decode(moved_words) != moved:
        fail("packed relocations do not survive a round trip")
    if len(kept_words) > len(words):
        fail("the loader's list grew")
    if (HEADER + len(moved_words)) * 8 > table_size:
        fail(f"{len(moved_words)} packed words do not fit the {table_size}-byte table: make it larger")

    # The loader's list, shorter, in its place (the rest zeroed), and its new size.
    struct.pack_into(f"<{len(words)}Q", data, relr_offset, *(kept_words + [0] * (len(words) - len(kept_words))))
    struct.pack_into("<qQ", data, relr_size_at, DT_RELRSZ, len(kept_words) * 8)
    if ".relr.dyn" in sections:
        index, header = sections[".relr.dyn"]
        struct.pack_into("<Q", data, shoff + index * shentsize + 0x20, len(kept_words) * 8)
    struct.pack_into(f"<5Q{len(moved_words)}Q", data, table_offset, *ranges[0], *ranges[1], len(moved_words), *moved_words)

    temporary = path + ".relocations.tmp"
    with open(temporary, "wb") as out:
        out.write(data)
    os.chmod(temporary, os.stat(path).st_mode & 0o7777)
    os.replace(temporary, path)


if __name__ == "__main__":
    try:
        main()
    except BaseException:
        if len(sys.argv) == 2 and os.path.exists(sys.argv[1]):
            os.remove(sys.argv[1])
        raise
