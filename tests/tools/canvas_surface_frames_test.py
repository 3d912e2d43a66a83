#!/usr/bin/env python3
"""Whole frames the stand-in surface draws from packets, against the
software renderer: every readable widget fixture (not the refused_* ones),
at scales 1 and 2, is presented by `vorlin-canvas present --surface` as the
tree, its first text changed, its root's last child dropped and the tree
again (the variants of canvas_surface_packets_test.py), so that the first
frame is a full packet and the others are patches the surface applies to
its retained commands. Each frame's canvas texture (premultiplied, as the
surface stores it) is held against `vorlin-canvas render` of that frame's
tree under the rules of canvas_surface_compare_test.py, with the commands of
the tree's own full JSON packet (`vorlin-canvas packet --json`) naming what
each pixel should be: interiors of opaque shapes byte for byte, edges
between shape and backdrop, text ink boxes within a tolerance, untouched
background clear. A texture already checked for the same tree (the last
frame, back at the first tree, when it equals the first) is not checked
twice.

All commands go through `vorlin-canvas batch`, a few threads at a time: one
present per fixture and scale, one packet and one render per distinct tree.

Usage: canvas_surface_frames_test.py TOOL FIXTURES_DIR.
"""
import concurrent.futures
import hashlib
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import canvas_surface_compare_test as rules  # noqa: E402
from canvas_batch import CanvasBatch  # noqa: E402
from canvas_surface_packets_test import FRAME, variants  # noqa: E402
from checks import check, run  # noqa: E402

TOOL = None
FIXTURES = None
WORK = None
W, H = rules.TREE_SIZE
# What each frame of a run is, by the index of its tree in the run.
KINDS = ("full", "text changed", "child dropped", "back again")
RESULTS = {"frames": 0, "patched": 0, "rule checks": 0, "equal to the full frame": 0}


class Job:
    """One fixture at one scale: the present run's textures and, per tree,
    its packet and the renderer's picture."""

    def __init__(self, path, scale):
        self.path, self.scale = path, scale
        self.what = f"{os.path.basename(path)} at scale {scale}"
        self.folder = os.path.join(WORK, f"{os.path.basename(path)}-{scale}")
        self.trees, self.frames, self.problems = [], [], []
        self.packets, self.references = {}, {}

    def draw(self):
        os.makedirs(self.folder)
        texted, dropped = variants(self.path, self.folder)
        self.trees = [self.path, texted, dropped, self.path]
        out = os.path.join(self.folder, "present")
        os.mkdir(out)
        scale = ["--scale", str(self.scale)]
        r = rules.BATCH.run(["present", "--surface", "--clear", "0,0,0,0"] + scale + [W, H, out] + self.trees,
                            text=True)
        self.frames = [FRAME.match(line) for line in r.stdout.splitlines() if line.startswith("frame ")]
        if r.returncode != 0 or len(self.frames) != len(self.trees) or not all(self.frames):
            self.problems.append(f"present exit {r.returncode}: {r.stdout!r} {r.stderr!r}")
            return self
        self.textures = [os.path.join(out, f"{n:03d}-texture.png") for n in range(len(self.trees))]
        for n, tree in enumerate(self.trees[:3]):
            self.packets[tree] = rules.packet_of(tree, False, self.scale, (W, H),
                                                 os.path.join(self.folder, f"packet-{n}.json"))
            self.references[tree] = os.path.join(self.folder, f"reference-{n}.png")
            r = rules.BATCH.run(["render", "--clear", "0,0,0,0"] + scale + [tree, W, H, self.references[tree]],
                                text=True)
            if r.returncode != 0:
                self.problems.append(f"render of {KINDS[n]} exit {r.returncode}: {r.stderr}")
        return self

    def check(self):
        for problem in self.problems:
            check(False, f"{self.what}: {problem}")
        if self.problems:
            return
        routes = [m.group(2) for m in self.frames]
        # A frame whose binary packet cannot be written goes as JSON; an
        # unchanged tree sends nothing.
        check(routes[0] in ("full", "json") and all(r in ("full", "patch", "json", "none") for r in routes[1:]),
              f"{self.what}: routes {routes}")
        RESULTS["patched"] += routes.count("patch")
        checked = {}
        for n, (tree, texture) in enumerate(zip(self.trees, self.textures)):
            RESULTS["frames"] += 1
            with open(texture, "rb") as f:
                key = hashlib.sha256(open(tree, "rb").read() + f.read()).digest()
            if key in checked:
                if n == len(self.trees) - 1 and checked[key] == 0:
                    RESULTS["equal to the full frame"] += 1
                continue
            checked[key] = n
            packet = self.packets[tree]
            # A tree without a JSON packet (numbers JSON cannot hold) has no
            # commands to say what its pixels should be.
            if packet is None:
                continue
            RESULTS["rule checks"] += 1
            rules.compare(packet, rules.Picture(texture, premultiplied=True), rules.Picture(self.references[tree]),
                          (W, H), self.scale, f"{self.what}, frame {n} ({KINDS[n]}, {routes[n]})", {})


def whole_frames():
    names = sorted(n for n in os.listdir(FIXTURES) if n.endswith(".json") and not n.startswith("refused_"))
    jobs = [Job(os.path.join(FIXTURES, name), scale) for name in names for scale in rules.SCALES]
    for key in rules.SEEN:
        rules.SEEN[key] = 0
    # The commands run a few at a time; the pictures are compared in order.
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for job in pool.map(Job.draw, jobs):
            job.check()
    print("frames: " + ", ".join(f"{k} {v}" for k, v in RESULTS.items()))
    print("compared: " + ", ".join(f"{k} {v}" for k, v in rules.SEEN.items()))
    check(RESULTS["patched"] >= len(jobs), f"only {RESULTS['patched']} patches over {len(jobs)} runs")
    for key, n in rules.SEEN.items():
        check(n > 0 or key in ("text hidden", "image"), f"nothing compared for {key}")


def main():
    global TOOL, FIXTURES, WORK
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    TOOL, FIXTURES = sys.argv[1], sys.argv[2]
    # The host takes every packet form, whatever the caller's switch says.
    os.environ.pop("VORLIN_STANDIN_PACKETS", None)
    with tempfile.TemporaryDirectory() as d, CanvasBatch(TOOL) as batch:
        WORK, rules.BATCH = d, batch
        return run([whole_frames])


if __name__ == "__main__":
    sys.exit(main())
