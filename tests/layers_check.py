#!/usr/bin/env python3
"""Fails when a source file includes a folder above its own layer.

The folders form one order (the floor first); a folder may include itself
and the folders it lists here, nothing else of the project.
"""
import pathlib
import re
import sys

ALLOWED = {
    "vorlin/root": set(),
    "vorlin/font": {"vorlin/root"},
    "standin": {"vorlin/root", "vorlin/font"},
    "host": {"vorlin/root", "vorlin/font", "standin"},
    "vorlin/debug": {"vorlin/root"},
    "vorlin/extensions": {"vorlin/root"},
    "vorlin/window_state": {"vorlin/root"},
    "vorlin/security": {"vorlin/root"},
    "vorlin/platform": {"vorlin/root", "host"},
    "vorlin/platform/macos": {"vorlin/root", "vorlin/platform", "host"},
    "vorlin/draw": {"vorlin/root", "vorlin/font"},
    "vorlin/widget": {"vorlin/root", "vorlin/font", "vorlin/draw"},
    "vorlin/paint": {"vorlin/root", "vorlin/font", "vorlin/draw", "vorlin/widget"},
    "vorlin/ui": {"vorlin/root", "vorlin/font", "vorlin/draw", "vorlin/widget"},
    "vorlin/automation": {"vorlin/root", "vorlin/platform"},
    "vorlin/runtime": {"vorlin/root", "vorlin/debug", "vorlin/extensions", "vorlin/window_state", "vorlin/security",
                       "vorlin/platform", "vorlin/automation", "vorlin/font", "vorlin/draw", "vorlin/widget",
                       "vorlin/paint", "vorlin/ui"},
    "wrenly/glue": {"vorlin/root", "standin"},
    "wrenly/core": {"vorlin/root", "wrenly/glue"},
    "wrenly/main": {"vorlin/root", "vorlin/debug", "vorlin/extensions", "vorlin/window_state", "vorlin/security",
                    "vorlin/platform", "vorlin/automation", "vorlin/runtime", "vorlin/runner", "vorlin/font",
                    "vorlin/draw", "vorlin/widget", "vorlin/paint", "vorlin/ui", "wrenly/core", "wrenly/glue"},
    "vorlin/runner": {"vorlin/root", "vorlin/debug", "vorlin/extensions", "vorlin/window_state", "vorlin/security",
                      "vorlin/platform", "vorlin/platform/macos", "vorlin/automation", "vorlin/runtime", "vorlin/font",
                      "vorlin/draw", "vorlin/widget", "vorlin/paint", "vorlin/ui", "host", "standin"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".h", ".hpp", ".cpp"}:
            continue
        folder = str(path.parent.relative_to(src))
        if folder not in ALLOWED:
            faults.append(f"{path}: folder {folder} has no place in the layer order")
            continue
        for target in INCLUDE.findall(path.read_text()):
            to = str(pathlib.PurePosixPath(target).parent)
            if to != folder and to not in ALLOWED[folder]:
                faults.append(f"{path}: includes {target}, above {folder}")
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
