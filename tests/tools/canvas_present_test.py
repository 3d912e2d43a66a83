#!/usr/bin/env python3
"""`vorlin-canvas present` run as a process: a tree, the same tree again and
the tree with one colour changed, presented as three frames of one canvas
view on the headless platform under each host the tool offers. The lines
must name the route, generation and fallbacks each host leads to; the
files must be exactly the frames that sent something, each binary packet
read to its last byte by tests/support/vrgp.py, each JSON packet by
Python's json module and each picture by tests/support/png_read.py, all
written apart from the framework.

With --surface the same frames reach a GPU surface of the stand-in host:
what it shows equals what the software road sends, a transparent window
premultiplies, the frame trace names each vend's path and the frame events
carry the screen's interval. The PNG files pass pngcheck when it is
installed.

Usage: canvas_present_test.py TOOL FIXTURES_DIR.
"""
import json
import math
import os
import re
import shutil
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
PNGCHECK = shutil.which("pngcheck")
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


EVENT11 = re.compile(r"^event 11 frame=(\d+) width=(\S+) height=(\S+) scale=(\S+) nonblank=([01]) "
                     r"sample=0x([0-9a-f]{8}) occluded=([01]) interval=(\d+)$")
EVENT12 = re.compile(r"^event 12 x=\S+ y=\S+ width=(\S+) height=(\S+) scale=(\S+)$")


def present(args, env=None):
    return subprocess.run([TOOL, "present"] + args, capture_output=True, text=True, timeout=120,
                          env=dict(os.environ, **(env or {})))


def pixels(path):
    return b"".join(read_png(path)[2])


def pngcheck(path):
    if not PNGCHECK:
        return
    c = subprocess.run([PNGCHECK, "-q", path], capture_output=True, text=True)
    check(c.returncode == 0, f"pngcheck {path}: {c.stdout!r}")


