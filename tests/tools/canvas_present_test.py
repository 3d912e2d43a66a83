#!/usr/bin/env python3
"""`vorlin-canvas present` run as a process: a tree, the same tree again and
the tree with one colour changed, presented as three frames of one canvas
view on the headless platform under each host the tool offers. The lines
must name the route, generation and fallbacks each host leads to; the
files must be exactly the frames that sent something, each binary packet
read to its last byte by tests/support/vrgp.py, each JSON packet by
Python's json module and each picture by tests/support/png_read.py, all
written apart from the framework.

Usage: canvas_present_test.py TOOL FIXTURES_DIR.
"""
import json
import math
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from checks import check, run  # noqa: E402
from png_read import read_png  # noqa: E402
import vrgp  # noqa: E402

TOOL = None
FIXTURES = None
LINE = re.compile(r"^frame (\d+) route=(patch|full|json|pixels|none) gen=(\d+) bytes=(\d+) "
                  r"fallback=([a-z_]+) fallbacks=(\d+)$")
W, H = 240, 160
FULL, PATCH = 2, 3

# Flags, then per frame: route, generation, fallback reason, fallbacks.
HOSTS = [
    (["--host", "full"], [("full", 1, "none", 0), ("none", 0, "none", 0), ("patch", 1, "none", 0)]),
    # The refused patch is one fallback; the full packet behind it clears the reason.
    (["--host", "nopatch"], [("full", 1, "none", 0), ("none", 0, "none", 0), ("full", 2, "none", 1)]),
    # A refused binary packet goes on as JSON, which is no fallback.
    (["--host", "nobinary"], [("json", 0, "none", 0), ("none", 0, "none", 0), ("json", 0, "none", 0)]),
    (["--host", "pixels"], [("pixels", 0, "none", 0), ("none", 0, "none", 0), ("pixels", 0, "none", 0)]),
    (["--software", "--scale", "2"], [("pixels", 0, "none", 0), ("none", 0, "none", 0), ("pixels", 0, "none", 0)]),
]


def trees():
    return [os.path.join(FIXTURES, n) for n in ("diff_before.json", "diff_before.json", "diff_after.json")]


def hosts():
    for flags, frames in HOSTS:
        what = " ".join(flags)
        scale = float(flags[flags.index("--scale") + 1]) if "--scale" in flags else 1.0
        with tempfile.TemporaryDirectory() as out:
            r = subprocess.run([TOOL, "present"] + flags + [str(W), str(H), out] + trees(),
                               capture_output=True, text=True, timeout=120)
            lines = r.stdout.splitlines()
            if not check(r.returncode == 0 and len(lines) == len(frames),
                         f"{what}: exit {r.returncode}, {r.stdout!r} {r.stderr!r}"):
                continue
            wanted_files = set()
            pictures = []
            for n, (line, want) in enumerate(zip(lines, frames)):
                m = LINE.match(line)
                if not check(m and int(m.group(1)) == n, f"{what}: line {n}: {line!r}"):
                    continue
                route, gen, size, reason, count = m.group(2), int(m.group(3)), int(m.group(4)), m.group(5), int(m.group(6))
                check((route, gen, reason, count) == want, f"{what}: frame {n}: {line!r}, want {want}")
                if route == "none":
                    check(size == 0, f"{what}: frame {n} sent nothing but counts {size} bytes")
                    continue
                name = f"{n:03d}." + {"pixels": "png", "json": "json"}.get(route, "bin")
                wanted_files.add(name)
                path = os.path.join(out, name)
                if not check(os.path.exists(path), f"{what}: frame {n}: no {name}"):
                    continue
                if route == "pixels":
                    width, height, rows = read_png(path)
                    check((width, height) == (math.ceil(W * scale), math.ceil(H * scale)),
                          f"{what}: frame {n}: a {width}x{height} picture at scale {scale}")
                    check(size == width * height * 4, f"{what}: frame {n}: {size} bytes for {width}x{height}")
                    pictures.append(b"".join(rows))
                    continue
                with open(path, "rb") as f:
                    data = f.read()
                if route == "json":
                    doc = json.loads(data)
                    check((doc["loadAction"], doc["commandCount"], len(data)) ==
                          ("clear" if n == 0 else "load", len(doc["commands"]), size),
                          f"{what}: frame {n}: the JSON packet reads {doc['loadAction']} {doc['commandCount']} "
                          f"{len(doc['commands'])} commands in {len(data)} bytes, the line {line!r}")
                    continue
                p = vrgp.parse(data)
                h = p["header"]
                load = PATCH if route == "patch" else FULL
                check((h["load_action"], h["generation"], p["size"]) == (load, gen, size),
                      f"{what}: frame {n}: the packet reads {h['load_action']} {h['generation']} {p['size']}, "
                      f"the line {line!r}")
                if route == "patch":
                    check(len(p["upserts"]) == 1 and p["evicts"] == [],
                          f"{what}: frame {n}: one colour changed, {len(p['upserts'])} upserts {p['evicts']} evicts")
            check(set(os.listdir(out)) == wanted_files, f"{what}: files {sorted(os.listdir(out))}")
            if len(pictures) == 2:
                check(pictures[0] != pictures[1], f"{what}: the changed colour left the picture as it was")


def refusals():
    with tempfile.TemporaryDirectory() as out:
        tree = trees()[0]
        cases = [
            ([], 2),
            (["240", "160", out], 2),
            (["0", "160", out, tree], 2),
            (["--host", "bogus", "240", "160", out, tree], 2),
            (["--frob", "240", "160", out, tree], 2),
            (["240", "160", out, tree, os.path.join(FIXTURES, "refused_unknown_kind.json")], 1),
            (["240", "160", os.path.join(out, "missing"), tree], 1),
        ]
        for args, code in cases:
            r = subprocess.run([TOOL, "present"] + args, capture_output=True, text=True, timeout=60)
            check(r.returncode == code and r.stdout == "" and r.stderr.startswith("vorlin-canvas: "),
                  f"present {args}: exit {r.returncode}, want {code}; {r.stdout!r} {r.stderr!r}")
            if code == 2:
                check("usage: " in r.stderr, f"present {args}: no usage on standard error")
        check(os.listdir(out) == [], f"a refused run wrote {os.listdir(out)}")


def main():
    global TOOL, FIXTURES
    TOOL, FIXTURES = sys.argv[1], sys.argv[2]
    return run([hosts, refusals])


if __name__ == "__main__":
    sys.exit(main())
