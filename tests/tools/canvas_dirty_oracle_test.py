#!/usr/bin/env python3
"""The dirty rectangles of `vorlin-canvas view` against its own pictures.

Usage: canvas_dirty_oracle_test.py TOOL DATA_DIR WRENLY_VIEW MODELS_DIR.
Each case installs a tree, renders, and after each control operation renders
again: every pixel that differs between the two pictures must lie inside the
operation's dirty rectangle rounded outward, and an operation that answers
`dirty none` must change no pixel. A toggled switch must end up drawn as a
fresh install of the tree that carries the toggled value.

Besides the hand-written trees, the dictation app's settings screen: its
tree as `wrenly-view main --widget-json` writes it for a model of
MODELS_DIR, installed at the screen's size, and every switch, radio,
segmented item, slider and selectable row on it operated on. (The tool does
not show a switch's toggle animation, so that is not looked at here.)
"""
import json
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import png_read  # noqa: E402
from checks import fail, summary  # noqa: E402

TOOL = None
DATA = None
WRENLY_VIEW = None
MODELS = None

# (tree, view width, view height, operations). The operations run in order,
# each against the state the previous ones left.
CASES = [
    ("controls.json", 300, 240, [
        "toggle 3", "toggle 3", "toggle 4",
        "select 8", "select 9", "select 7", "select 7",
        "slider 5 174", "slider 5 214", "slider 5 nan", "slider 5 -1000", "slider 5 1000",
        "split 11 0.25", "split 11 nan", "split 11 0.8", "split 11 0.8", "split 11 0.01", "split 11 0.99",
        # A pane squeezed thinner than its border draws past the split's frame.
        "split 11 0", "split 11 0.002", "split 11 0.5", "split 11 1", "split 11 0.5",
    ]),
    ("radios.json", 200, 100, [
        "select 3", "select 4", "select 4", "select 2",
    ]),
    ("settings_rows.json", 320, 300, [
        "toggle 5", "toggle 9", "toggle 21", "toggle 33", "toggle 5", "toggle 29", "toggle 17", "toggle 9",
    ]),
]

# (tree, view width, view height, switch id): toggled in the view, then
# compared with a fresh install of the tree whose switch holds the new value.
SETTLE_CASES = [
    ("controls.json", 300, 240, 3),
    ("settings_rows.json", 320, 300, 5),
    ("settings_rows.json", 320, 300, 25),
]


# The app's settings screen: (model, screen width, screen height). The
# window's size and a lower one scroll the lower sections out of view (they
# are operated on there, then again cut by the scroll's edges and scrolled
# into view); the taller one shows everything at once.
APP_CASES = [
    ("settings_status.json", 620, 520),
    ("settings_status.json", 620, 300),
    ("settings_status.json", 620, 1100),
    ("settings_transcript.json", 620, 1100),
]
# The kinds each operation works on. A selectable row is one the runtime
# selects among its siblings, or a row the screen offers as a choice (a
# pressable panel or row, such as the hotkey presets), which `select` must
# leave alone.
TOGGLED = {"switch", "checkbox", "toggle_button", "toggle_icon_button"}
SELECTED = {"radio", "segmented_control", "list_item", "data_cell", "menu_item"}
CHOICE_ROWS = {"panel", "row", "data_row"}


def read_png(path):
    """Width, height, bytes per pixel and rows of an RGBA PNG."""
    width, height, rows = png_read.read_png(path)
    return width, height, 4, rows


def changed_pixels(before, after):
    w, h, bpp, rows_a = before
    w2, h2, bpp2, rows_b = after
    if (w, h, bpp) != (w2, h2, bpp2):
        raise ValueError("pictures of different sizes")
    out = []
    for y in range(h):
        ra, rb = rows_a[y], rows_b[y]
        if ra == rb:
            continue
        for x in range(w):
            if ra[x * bpp:(x + 1) * bpp] != rb[x * bpp:(x + 1) * bpp]:
                out.append((x, y))
    return out


