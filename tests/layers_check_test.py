#!/usr/bin/env python3
"""The layer check itself: on a copy of the source tree it passes as the
tree stands, and fails, naming the file, on each fault planted in turn: an
include that runs up a layer, a folder missing from the order, a source
left out of its folder's CMake list, an unsorted list, a folder grown past
its share of the lines."""
import pathlib
import shutil
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).with_name("layers_check.py")


def run(src: pathlib.Path) -> tuple[int, str]:
    done = subprocess.run([sys.executable, str(CHECK), str(src)], capture_output=True, text=True)
    return done.returncode, done.stdout


def main() -> int:
    real = pathlib.Path(sys.argv[1])
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        src = pathlib.Path(tmp) / "src"
        shutil.copytree(real, src, ignore=shutil.ignore_patterns("*.txt.orig"))
        code, out = run(src)
        if code != 0:
            failures.append(f"the tree as it stands fails:\n{out}")

        def planted(name: str, path: pathlib.Path, change, expected: str) -> None:
            before = path.read_text() if path.exists() else None
            change(path)
            code, out = run(src)
            if code == 0 or expected not in out:
                failures.append(f"{name}: exit {code}, expected a line with {expected!r}, got:\n{out}")
            if before is None:
                path.unlink()
            else:
                path.write_text(before)

        effects = src / "vorlin/effects/core.cpp"
        planted("an include that runs up", effects,
                lambda p: p.write_text('#include "vorlin/app/loop.hpp"\n' + p.read_text()),
                f"{effects}: includes vorlin/app/loop.hpp, above vorlin/effects")
        floor = src / "vorlin/root/env.cpp"
        planted("the floor reaching a layer", floor,
                lambda p: p.write_text('#include "vorlin/text/run.hpp"\n' + p.read_text()),
                "includes vorlin/text/run.hpp, above vorlin/root")
        stray = src / "vorlin/nowhere/stray.cpp"
        stray.parent.mkdir()
        planted("a folder outside the order", stray, lambda p: p.write_text("int x;\n"),
                "folder vorlin/nowhere has no place in the layer order")
        unlisted = src / "vorlin/journal/unlisted.cpp"
        planted("a source left out of its list", unlisted, lambda p: p.write_text("int x;\n"),
                "leaves out ['unlisted.cpp']")
        cmake = src / "vorlin/journal/CMakeLists.txt"
        planted("an unsorted list", cmake,
                lambda p: p.write_text(p.read_text().replace("    blobs.cpp\n    feed.cpp\n", "    feed.cpp\n    blobs.cpp\n")),
                "the source list is not sorted")
        grown = src / "vorlin/security/grown.hpp"
        planted("a folder past its share", grown, lambda p: p.write_text("//\n" * 40000),
                "vorlin/security: ")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
