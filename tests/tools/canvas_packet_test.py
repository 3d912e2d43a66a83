#!/usr/bin/env python3
"""The binary GPU packets `vorlin-canvas packet` writes, read by the python3
reader of tests/support/vrgp.py.

Usage: canvas_packet_test.py TOOL FIXTURES_DIR.
For every readable widget tree of FIXTURES_DIR (the refused_*.json files are
the tree reader's refusals) the tool writes the tree's full packet, and then
the packet that follows a previous tree's accepted full packet: the tree
itself for every other fixture (a patch that changes nothing), its
neighbour in name order for the rest. Each packet must be read to its last
byte with the right magic and version, agree with the line the tool printed,
and key the same commands as the tree's full packet. One process per fixture
and mode.
"""
import os
import re
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from canvas_batch import CanvasBatch  # noqa: E402
from checks import check, fail, run  # noqa: E402
import vrgp  # noqa: E402

TOOL = None
BATCH = None  # one vorlin-canvas process runs every packet command
FIXTURES = None
LINE = re.compile(r"^packet load=(\d) gen=(\d+) bytes=(\d+) entries=(\d+) upserts=(\d+) evicts=(\d+)$")
PATCH = 3


def packet(tmp, tree, prev=None):
    """The printed numbers and the parsed packet, or None after a failure."""
    out = os.path.join(tmp, "packet.bin")
    args = ["packet"] + (["--prev", os.path.join(FIXTURES, prev)] if prev else [])
    args += [os.path.join(FIXTURES, tree), "800", "600", out]
    r = BATCH.run(args, text=True)
    what = f"{tree}" + (f" after {prev}" if prev else "")
    m = LINE.match(r.stdout.strip())
    if not check(r.returncode == 0 and m, f"{what}: exit {r.returncode}, {r.stdout!r} {r.stderr!r}"):
        return None
    with open(out, "rb") as f:
        data = f.read()
    try:
        p = vrgp.parse(data)
    except vrgp.VrgpError as e:
        fail(f"{what}: the reader refuses the packet: {e}")
        return None
    load, gen, size, entries, upserts, evicts = (int(v) for v in m.groups())
    h = p["header"]
    check(data[:4] == b"VRGP" and h["magic"] == "VRGP" and h["version"] == 5, f"{what}: magic and version {h}")
    check(h["load_action"] == load and h["generation"] == gen, f"{what}: load and generation {h} vs {m.group(0)}")
    check(size == len(data) == p["size"], f"{what}: {size} bytes printed, {len(data)} written")
    if load == PATCH:
        read = (len(p["order"]), len(p["upserts"]), len(p["evicts"]))
    else:
        read = (len(p["commands"]), len(p["commands"]), 0)
    check(read == (entries, upserts, evicts), f"{what}: entries, upserts, evicts {read} read, {m.group(0)}")
    return load, gen, p


def keys_of(p):
    return p["order"] if p["header"]["load_action"] == PATCH else [c["key"] for c in p["commands"]]


def fixtures():
    names = sorted(n for n in os.listdir(FIXTURES) if n.endswith(".json") and not n.startswith("refused_"))
    check(len(names) > 0, "no fixtures")
    kinds = set()
    with tempfile.TemporaryDirectory() as tmp:
        for i, name in enumerate(names):
            full = packet(tmp, name)
            if full is None:
                continue
            load, gen, p = full
            keyed = gen != 0
            check(load == 2 and gen in (0, 1), f"{name}: the first packet is full, generation 1 (0 unkeyed): {load} {gen}")
            check(p["header"]["flags"] & 1 == 1, f"{name}: the full packet announces the surface as its scissor")
            prev = name if i % 2 == 0 else names[(i + 1) % len(names)]
            after = packet(tmp, name, prev)
            if after is None or not keyed:
                continue
            load, gen, q = after
            kinds.add(load)
            if load == PATCH:
                check(gen == 1, f"{name} after {prev}: a patch keeps generation 1, not {gen}")
            else:
                check(gen in (0, 2), f"{name} after {prev}: a full packet after the first is generation 2, not {gen}")
            if gen != 0:
                check(keys_of(q) == keys_of(p), f"{name} after {prev}: the keys differ from the full packet's")
            if prev == name and keys_of(p):
                check(load == PATCH and q["evicts"] == [] and q["upserts"] == [],
                      f"{name} after itself: a patch that changes nothing, not load {load}")
            elif prev == name:
                # Upserting nothing is no fewer than no commands: a full packet.
                check(load == 2 and gen == 2, f"{name} after itself, empty: full, generation 2, not {load} {gen}")
    check(PATCH in kinds and 2 in kinds, f"both patches and full packets follow a previous tree: {sorted(kinds)}")


def main():
    global TOOL, FIXTURES, BATCH
    TOOL, FIXTURES = sys.argv[1], sys.argv[2]
    with CanvasBatch(TOOL) as BATCH:
        return run([fixtures])


if __name__ == "__main__":
    sys.exit(main())
