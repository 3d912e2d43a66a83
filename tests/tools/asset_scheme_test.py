#!/usr/bin/env python3
"""The app asset scheme against real files, through vorlin-host-script.

Usage: asset_scheme_test.py TOOL. A temporary root holds files of distinct
sizes (every MIME row, a name with a backslash, a folder, a FIFO) with a
secret beside it. Each request of a traversal corpus is worked out here
independently with urllib.parse (decode the path, refuse "." / ".." / a
backslash / a NUL, fall back to the entry) and compared with what the tool
served: MIME type and byte count, or the error code. No request may serve
the secret outside the root, and the FIFO is refused without blocking.
"""
import os
import re
import subprocess
import sys
import tempfile
import urllib.parse

MIME = {
    "html": "text/html", "htm": "text/html", "js": "text/javascript", "mjs": "text/javascript",
    "css": "text/css", "json": "application/json", "svg": "image/svg+xml", "png": "image/png",
    "jpg": "image/jpeg", "jpeg": "image/jpeg", "gif": "image/gif", "webp": "image/webp",
    "woff": "font/woff", "woff2": "font/woff2", "ttf": "font/ttf", "otf": "font/otf",
    "wasm": "application/wasm",
}

FILES = ["index.html", "app.html", "page.htm", "app.JS", "mod.mjs", "style.css", "data.json", "icon.svg",
         "pic.png", "photo.JPG", "photo2.jpeg", "anim.gif", "img.webp", "f.woff", "f.WOFF2", "f.ttf",
         "f.otf", "code.wasm", "noext", "unknown.xyz", "trailing.", "sub/deep.js", "sub/a b.css",
         "sub/caf\u00e9.txt", "a\\b.js", "secret", "...", "..hidden"]


def mime_of(path):
    name = path.rsplit("/", 1)[-1]
    if "." not in name:
        return "application/octet-stream"
    return MIME.get(name.rsplit(".", 1)[1].lower(), "application/octet-stream")


def expected(root, url, entry, fallback):
    """What the handler must answer: ("served", mime, size) or ("failed", code)."""
    if url == "-" or re.search(r"%(?![0-9A-Fa-f]{2})", url):
        return ("failed", -1000)
    raw = urllib.parse.urlsplit(url).path
    try:
        path = urllib.parse.unquote_to_bytes(raw).decode("utf-8")
    except UnicodeDecodeError:
        path = raw
    entry = entry or "index.html"
    rest = path.lstrip("/")
    if not rest:
        file = os.path.join(root, entry)
    else:
        if "\\" in rest or "\0" in rest or any(c in (".", "..") for c in rest.split("/") if c):
            return ("failed", -1000)
        file = root + "/" + rest
        if fallback and (not os.path.lexists(file) or os.path.isdir(file)):
            file = os.path.join(root, entry)
    if not os.path.isfile(file) or not os.access(file, os.R_OK):
        return ("failed", -1100)
    return ("served", mime_of(file), os.path.getsize(file))


def run_tool(tool, cwd, lines):
    script = "".join(line + "\n" for line in lines)
    r = subprocess.run([tool], input=script, capture_output=True, text=True, timeout=30, cwd=cwd)
    answers = [l for l in r.stdout.splitlines() if l.startswith(("served ", "failed ", "result root=", "error "))]
    return r.returncode, answers


def parse_answer(line):
    w = line.split()
    return ("served", w[1], int(w[2])) if w[0] == "served" else ("failed", int(w[1]))


def main():
    tool = os.path.abspath(sys.argv[1])
    failures = []
    with tempfile.TemporaryDirectory() as top:
        root = os.path.join(top, "root")
        os.makedirs(os.path.join(root, "sub", "folder"))
        for i, name in enumerate(FILES):
            with open(os.path.join(root, name), "wb") as f:
                f.write(b"x" * (10 + 7 * i))
        with open(os.path.join(top, "outside.txt"), "wb") as f:
            f.write(b"s" * 4099)
        os.mkfifo(os.path.join(root, "pipe.js"))
        os.mkdir(os.path.join(root, "folder"))

        corpus = ["omber://app/" + n for n in ["", "index.html", "app.JS", "noext", "unknown.xyz", "trailing."]]
        corpus += ["omber://app/" + urllib.parse.quote(n) for n in FILES]
        corpus += [
            "omber://app", "omber://app/", "omber://app//", "omber://other.host/style.css?x#y",
            "omber://app/../outside.txt", "omber://app/%2e%2e/outside.txt", "omber://app/%2E%2E/outside.txt",
            "omber://app/..%2foutside.txt", "omber://app/..%2Foutside.txt", "omber://app/sub/..%2f..%2foutside.txt",
            "omber://app/sub%2f..%2f..%2foutside.txt", "omber://app/%2f..%2foutside.txt",
            "omber://app/./style.css", "omber://app/sub/./deep.js", "omber://app/sub/%2e/deep.js",
            "omber://app//sub//deep.js", "omber://app///style.css", "omber://app/sub%2fdeep.js",
            "omber://app/a%5cb.js", "omber://app/a%5Cb.js", "omber://app/sub%5c..%5c..%5coutside.txt",
            "omber://app/secret", "omber://app/secret%00.png", "omber://app/secret%00", "omber://app/%00",
            "omber://app/.../", "omber://app/...", "omber://app/..hidden", "omber://app/sub/",
            "omber://app/folder", "omber://app/folder/", "omber://app/sub/folder", "omber://app/missing/route",
            "omber://app/missing.png", "omber://app/caf%C3%A9", "omber://app/sub/caf%C3%A9.txt",
            "omber://app/sub/caf%E9.txt", "omber://app/%FF", "omber://app/sub/a%20b.css", "omber://app/%zz",
            "omber://app/pipe.js", "-",
        ]
        configs = [("", True), ("app.html", True), ("", False), ("missing.html", True)]
        for entry, fallback in configs:
            lines = ["root " + urllib.parse.quote(root) + " " + (entry or '""') + ("" if fallback else " nofallback")]
            lines += ["fetch " + u for u in corpus]
            code, answers = run_tool(tool, top, lines)
            if code != 0 or len(answers) != len(lines):
                failures.append("entry %r fallback %s: exit %d, %d answers for %d lines"
                                % (entry, fallback, code, len(answers), len(lines)))
                continue
            for url, line in zip(corpus, answers[1:]):
                got = parse_answer(line)
                want = expected(root, url, entry, fallback)
                if got != want:
                    failures.append("entry %r fallback %s: %s served %r, expected %r" % (entry, fallback, url, got, want))
                if got[0] == "served" and got[2] == 4099:
                    failures.append("%s reached the file outside the root" % url)

        # Every MIME row, the extension compared in lower case.
        _, answers = run_tool(tool, top, ["root " + urllib.parse.quote(root) + " noext nofallback"] +
                              ["fetch omber://app/" + n for n in ["app.JS", "noext", "f.WOFF2", "photo.JPG"]])
        got = [a.split()[1] for a in answers[1:]]
        if got != ["text/javascript", "application/octet-stream", "font/woff2", "image/jpeg"]:
            failures.append("MIME rows: %r" % got)

        # A root of "." or "" is the working folder; a relative one is joined to it.
        for root_word, cwd in [(".", root), ('""', root), ("root", top), ("root/", top)]:
            code, answers = run_tool(tool, cwd, ["root " + root_word, "fetch omber://app/style.css"])
            want = ("served", "text/css", os.path.getsize(os.path.join(root, "style.css")))
            if code != 0 or len(answers) != 2 or parse_answer(answers[1]) != want:
                failures.append("root %s from %s: %r" % (root_word, cwd, answers))

    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