def run_view(width, height, lines):
    script = "\n".join(lines) + "\n"
    proc = subprocess.run([TOOL, "view", str(width), str(height)], input=script.encode(), capture_output=True,
                          timeout=60)
    out = proc.stdout.decode()
    if proc.returncode != 0:
        raise RuntimeError(f"exit {proc.returncode}: {proc.stderr.decode(errors='replace')}")
    errors = [line for line in out.splitlines() if line.startswith("error")]
    if errors:
        raise RuntimeError(f"{errors}: {proc.stderr.decode(errors='replace')}")
    return [line.split()[1:] for line in out.splitlines() if line.startswith("dirty")]


def check_case(tmp, tree, width, height, operations, path=None):
    pictures = [os.path.join(tmp, f"{tree}-{width}x{height}-{i}.png") for i in range(len(operations) + 1)]
    lines = [f"install {path or os.path.join(DATA, tree)}", f"render {pictures[0]}"]
    for op, picture in zip(operations, pictures[1:]):
        lines += [op, f"render {picture}"]
    dirties = run_view(width, height, lines)
    if len(dirties) != len(operations):
        fail(f"{tree}: {len(dirties)} dirty lines for {len(operations)} operations")
        return
    before = read_png(pictures[0])
    for op, dirty, picture in zip(operations, dirties, pictures[1:]):
        after = read_png(picture)
        changed = changed_pixels(before, after)
        where = f"{tree} {width}x{height} `{op}` (dirty {' '.join(dirty)})"
        if dirty == ["none"]:
            if changed:
                fail(f"{where}: {len(changed)} pixels changed, first {changed[0]}")
        else:
            x, y, w, h = (float(v) for v in dirty)
            left, top = math.floor(x), math.floor(y)
            right, bottom = math.ceil(x + w), math.ceil(y + h)
            outside = [(px, py) for px, py in changed if not (left <= px < right and top <= py < bottom)]
            if outside:
                xs = [p[0] for p in outside]
                ys = [p[1] for p in outside]
                fail(f"{where}: {len(outside)} changed pixels outside [{left},{top})-[{right},{bottom}), "
                     f"spanning x {min(xs)}..{max(xs)} y {min(ys)}..{max(ys)}")
        before = after


def switch_value(node):
    return node.get("value", 0)


def find(node, wanted):
    if node.get("id") == wanted:
        return node
    for child in node.get("children", []):
        hit = find(child, wanted)
        if hit is not None:
            return hit
    return None


def check_settle(tmp, tree, width, height, switch, path=None):
    with open(path or os.path.join(DATA, tree)) as f:
        root = json.load(f)
    node = find(root, switch)
    # A toggle writes both the value and the selection.
    on = not (switch_value(node) >= 0.5 or node.get("selected", False))
    node["value"] = 1 if on else 0
    node["selected"] = on
    toggled_tree = os.path.join(tmp, f"toggled-{switch}-{tree}")
    with open(toggled_tree, "w") as f:
        json.dump(root, f)
    toggled = os.path.join(tmp, f"settle-{switch}-{tree}-view.png")
    fresh = os.path.join(tmp, f"settle-{switch}-{tree}-fresh.png")
    run_view(width, height, [f"install {path or os.path.join(DATA, tree)}", f"toggle {switch}", f"render {toggled}"])
    run_view(width, height, [f"install {toggled_tree}", f"render {fresh}"])
    changed = changed_pixels(read_png(toggled), read_png(fresh))
    if changed:
        fail(f"{tree}: toggled switch {switch} differs from a fresh install in {len(changed)} pixels, "
             f"first {changed[0]}")


def app_tree(tmp, model, width, height):
    """The settings screen's tree written by wrenly-view for the model."""
    path = os.path.join(tmp, f"app-{width}x{height}-{model}")
    proc = subprocess.run([WRENLY_VIEW, "main", os.path.join(MODELS, model), "--size", str(width), str(height),
                           "--widget-json", path], capture_output=True, timeout=60)
    if proc.returncode != 0:
        raise RuntimeError(f"wrenly-view main {model}: exit {proc.returncode}: {proc.stderr.decode(errors='replace')}")
    return path


