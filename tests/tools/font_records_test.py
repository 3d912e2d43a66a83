#!/usr/bin/env python3
"""The built-in faces' record writer as a process.

Usage: font_records_test.py TOOL. --help prints the usage on standard output,
naming the four arguments, and exits 0; wrong arguments exit 2.
"""
import subprocess
import sys


def main():
    tool = sys.argv[1]
    failures = []
    r = subprocess.run([tool, "--help"], capture_output=True, text=True, timeout=30)
    if r.returncode != 0 or not all(w in r.stdout for w in ("FONT.ttf", "RECORD_NAME", "BYTES_FUNCTION", "OUTPUT.cpp")):
        failures.append("--help: exit %d, %r" % (r.returncode, r.stdout))
    r = subprocess.run([tool], capture_output=True, text=True, timeout=30)
    if r.returncode != 2 or "usage:" not in r.stderr:
        failures.append("no arguments: exit %d, %r" % (r.returncode, r.stderr))
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
