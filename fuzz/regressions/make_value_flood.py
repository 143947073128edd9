#!/usr/bin/env python3
"""Writes the value-flood input of the compressed-block fuzz targets.

The block is a binary-form array of one-byte values that inflates to just
under the decompression ceiling (128 MiB): a few hundred kilobytes at most
that would become over a hundred million heap objects if nothing stopped the
parse. The readers must refuse it cleanly within the fuzz memory limit.

Its first byte tells the targets to take the rest as it came, so the zlib
stream is used as written here. It lives among the inputs that are run but not
mutated: each of its variants would inflate most of the 128 MiB again, which
slows the fuzzing of everything else a hundredfold.

    python3 fuzz/regressions/make_value_flood.py \
        fuzz/regressions/sd_zip_fuzz/value_flood fuzz/regressions/mesh_lod_fuzz/value_flood
"""
import struct
import sys
import zlib

CEILING = 128 << 20


def main():
    count = CEILING - 16
    packer = zlib.compressobj(9)
    out = [b"\x00", packer.compress(b"[" + struct.pack(">I", count))]
    fill = b"1" * (1 << 20)
    left = count
    while left:
        piece = min(left, len(fill))
        out.append(packer.compress(fill[:piece]))
        left -= piece
    out.append(packer.compress(b"]"))
    out.append(packer.flush())
    for path in sys.argv[1:]:
        with open(path, "wb") as f:
            f.write(b"".join(out))


if __name__ == "__main__":
    main()
