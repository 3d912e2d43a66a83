#!/usr/bin/env python3
"""The dictation app's window as the stand-in host's GPU surface draws it
from the app's packets, held against the screenshot the app's input road
takes and against the software renderer's pixels of the same screen.

The window is the app's one declared window, "main", whose canvas view is
"console-canvas" (the voice pill comes and goes with a dictation and keeps
changing while it shows). wrenly-zudor runs twice on a first start (the
onboarding screen), each time against the stand-in service on loopback
(tests/service/service.py), with an input road (VORLIN_STANDIN_INPUT) that
waits for the screen to settle, takes a `screenshot` and quits:

- with packets (the default): the screen the stand-in writes
  (VORLIN_STANDIN_SCREEN_DIR, `<window id>-console-canvas.png`, the drawable
  shown last) equals the screenshot byte for byte, both being the surface's
  own drawing; every frame went as a packet the surface took.
- with `VORLIN_STANDIN_PACKETS=pixels`: the runtime presents the software
  renderer's pixels instead. The first run's screen is held against them by
  the rules of tools/canvas_surface_compare_test.py, over the commands the
  surface last drew (the last full packet of the present dump with the
  patches after it applied): opaque interiors byte for byte, edges between
  backdrop and shape, text ink boxes within their tolerance; where no
  command reaches, both show the window's clear colour, one opaque colour.

Usage: dictation_window_test.py WRENLY_ZUDOR VORLIN_CANVAS.
"""
import glob
import importlib.util
import json
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from checks import check, run  # noqa: E402
from png_read import read_png  # noqa: E402

# The compare rules: its commands' reach, interiors and tolerances.
_spec = importlib.util.spec_from_file_location("surface_compare",
                                               os.path.join(HERE, "..", "tools", "canvas_surface_compare_test.py"))
rules = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(rules)

ZUDOR = CANVAS = WORK = None
SERVICE = None
WINDOW = (620, 520)  # the main window's points
LABEL = "console-canvas"
# Long enough for the account check at start to reach the screen.
INPUT = "sleep 2000\nscreenshot {shot}\nquit\n"


class Service:
    """The stand-in service on a loopback port, for as long as the test runs."""

    def __init__(self, folder):
        os.makedirs(folder)
        self.folder = folder
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "..", "service", "service.py"), "--dir", folder],
            stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        self.port = ""
        while not self.port.isdigit() and time.monotonic() < deadline and self.process.poll() is None:
            time.sleep(0.02)
            try:
                with open(os.path.join(folder, "port")) as f:
                    self.port = f.read().strip()
            except FileNotFoundError:
                pass

    def url(self):
        return f"https://127.0.0.1:{self.port}"

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


