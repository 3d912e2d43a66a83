#!/usr/bin/env python3
"""The icon's image-data writer against good and bad PNG files.

Usage: app_icon_data_test.py TOOL COMMITTED_PNG. The committed icon gives a
source holding exactly its IDAT data; every other kind of file is refused
with a line naming what is wrong, and nothing is written.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def png(width=1024, height=1024, depth=8, ctype=6, methods=(0, 0, 0), idats=(b"x",), between=None, end=True,
        bad_crc=False):
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, ctype, *methods))
    for i, data in enumerate(idats):
        out += chunk(b"IDAT", data)
        if between is not None and i == 0:
            out += chunk(between, b"")
    if bad_crc:
        out = out[:-1] + bytes([out[-1] ^ 1])
    if end:
        out += chunk(b"IEND", b"")
    return out


def run(tool, data, workdir):
    path = os.path.join(workdir, "in.png")
    out = os.path.join(workdir, "out.cpp")
    if os.path.exists(out):
        os.remove(out)
    with open(path, "wb") as f:
        f.write(data)
    r = subprocess.run([tool, path, "icon.png", out], capture_output=True, text=True)
    return r.returncode, r.stderr, out


def main():
    tool, committed = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as d:
        data = open(committed, "rb").read()
        code, err, out = run(tool, data, d)
        if code != 0:
            failures.append("the committed icon was refused: " + err)
        else:
            source = open(out).read()
            # The IDAT data, found independently.
            pos, idat = 8, b""
            while pos < len(data):
                n, kind = struct.unpack(">I4s", data[pos:pos + 8])
                if kind == b"IDAT":
                    idat += data[pos + 8:pos + 8 + n]
                pos += 12 + n
            body = source[source.index("= {") + 3:source.index("};")]
            values = bytes(int(v) for v in body.replace("\n", "").split(",") if v.strip())
            if values != idat:
                failures.append("the written bytes are not the IDAT data")
            if "kImageData[%d]" % len(idat) not in source or "/" in source.split("(")[1].split(")")[0]:
                failures.append("the source does not name the data as expected")
        split = png(idats=(b"ab", b"cd"))
        code, err, out = run(tool, split, d)
        if code != 0 or "97,98,99,100" not in open(out).read():
            failures.append("split IDAT chunks are not joined: " + err)
        cases = {
            "not a PNG": (b"GIF89a" + b"\0" * 40, "no PNG signature"),
            "width 512": (png(width=512), "not 1024 x 1024"),
            "height 1023": (png(height=1023), "not 1024 x 1024"),
            "depth 16": (png(depth=16), "8-bit RGBA"),
            "colour type 2": (png(ctype=2), "8-bit RGBA"),
            "interlaced": (png(methods=(0, 0, 1)), "methods 0/0/0"),
            "filter method 1": (png(methods=(0, 1, 0)), "methods 0/0/0"),
            "bad CRC": (png(bad_crc=True), "bad CRC"),
            "no IEND": (png(end=False), "no IEND"),
            "no image data": (png(idats=()), "no image data"),
            "IDAT runs apart": (png(idats=(b"a", b"b"), between=b"tEXt"), "not in one run"),
            "cut short": (png()[:-20], "past the end"),
        }
        for name, (bad, reason) in cases.items():
            code, err, out = run(tool, bad, d)
            if code == 0 or reason not in err or os.path.exists(out):
                failures.append("%s: exit %d, %r" % (name, code, err))
    # --help: the usage on standard output, naming the three arguments, exit 0.
    r = subprocess.run([tool, "--help"], capture_output=True, text=True)
    if r.returncode != 0 or not all(word in r.stdout for word in ("PNG", "NAME", "OUT")):
        failures.append("--help: exit %d, %r" % (r.returncode, r.stdout))
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
