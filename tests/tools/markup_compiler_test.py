#!/usr/bin/env python3
"""The markup compiler run as a process.

Usage: markup_compiler_test.py COMPILER FIXTURE_TREE FIXTURES. Every source
under FIXTURES/refused stops the compiler with its located message (listed
in refused/expected.txt as "<file> LINE:COLUMN: message") and writes no
output; the sources under FIXTURES/built were compiled by the build into
FIXTURE_TREE, whose node lines must match <name>.expected (and
<name>.empty.expected for the model with empty lists and false flags); the
same source compiles to the same bytes, and a source that is not a regular
file is refused without waiting.
"""
import os
import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, summary  # noqa: E402


def compile_source(compiler, source, out):
    return subprocess.run([compiler, str(source), str(out), "--namespace", "fixture", "--struct", "Fixture"],
                          capture_output=True, timeout=60)


def refused(compiler, folder, scratch):
    expected = {}
    for line in (folder / "expected.txt").read_text(encoding="utf-8").splitlines():
        name, where = line.split(" ", 1)
        expected[name] = where
    sources = sorted(p.name for p in folder.glob("*.markup"))
    check(sorted(expected) == sources, f"expected.txt lists {sorted(expected)}, the folder holds {sources}")
    for name in sources:
        out = scratch / (name + ".hpp")
        proc = compile_source(compiler, folder / name, out)
        check(proc.returncode == 1, f"{name}: exit {proc.returncode}")
        want = f"{folder / name}:{expected.get(name, '?')}\n"
        check(proc.stderr.decode() == want, f"{name}: said {proc.stderr.decode()!r}, wanted {want!r}")
        check(not out.exists(), f"{name}: an output was written")


def built(tree, folder):
    for expected in sorted(folder.glob("*.expected")):
        parts = expected.name.split(".")
        args = [tree, parts[0]] + (["empty"] if parts[1] == "empty" else [])
        proc = subprocess.run(args, capture_output=True, timeout=60)
        check(proc.returncode == 0, f"{expected.name}: exit {proc.returncode} {proc.stderr.decode()}")
        got = proc.stdout.decode()
        want = expected.read_text(encoding="utf-8")
        if got != want:
            for i, (g, w) in enumerate(zip(got.splitlines() + [""] * 99, want.splitlines() + [""] * 99)):
                if g != w:
                    check(False, f"{expected.name} line {i + 1}: got {g!r}, wanted {w!r}")
                    break


def stable(compiler, folder, scratch):
    source = folder / "constructs.markup"
    a, b = scratch / "a.hpp", scratch / "b.hpp"
    for out in (a, b):
        proc = compile_source(compiler, source, out)
        check(proc.returncode == 0, f"constructs.markup: exit {proc.returncode} {proc.stderr.decode()}")
    check(a.read_bytes() == b.read_bytes(), "the same source compiled to different bytes")
    text = a.read_text(encoding="utf-8")
    # A template no element uses makes no code; the source is one copy.
    check("use_unused" not in text, "an unused template was generated")
    check(text.count("inline constexpr char kSource[]") == 1, "the source is not kept once")


def not_regular(compiler, scratch):
    fifo = scratch / "pipe.markup"
    os.mkfifo(fifo)
    proc = compile_source(compiler, fifo, scratch / "pipe.hpp")
    check(proc.returncode == 1 and b"cannot read" in proc.stderr, f"a FIFO: exit {proc.returncode} {proc.stderr}")
    proc = compile_source(compiler, scratch, scratch / "dir.hpp")
    check(proc.returncode == 1, f"a folder: exit {proc.returncode}")


def main():
    compiler, tree, fixtures = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3])
    with tempfile.TemporaryDirectory() as tmp:
        scratch = pathlib.Path(tmp)
        refused(compiler, fixtures / "refused", scratch)
        built(tree, fixtures / "built")
        stable(compiler, fixtures / "built", scratch)
        not_regular(compiler, scratch)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