def run_app(name, extra):
    """One first start of the app in a home of its own; its folder holds
    shot.png, the screen and frames folders and the record."""
    folder = os.path.join(WORK, name)
    home = os.path.join(folder, "home")
    for sub in (home, os.path.join(folder, "screen"), os.path.join(folder, "frames")):
        os.makedirs(sub)
    with open(os.path.join(folder, "script.txt"), "w") as f:
        f.write("accessibility trusted\nmicrophone granted\n")
    with open(os.path.join(folder, "input.txt"), "w") as f:
        f.write(INPUT.format(shot=os.path.join(folder, "shot.png")))
    # Nothing of this environment but what is named here: the service is
    # the stand-in one on loopback, never the app's built-in address.
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
           "WRENLY_SERVICE_URL": SERVICE.url(), "CURL_CA_BUNDLE": os.path.join(SERVICE.folder, "cert.pem"),
           "WRENLY_STANDIN_SCRIPT": os.path.join(folder, "script.txt"),
           "WRENLY_STANDIN_RECORD": os.path.join(folder, "record.jsonl"),
           "VORLIN_STANDIN_INPUT": os.path.join(folder, "input.txt"),
           "VORLIN_STANDIN_SCREEN_DIR": os.path.join(folder, "screen"),
           "VORLIN_STANDIN_PRESENT_DIR": os.path.join(folder, "frames")}
    env.update({k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS")})
    env.update(extra)
    assert re.fullmatch(r"https://127\.0\.0\.1:\d+", env["WRENLY_SERVICE_URL"]), env["WRENLY_SERVICE_URL"]
    r = subprocess.run([ZUDOR], env=env, capture_output=True, text=True, timeout=120)
    check(r.returncode == 0, f"{name}: exit {r.returncode}: {r.stderr[-2000:]}")
    check("input line" not in r.stderr and "bad input" not in r.stderr, f"{name}: {r.stderr[-2000:]}")
    return folder


def decode(path):
    r = subprocess.run([CANVAS, "packet-decode", path], capture_output=True, text=True)
    if not check(r.returncode == 0, f"{path}: {r.stdout}{r.stderr}"):
        return None
    return json.loads(r.stdout.splitlines()[-1])


def drawn_commands(frames):
    """The commands the surface last drew: the last full packet the present
    dump holds, with every patch after it applied."""
    files = sorted(glob.glob(os.path.join(frames, LABEL + "-*.vrgp")),
                   key=lambda f: int(f.rsplit("-", 1)[1].split(".")[0]))
    packets = [decode(f) for f in files]
    full = max((i for i, p in enumerate(packets) if p and p["loadAction"] != "patch"), default=None)
    if not check(full is not None, f"no full packet among {files}"):
        return None
    table = dict(zip(packets[full]["commandKeys"], packets[full]["commands"]))
    order = packets[full]["commandKeys"]
    for p in packets[full + 1:]:
        for key in p["patchEvicts"]:
            table.pop(key, None)
        for u in p["patchUpserts"]:
            table[u["key"]] = u["command"]
        order = p["patchOrder"]
    commands = [dict(table[k]) for k in order]
    # The decoder leaves out what a command does not carry; the rules read
    # every member.
    for c in commands:
        for k in ("clip", "paint", "shape", "text", "effect", "image"):
            c.setdefault(k, None)
        c.setdefault("transform", [1, 0, 0, 1, 0, 0])
    return commands


class WindowFrame(rules.Frame):
    """The compare rules' frame over an opaque window: its background is the
    window's clear colour, not transparent."""

    def check_background(self):
        colours = {}
        for y in range(self.h):
            reached = rules.union(s for c in self.cmds if c.reach.span(y) for s in c.touch_spans(y))
            for a, b in rules.subtract([(0, self.w)], reached):
                rules.SEEN["background"] += b - a
                s, r = self.sur.rows[y][a * 4:b * 4], self.ref.rows[y][a * 4:b * 4]
                if s != r:
                    x = a + next(k for k in range(b - a) if s[k * 4:k * 4 + 4] != r[k * 4:k * 4 + 4])
                    self.note("background", (x, y, tuple(self.sur.rows[y][x * 4:x * 4 + 4]),
                                             tuple(self.ref.rows[y][x * 4:x * 4 + 4])))
                for x in range(a, b):
                    colours[bytes(s[(x - a) * 4:(x - a) * 4 + 4])] = (x, y)
        if check(len(colours) == 1 and next(iter(colours))[3] == 255,
                 f"{self.what}: the background is not one opaque colour: {list(colours.items())[:4]}"):
            # The backdrop of the commands drawn first.
            rules.CLEAR = tuple(next(iter(colours)))


def the_window():
    packets = run_app("packets", {})
    pixels = run_app("pixels", {"VORLIN_STANDIN_PACKETS": "pixels"})
    shot = os.path.join(packets, "shot.png")
    screens = glob.glob(os.path.join(packets, "screen", "*-" + LABEL + ".png"))
    if not check(len(screens) == 1 and os.path.exists(shot), f"screens {screens}, screenshot {os.path.exists(shot)}"):
        return

    # Every frame went to the surface as a packet it took.
    with open(os.path.join(packets, "record.jsonl")) as f:
        answers = [json.loads(line)["answer"] for line in f
                   if line.startswith('{"event":"packet",') and f'"label":"{LABEL}"' in line]
    check(answers and set(answers) == {1}, f"packet answers {answers}")

    # The screen shows what the surface drew, as the screenshot took it.
    screen, taken = read_png(screens[0]), read_png(shot)
    check(screen[:2] == taken[:2] == WINDOW, f"sizes {screen[:2]} and {taken[:2]}")
    check(screen == taken, f"{screens[0]} differs from the screenshot")

    # Against the software renderer's pixels of the same screen.
    commands = drawn_commands(os.path.join(packets, "frames"))
    if commands is None:
        return
    texts = [c["text"]["text"] for c in commands if c["text"]]
    check("Ready to dictate" in texts, f"the screen had not settled: {texts}")
    surface, software = rules.Picture(screens[0]), rules.Picture(os.path.join(pixels, "shot.png"))
    if not check((surface.w, surface.h) == (software.w, software.h), "the two runs' sizes differ"):
        return
    scale = surface.w / WINDOW[0]
    whole = rules.Box(0, 0, surface.w, surface.h)
    cmds = [rules.Command(i, c, scale, whole, whole, {}) for i, c in enumerate(commands)]
    WindowFrame(cmds, surface, software, scale, "the main window", {}).check()
    print("compared: " + ", ".join(f"{k} {v}" for k, v in rules.SEEN.items()))
    for key in ("interior", "edge", "text", "background"):
        check(rules.SEEN[key] > 0, f"nothing compared for {key}")


def main():
    global ZUDOR, CANVAS, WORK, SERVICE
    ZUDOR, CANVAS = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as d:
        WORK = d
        SERVICE = Service(os.path.join(d, "service"))
        try:
            if not check(SERVICE.port.isdigit(), "the stand-in service did not start"):
                return run([])
            return run([the_window])
        finally:
            SERVICE.stop()


if __name__ == "__main__":
    sys.exit(main())