def laid_out(width, height, path):
    """Each installed widget's kind and frame by id, as the view's dump says,
    and each scroll container's furthest offset, as it dumps at its end."""
    dump = subprocess.run([TOOL, "view", str(width), str(height)], input=f"install {path}\ndump\n".encode(),
                          capture_output=True, timeout=60)
    frames, ends = {}, {}
    for line in dump.stdout.decode().splitlines():
        words = line.split()
        if words[:1] == ["node"]:
            frames.setdefault(int(words[2]), (words[3], *(float(v) for v in words[4:8])))
    scrolls = [i for i, f in frames.items() if f[0] == "scroll"]
    script = f"install {path}\n" + "".join(f"scroll-to {i} end\n" for i in scrolls) + "dump\n"
    dump = subprocess.run([TOOL, "view", str(width), str(height)], input=script.encode(), capture_output=True,
                          timeout=60)
    for line in dump.stdout.decode().splitlines():
        words = line.split()
        if words[:1] == ["node"] and int(words[2]) in scrolls:
            ends.setdefault(int(words[2]), float(words[-1].split(",")[1]))
    return frames, ends


def app_operations(root, frames, ends, height):
    """Every control of the screen operated on: selectable rows selected,
    switches toggled, sliders moved to a few x's including both ends and
    beyond them, then the switches toggled back. Controls below the view
    are operated on where they are, clipped away, then again with the
    screen's scroll moved so that one is cut by the view's bottom edge, so
    that one is cut by the scroll's top edge, and at its end."""
    toggled, selected, sliders, scrolls = [], [], [], []

    def walk(node):
        kind, node_id = node["kind"], node.get("id", 0)
        actions = node.get("actions", {})
        if node_id and node_id in frames:
            if kind in TOGGLED:
                toggled.append(node_id)
            elif kind in SELECTED or actions.get("select") or (kind in CHOICE_ROWS and actions.get("press")):
                selected.append(node_id)
            elif kind == "slider":
                sliders.append(node_id)
            elif kind == "scroll":
                scrolls.append(node_id)
        for child in node.get("children", []):
            walk(child)

    walk(root)
    ops = [f"select {i}" for i in selected]
    ops += [f"toggle {i}" for i in toggled]
    for i in sliders:
        _, x, _, w, _ = frames[i]
        ops += [f"slider {i} {v:g}" for v in (x - 20, x, x + w * 0.3, x + w / 2, x + w, x + w + 20)]
    ops += [f"toggle {i}" for i in toggled]
    below = [i for i in toggled + selected + sliders if frames[i][2] + frames[i][4] > height]
    if below and scrolls:
        scroll = scrolls[0]
        _, _, top, _, _ = frames[scroll]
        again = [f"toggle {i}" for i in toggled] + [f"select {i}" for i in selected] + [f"toggle {i}" for i in toggled]
        # The first control below the view cut by the view's bottom edge,
        # the last one (a switch when one can) that scrolling can take there
        # cut by the scroll's top edge, then the scroll at its end.
        _, _, y, _, h = frames[below[0]]
        ops += [f"wheel {scroll} 0 {y + h / 2 - height:g}"] + again
        reach = [i for i in below if frames[i][2] + frames[i][4] / 2 - top <= ends.get(scroll, 0)]
        if reach:
            _, _, y, _, h = frames[next((i for i in reversed(reach) if i in toggled), reach[-1])]
            ops += [f"scroll-to {scroll} start", f"wheel {scroll} 0 {y + h / 2 - top:g}"] + again
        ops += [f"scroll-to {scroll} end"] + again + [f"scroll-to {scroll} start"]
    return ops, toggled, selected + sliders


def check_app(tmp, model, width, height):
    path = app_tree(tmp, model, width, height)
    with open(path) as f:
        root = json.load(f)
    ops, toggled, others = app_operations(root, *laid_out(width, height, path), height)
    if not toggled or not others:
        fail(f"{model} {width}x{height}: {len(toggled)} switches and {len(others)} other controls on the screen")
    check_case(tmp, f"app-{model}", width, height, ops, path)
    for switch in toggled:
        check_settle(tmp, f"app-{width}x{height}-{model}", width, height, switch, path)


def main():
    global TOOL, DATA, WRENLY_VIEW, MODELS
    TOOL, DATA, WRENLY_VIEW, MODELS = sys.argv[1:5]
    with tempfile.TemporaryDirectory() as tmp:
        for case in CASES:
            check_case(tmp, *case)
        for case in SETTLE_CASES:
            check_settle(tmp, *case)
        for case in APP_CASES:
            check_app(tmp, *case)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
