#!/usr/bin/env python3
"""The dictation app's windows as the stand-in host's GPU surfaces draw
them from the app's packets, held against the screenshots the app's input
road takes and against the software renderer's pixels of the same screens.

The windows are the app's main window ("main", canvas "console-canvas", the
onboarding screen on a first start) and the voice pill a dictation opens
("voice-pill", canvas "pill-canvas", transparent). wrenly-zudor runs a whole
dictation twice on a first start, each time against the stand-in service on
loopback (tests/service/service.py): the session script waits for the
device's registration (the credential store's file), holds the key over a
WAV, waits for the paste and for the pill to close, and quits; meanwhile the
input road (VORLIN_STANDIN_INPUT) takes a `screenshot` of both canvases
every 100 ms, so the last one of each shows the window as it ended (the pill
rests on "Inserted" for a while before it closes).

- With packets (the default), the screen the stand-in writes for each window
  (VORLIN_STANDIN_SCREEN_DIR, `<window id>-<canvas>.png`, the drawable shown
  last) equals its last screenshot byte for byte: both are the surface's own
  drawing. Every frame went as a packet the surface took.
- With `VORLIN_STANDIN_PACKETS=pixels` the runtime presents the software
  renderer's pixels instead. Each screen of the first run is held against
  the second run's last screenshot by the rules of
  tools/canvas_surface_compare_test.py, over the commands the surface last
  drew (the last full packet of the present dump with the patches after it
  applied): opaque interiors byte for byte, edges between backdrop and
  shape, text ink boxes within their tolerance; where no command reaches,
  both show one colour, the window's clear colour.

Usage: dictation_window_test.py WRENLY_ZUDOR VORLIN_CANVAS.
"""
import glob
import json
import math
import os
import re
import subprocess
import sys
import tempfile
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
# The compare rules: the commands' reach, interiors and tolerances.
import canvas_surface_compare_test as rules  # noqa: E402
from checks import check, run  # noqa: E402
from png_read import read_png  # noqa: E402

ZUDOR = CANVAS = WORK = SERVICE = None
# Each window: its canvas's label, its size in points and a text it ends on.
WINDOWS = (("console-canvas", (620, 520), "Ready to dictate"), ("pill-canvas", (264, 46), "Inserted"))
# Screenshots for a minute at most: the session script's quit ends the run.
SHOTS = 600


def write_tone(path, seconds):
    """A 16 kHz mono 16-bit WAV of a 440 Hz tone, the microphone's input."""
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(16000)
        w.writeframes(b"".join(int(8000 * math.sin(2 * math.pi * 440 * i / 16000)).to_bytes(2, "little", signed=True)
                               for i in range(16000 * seconds)))


class Service:
    """The stand-in service on a loopback port, for as long as the test runs."""

    def __init__(self, folder):
        os.makedirs(folder)
        self.folder = folder
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "..", "service", "service.py"), "--dir", folder, "--text", "Hello"],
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
    """One first start of the app with a dictation, in a home of its own; its
    folder holds the screenshots (shots/), the screens, the present dump
    (frames/) and the record."""
    folder = os.path.join(WORK, name)
    home = os.path.join(folder, "home")
    for sub in ("home", "screen", "frames", "shots"):
        os.makedirs(os.path.join(folder, sub))
    write_tone(os.path.join(folder, "voice.wav"), 3)
    with open(os.path.join(folder, "script.txt"), "w") as f:
        f.write("accessibility trusted\nmicrophone granted\n"
                f"mic {folder}/voice.wav\nclipboard old\nwait bound\n"
                f"wait file {home}/Library/Keychains/standin-keychain\n"
                "key down RightAlt\nwait audio 1200\nkey up RightAlt\nwait paste\nwait closed\nsleep 500\nquit\n")
    with open(os.path.join(folder, "input.txt"), "w") as f:
        for i in range(SHOTS):
            f.write(f"@pill-canvas screenshot {folder}/shots/pill-canvas-{i:03d}.png\n"
                    f"screenshot {folder}/shots/console-canvas-{i:03d}.png\nsleep 100\n")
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
    # The pill's screenshots before its first frame and after it closed are
    # not taken (the input road says so); the session script's steps all are.
    check("wrenly-standin:" not in r.stderr and "bad input" not in r.stderr, f"{name}: {r.stderr[-2000:]}")
    check('{"session":"inserted"' in r.stdout, f"{name}: no dictation: {r.stdout}")
    return folder


def last_shot(folder, label):
    shots = sorted(glob.glob(os.path.join(folder, "shots", label + "-*.png")))
    return shots[-1] if shots else None