def surface_equals_software():
    """The stand-in surface with packets refused shows, frame by frame, the
    pixels the headless platform's pixel road sends for the same trees; the
    canvas texture of an opaque window holds them as sent."""
    with tempfile.TemporaryDirectory() as shown, tempfile.TemporaryDirectory() as sent:
        r = present(["--surface", "--host", "pixels", str(W), str(H), shown] + trees())
        if not check(r.returncode == 0 and r.stderr == "", f"surface: exit {r.returncode}, {r.stderr!r}"):
            return
        frames = [l.split(" ")[2] for l in r.stdout.splitlines() if l.startswith("frame ")]
        check(frames == ["route=pixels", "route=none", "route=pixels"], f"surface: frames {r.stdout!r}")
        events = [EVENT11.match(l) for l in r.stdout.splitlines() if l.startswith("event 11")]
        check(all(events) and len(events) >= 3, f"surface: frame events {r.stdout!r}")
        if all(events):
            check([(float(m.group(2)), float(m.group(3))) for m in events] == [(W, H)] * len(events),
                  f"surface: frame event sizes {r.stdout!r}")
            # The first event asks for the first frame; every later one comes
            # after content and carries its centre pixel.
            check(events[0].group(5) == "0" and all(m.group(5) == "1" for m in events[1:]),
                  f"surface: nonblank {r.stdout!r}")
        resizes = [EVENT12.match(l) for l in r.stdout.splitlines() if l.startswith("event 12")]
        check(resizes and all(m and (float(m.group(1)), float(m.group(2))) == (W, H) for m in resizes),
              f"surface: resize reports {r.stdout!r}")
        r = present(["--host", "pixels", str(W), str(H), sent] + trees())
        check(r.returncode == 0, f"headless: exit {r.returncode}, {r.stderr!r}")
        want = sorted(f"{n:03d}-{kind}.png" for n in range(3) for kind in ("screen", "texture"))
        if not check(sorted(os.listdir(shown)) == want, f"surface files {sorted(os.listdir(shown))}"):
            return
        # The first frame event after content carries the centre pixel of
        # what is shown, packed 0xAARRGGBB.
        rows = read_png(os.path.join(shown, "000-screen.png"))[2]
        red, green, blue, alpha = rows[H // 2][W // 2 * 4:W // 2 * 4 + 4]
        if len(events) > 1 and events[1]:
            check(int(events[1].group(6), 16) == alpha << 24 | red << 16 | green << 8 | blue,
                  f"surface: sample {events[1].group(6)}, the centre {(red, green, blue, alpha)}")
        # Frame 1 sent nothing: the surface kept showing frame 0.
        for n, source in ((0, "000.png"), (1, "000.png"), (2, "002.png")):
            for kind in ("screen", "texture"):
                path = os.path.join(shown, f"{n:03d}-{kind}.png")
                pngcheck(path)
                check(read_png(path)[:2] == (W, H) and pixels(path) == pixels(os.path.join(sent, source)),
                      f"frame {n} {kind}: not the pixels the software road sent")
        check(pixels(os.path.join(shown, "000-screen.png")) != pixels(os.path.join(shown, "002-screen.png")),
              "the changed tree left the screen as it was")


def transparent_window():
    """A half-transparent red source is premultiplied into the texture of a
    transparent window and stored as it came in an opaque one."""
    with tempfile.TemporaryDirectory() as out:
        tree = os.path.join(out, "red.json")
        with open(tree, "w") as f:
            json.dump({"kind": "column", "id": 1, "background": [1, 0, 0, 0.5]}, f)
        for flags, want in (([], (255, 0, 0, 128)), (["--transparent"], (128, 0, 0, 128))):
            with tempfile.TemporaryDirectory() as frames:
                r = present(["--surface", "--host", "pixels", "--clear", "0,0,0,0"] + flags +
                            ["40", "30", frames, tree])
                if not check(r.returncode == 0, f"{flags}: exit {r.returncode}, {r.stderr!r}"):
                    continue
                # The centre pixel the frame event after content carries.
                samples = [m.group(6) for m in map(EVENT11.match, r.stdout.splitlines()) if m]
                red, green, blue, alpha = want
                check(samples[1:2] == [f"{alpha << 24 | red << 16 | green << 8 | blue:08x}"],
                      f"{flags}: samples {samples}")
                for kind in ("texture", "screen"):
                    row = read_png(os.path.join(frames, f"000-{kind}.png"))[2][15]
                    got = set(row[i:i + 4] for i in range(0, len(row), 4))
                    check(got == {bytes(want)}, f"{flags} {kind}: row 15 holds {got}, want {want}")


def frame_trace():
    """The frame trace names each vend's path: a drawable presented, or none
    while the layer withholds them (then nothing is shown)."""
    for flags, path, files in (([], "present", {"000-screen.png", "000-texture.png", "001-screen.png",
                                                   "001-texture.png"}),
                               (["--no-drawables"], "nil-drawable", {"000-texture.png", "001-texture.png"})):
        with tempfile.TemporaryDirectory() as out:
            r = present(["--surface", "--host", "pixels"] + flags + ["64", "48", out] + trees()[1:],
                        {"VORLIN_GPU_FRAME_TRACE": "1"})
            traces = [l for l in r.stderr.splitlines() if l.startswith("vorlin: gpu frame-trace ")]
            check(r.returncode == 0 and traces and
                  all(re.match(rf"^vorlin: gpu frame-trace path={path} frame=\d+ vend_us=\d+$", l) for l in traces),
                  f"{flags}: exit {r.returncode}, trace {r.stderr!r}")
            check(set(os.listdir(out)) == files, f"{flags}: files {sorted(os.listdir(out))}")


def screen_rates():
    """The frame events carry the screen's frame interval: 1e9 / fps, fps
    clamped to 30..120 and 60 for a screen that reports no rate."""
    for fps, interval in ((144, 8333333), (0, 16666666), (24, 33333333)):
        with tempfile.TemporaryDirectory() as out:
            r = present(["--surface", "--fps", str(fps), "32", "32", out] + trees()[:1])
            got = {m.group(8) for m in map(EVENT11.match, r.stdout.splitlines()) if m}
            check(r.returncode == 0 and got == {str(interval)}, f"--fps {fps}: {r.stdout!r} {r.stderr!r}")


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
            (["--transparent", "240", "160", out, tree], 2),
            (["--surface", "--fps", "many", "240", "160", out, tree], 2),
            (["--surface", "240", "160", os.path.join(out, "missing"), tree], 1),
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
    return run([hosts, surface_equals_software, transparent_window, frame_trace, screen_rates, refusals])


if __name__ == "__main__":
    sys.exit(main())
