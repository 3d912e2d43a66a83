#!/usr/bin/env python3
"""Checks the source tree's layers.

The folders form one order (the floor first); a folder may include itself
and the folders it lists here, nothing else of the project. A folder with
its own CMakeLists.txt names every source file it holds, sorted, and no
other. No folder holds more than 15 % of the lines under src/.
"""
import pathlib
import re
import sys

FLOOR = "vorlin/root"
TEXT = {FLOOR, "vorlin/font", "vorlin/text"}
DRAW = TEXT | {"vorlin/gpu", "vorlin/draw"}
WIDGETS = DRAW | {"vorlin/widget"}
PAINT_PARTS = WIDGETS | {"vorlin/paint/parts"}
PAINT = PAINT_PARTS | {"vorlin/paint/controls", "vorlin/paint/surfaces", "vorlin/paint/charts", "vorlin/paint/code",
                       "vorlin/paint/content", "vorlin/paint"}
PLATFORM = {FLOOR, "vorlin/gpu", "host", "vorlin/platform"}
RUNTIME = PAINT | PLATFORM | {"vorlin/canvas_state", "vorlin/markup", "vorlin/raster", "vorlin/debug", "vorlin/extensions", "vorlin/window_state",
                              "vorlin/security", "vorlin/bridge", "vorlin/automation", "vorlin/effects", "vorlin/journal",
                              "vorlin/view", "vorlin/runtime"}
FRAMEWORK = RUNTIME | {"vorlin/platform/macos", "vorlin/runner", "vorlin/app", "standin"}

# Each folder, in layer order, with the folders it may include.
ALLOWED = {
    "vorlin/root": set(),
    # The GPU packet records, which the display list's layer converts its
    # commands into and the host decodes, sit on the floor alone.
    "vorlin/gpu": {FLOOR},
    "vorlin/font": {FLOOR},
    "vorlin/text": {FLOOR, "vorlin/font"},
    "vorlin/draw": TEXT | {"vorlin/gpu"},
    "vorlin/raster": DRAW,
    "vorlin/widget": DRAW,
    "vorlin/paint/parts": WIDGETS,
    "vorlin/paint/controls": PAINT_PARTS,
    "vorlin/paint/surfaces": PAINT_PARTS,
    "vorlin/paint/charts": PAINT_PARTS,
    "vorlin/paint/code": PAINT_PARTS | {"vorlin/paint/controls"},
    "vorlin/paint/content": PAINT_PARTS | {"vorlin/paint/controls", "vorlin/paint/code"},
    "vorlin/paint": PAINT,
    # A canvas view's widget state: records and what works on nodes alone.
    "vorlin/canvas_state": WIDGETS,
    "standin": {FLOOR, "vorlin/font"},
    "host": {FLOOR, "vorlin/font", "standin", "vorlin/gpu"},
    "vorlin/debug": {FLOOR},
    "vorlin/markup": {FLOOR},
    "vorlin/extensions": {FLOOR},
    "vorlin/window_state": {FLOOR},
    "vorlin/security": {FLOOR},
    "vorlin/bridge": {FLOOR, "vorlin/security"},
    "vorlin/platform": {FLOOR, "host"},
    "vorlin/platform/macos": PLATFORM,
    "vorlin/automation": {FLOOR, "vorlin/platform"},
    "vorlin/effects": {FLOOR, "vorlin/debug", "vorlin/platform"},
    "vorlin/journal": {FLOOR, "vorlin/platform", "vorlin/effects"},
    # The view record and what works on one view alone.
    "vorlin/view": PAINT | {"vorlin/canvas_state", "vorlin/platform", "vorlin/automation"},
    "vorlin/runtime": RUNTIME - {"host", "vorlin/runtime"},
    "vorlin/runner": RUNTIME | {"vorlin/platform/macos", "standin"},
    "vorlin/app": RUNTIME - {"host"},
    "wrenly/glue": {FLOOR, "standin"},
    "wrenly/core": {FLOOR, "wrenly/glue"},
    "wrenly/markup": {FLOOR, "vorlin/markup", "vorlin/widget"},
    # "support" (the example tools' readers and writers) only for the view
    # tool's files: the app's library does not link them.
    "wrenly/main": (FRAMEWORK - {"host", "standin", "vorlin/platform/macos"}) | {"wrenly/core", "wrenly/glue", "support"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCES = re.compile(r"\bSOURCES\b(.*?)(?:\bUSES\b|\bPRIVATE\b|\))", re.S)
SHARE_LIMIT = 0.15


def include_faults(src: pathlib.Path) -> list[str]:
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".h", ".hpp", ".cpp"}:
            continue
        folder = path.parent.relative_to(src).as_posix()
        if folder not in ALLOWED:
            faults.append(f"{path}: folder {folder} has no place in the layer order")
            continue
        for target in INCLUDE.findall(path.read_text()):
            to = pathlib.PurePosixPath(target).parent.as_posix()
            if to != folder and to not in ALLOWED[folder]:
                faults.append(f"{path}: includes {target}, above {folder}")
    return faults


def source_list_faults(src: pathlib.Path) -> list[str]:
    faults = []
    for cmake in sorted((src / "vorlin").rglob("CMakeLists.txt")):
        match = SOURCES.search(cmake.read_text())
        if match is None:
            continue
        listed = [w for w in match.group(1).split() if w.endswith(".cpp") and "/" not in w]
        present = sorted(p.name for p in cmake.parent.glob("*.cpp"))
        if listed != sorted(listed):
            faults.append(f"{cmake}: the source list is not sorted")
        if sorted(listed) != present:
            missing = sorted(set(present) - set(listed))
            extra = sorted(set(listed) - set(present))
            faults.append(f"{cmake}: lists {extra or 'nothing'} that is not there and leaves out {missing or 'nothing'}")
    return faults


def share_faults(src: pathlib.Path) -> list[str]:
    lines: dict[str, int] = {}
    for path in src.rglob("*"):
        if path.suffix in {".h", ".hpp", ".cpp"}:
            folder = path.parent.relative_to(src).as_posix()
            lines[folder] = lines.get(folder, 0) + len(path.read_text().splitlines())
    total = sum(lines.values())
    return [f"{folder}: {n} of {total} lines under src/ ({n / total:.0%}), more than {SHARE_LIMIT:.0%}"
            for folder, n in sorted(lines.items()) if total and n > SHARE_LIMIT * total]


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    faults = include_faults(src) + source_list_faults(src) + share_faults(src)
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