def decode(path):
    r = subprocess.run([CANVAS, "packet-decode", path], capture_output=True, text=True)
    if not check(r.returncode == 0, f"{path}: {r.stdout}{r.stderr}"):
        return None
    return json.loads(r.stdout.splitlines()[-1])


def drawn_commands(frames, label):
    """The commands the surface last drew: the last full packet the present
    dump holds, with every patch after it applied."""
    files = sorted(glob.glob(os.path.join(frames, label + "-*.vrgp")),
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
    """The compare rules' frame over a window: where no command reaches, it
    shows the window's clear colour (transparent for the pill), one colour
    in both pictures."""

    def check_background(self):
        colours = set()
        for y in range(self.h):
            reached = rules.union(s for c in self.cmds if c.reach.span(y) for s in c.touch_spans(y))
            for a, b in rules.subtract([(0, self.w)], reached):
                rules.SEEN["background"] += b - a
                s, r = self.sur.rows[y][a * 4:b * 4], self.ref.rows[y][a * 4:b * 4]
                if s != r:
                    x = a + next(k for k in range(b - a) if s[k * 4:k * 4 + 4] != r[k * 4:k * 4 + 4])
                    self.note("background", (x, y, tuple(self.sur.rows[y][x * 4:x * 4 + 4]),
                                             tuple(self.ref.rows[y][x * 4:x * 4 + 4])))
                colours.update(bytes(s[k:k + 4]) for k in range(0, len(s), 4))
        rules.CLEAR = (0, 0, 0, 0)
        if check(len(colours) <= 1, f"{self.what}: the background is not one colour: {sorted(colours)[:4]}"):
            # The backdrop of the commands drawn first.
            rules.CLEAR = tuple(next(iter(colours), rules.CLEAR))


def one_window(packets, pixels, label, size, text):
    what = f"{label}: "
    shot = last_shot(packets, label)
    screens = glob.glob(os.path.join(packets, "screen", "*-" + label + ".png"))
    if not check(len(screens) == 1 and shot, f"{what}screens {screens}, last screenshot {shot}"):
        return

    # Every frame went to the surface as a packet it took.
    with open(os.path.join(packets, "record.jsonl")) as f:
        answers = [json.loads(line)["answer"] for line in f
                   if line.startswith('{"event":"packet",') and f'"label":"{label}"' in line]
    check(answers and set(answers) == {1}, f"{what}packet answers {answers}")

    # The screen shows what the surface drew, as the screenshot took it.
    screen, taken = read_png(screens[0]), read_png(shot)
    check(screen[:2] == taken[:2] == size, f"{what}sizes {screen[:2]} and {taken[:2]}")
    check(screen == taken, f"{what}{screens[0]} differs from {shot}")

    # Against the software renderer's pixels of the same window.
    commands = drawn_commands(os.path.join(packets, "frames"), label)
    reference = last_shot(pixels, label)
    if commands is None or not check(reference, f"{what}no screenshot with pixels"):
        return
    texts = [c["text"]["text"] for c in commands if c["text"]]
    check(text in texts, f"{what}the window had not settled: {texts}")
    surface, software = rules.Picture(screens[0]), rules.Picture(reference)
    if not check((surface.w, surface.h) == (software.w, software.h), f"{what}the two runs' sizes differ"):
        return
    scale = surface.w / size[0]
    whole = rules.Box(0, 0, surface.w, surface.h)
    cmds = [rules.Command(i, c, scale, whole, whole, {}) for i, c in enumerate(commands)]
    rules.SEEN = dict.fromkeys(rules.SEEN, 0)
    WindowFrame(cmds, surface, software, scale, label, {}).check()
    print(f"{label} compared: " + ", ".join(f"{k} {v}" for k, v in rules.SEEN.items()))
    for key in ("interior", "edge", "text"):
        check(rules.SEEN[key] > 0, f"{what}nothing compared for {key}")


def the_windows():
    packets = run_app("packets", {})
    pixels = run_app("pixels", {"VORLIN_STANDIN_PACKETS": "pixels"})
    for label, size, text in WINDOWS:
        one_window(packets, pixels, label, size, text)


def main():
    global ZUDOR, CANVAS, WORK, SERVICE
    ZUDOR, CANVAS = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as d:
        WORK = d
        SERVICE = Service(os.path.join(d, "service"))
        try:
            if not check(SERVICE.port.isdigit(), "the stand-in service did not start"):
                return run([])
            return run([the_windows])
        finally:
            SERVICE.stop()


if __name__ == "__main__":
    sys.exit(main())
