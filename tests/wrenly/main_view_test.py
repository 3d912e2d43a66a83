#!/usr/bin/env python3
"""The model reader and the main window through `wrenly-view main`.

Usage: main_view_test.py WRENLY_VIEW. Each case writes a model as JSON and
reads back what the tool prints: the header's nodes (the readiness line,
the navigation and what its buttons answer), the ground of the picture for
an appearance, the refusal that names the field, or the tree --widget-json
writes against the listing. The screens under the header are not looked
into otherwise: they are the screens' own tests' concern.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import checks  # noqa: E402
from canvas_batch import CanvasBatch  # noqa: E402
from checks import check, fail  # noqa: E402
from pill_view_test import Node, read_png  # noqa: E402

TOOL = None
WORK = None
# The tool's runs, through one `wrenly-view batch` process.
BATCH = None




class Run:
    """One run: its exit, its lines sorted by kind and its picture."""

    def __init__(self, proc, image):
        self.status, self.out, self.err = proc.returncode, proc.stdout, proc.stderr.decode(errors="replace")
        self.image = image
        self.nodes, self.handlers, self.answers = [], [], []
        if self.status != 0:
            return
        for line in self.out.splitlines():
            if line.startswith(b"handler "):
                self.handlers.append(line.decode())
            elif line.startswith(b"msg "):
                self.answers.append(line.decode())
            else:
                self.nodes.append(Node(line))
        self.ids = [line.split(b" ")[3].decode() for line in self.out.splitlines()[:len(self.nodes)]]

    def header(self):
        """The header row's nodes: those before the separator under the root."""
        end = next(i for i, n in enumerate(self.nodes) if n.depth == 1 and n.kind == "separator")
        return list(zip(self.nodes[1:end], self.ids[1:end]))

    def readiness(self):
        texts = [n.text for n, _ in self.header() if n.kind == "text"]
        return texts[1] if len(texts) > 1 else None

    def buttons(self):
        return [(n.text.decode(), node_id) for n, node_id in self.header() if n.kind == "button"]

    def screen(self):
        """The kind of the screen's root: the root's child after the separator."""
        return [n.kind for n in self.nodes if n.depth == 1][2:]


def write_model(model, name="model.json"):
    path = os.path.join(WORK, name)
    with open(path, "wb") as f:
        f.write(model if isinstance(model, bytes) else json.dumps(model, ensure_ascii=False).encode())
    return path


def run(model, extra=(), command="main", png=False):
    out_png = os.path.join(WORK, "main.png")
    if os.path.exists(out_png):
        os.remove(out_png)
    args = [TOOL, command, write_model(model), *extra]
    if png:
        args += ["--png", out_png]
    proc = BATCH.run(args[1:])
    image = read_png(out_png) if png and proc.returncode == 0 else None
    return Run(proc, image)


def refused(model, extra=()):
    """The refusal of a model: exit 2, nothing on standard output, the one
    line after "wrenly-view: <file>: "."""
    r = run(model, extra)
    prefix = "wrenly-view: " + os.path.join(WORK, "model.json") + ": "
    if not check(r.status == 2 and r.out == b"" and r.err.startswith(prefix),
                 f"{str(model)[:80]}: exit {r.status} {r.out[:80]!r} {r.err[:200]!r}"):
        return ""
    return r.err[len(prefix):].rstrip("\n")


# --- a model with every field -------------------------------------------------------------

TERMS = [{"term": "Wrenly", "sounds_like": "wren lee"}, {"term": "Zudor", "sounds_like": ""}]
SNIPPETS = [{"trigger": "my address", "expansion": "12 Quill Lane\nWrenford"}]
PROFILES = [{"app_key": "quill-notes", "name": "Quill Notes", "style": "prose"},
            {"app_key": "mail", "name": "Mail", "style": "auto"}]

FULL = {
    "language": "de", "hotkey": {"code": 212, "modifiers": 0}, "max_recording_seconds": 120,
    "cleanup_enabled": False, "restore_clipboard": False, "launch_at_login": True, "keep_audio": True,
    "keep_history": True, "languageDraft": "de-AT",
    "session_state": 1, "elapsed_ms": 65432, "peak_level": 0.75, "waveform": [0.25, None, 1.0],
    "waveform_index": 3, "transcriptText": "hello there", "lastAppName": "Quill Notes",
    "cleanupNoteText": "Cleaned up", "statusText": "Settings applied", "errorText": "disk full",
    "hotkeyErrorText": "The key is taken", "hotkey_bound": True, "capture_state": 1,
    "capture_candidate": {"code": 13, "modifiers": 2}, "capture_has_candidate": True, "backendLabel": "macos",
    "dark": False, "reduce_motion": True, "increase_contrast": False, "accessibility_state": 1,
    "microphone_state": 3, "permissionNoteText": "All set", "page": 2, "onboarding_step": 2,
    "has_token": True, "account_state": 3, "accountNote": "Could not reach Wrenly",
    "terms": TERMS, "snippets": SNIPPETS, "profiles": PROFILES, "termDraft": "Quill",
    "soundsLikeDraft": "quil", "triggerDraft": "sig", "expansionDraft": "Best,\nQ", "vocabularyNote": "Synced",
}


def names_taken():
    """The names the reader takes, as its refusal of an unknown one lists them."""
    why = refused({"no_such_field": 1})
    m = re.fullmatch(r"no_such_field: unknown field \((.*)\)", why)
    return m.group(1).split(", ") if check(m, f"unknown field: {why!r}") else []


def test_every_field():
    names = names_taken()
    check(sorted(names) == sorted(FULL), f"the reader's names and this test's differ: "
          f"{sorted(set(names) ^ set(FULL))}")
    check(len(names) == len(set(names)), f"a name twice: {names}")
    for page in (0, 1, 2, 3):
        r = run(dict(FULL, page=page), png=True)
        if check(r.status == 0 and r.err == "", f"every field, page {page}: exit {r.status} {r.err}"):
            check(r.readiness() == "Ready to dictate".encode(), f"page {page}: {r.readiness()!r}")
            check(r.image.width == 620 and r.image.height == 520, f"page {page}: {r.image.width}x{r.image.height}")
    # One field at a time, each on its own, and each with a value of another
    # type, refused with its name first.
    wrong = {bool: "yes", str: 7, int: "7", float: "0.5", dict: [], list: {}}
    for name, value in FULL.items():
        r = run({name: value})
        check(r.status == 0 and r.err == "", f"{name} alone: exit {r.status} {r.err}")
        why = refused({name: wrong[type(value)]})
        check(why.startswith(name + ": "), f"{name} of another type: {why!r}")
    # Lists at the model's capacity are taken, one entry more is refused.
    for name, entry, most in (("terms", TERMS[0], 60), ("snippets", SNIPPETS[0], 30),
                              ("profiles", PROFILES[0], 20)):
        r = run({name: [entry] * most})
        check(r.status == 0, f"{most} {name}: exit {r.status} {r.err}")
        why = refused({name: [entry] * (most + 1)})
        check(why == f"{name}: takes at most {most} entries, not {most + 1}", f"{most + 1} {name}: {why!r}")


READINESS = [
    ({}, "Connecting to Wrenly…"),
    ({"hotkey": {"code": 212, "modifiers": 0}}, "Connecting to Wrenly…"),
    ({"has_token": False, "hotkey": {"code": 212, "modifiers": 0}}, "Connecting to Wrenly…"),
    ({"has_token": True}, "Ready to dictate"),  # the initial key is Right Option
    ({"has_token": True, "hotkey": {"code": 212, "modifiers": 0}}, "Ready to dictate"),
    ({"has_token": True, "hotkey": {"code": 212, "modifiers": 1}}, "Choose a hold-to-talk key to start"),
    ({"has_token": True, "hotkey": {"code": 212}}, "Ready to dictate"),  # modifiers left out: none
    ({"has_token": True, "hotkey": {"code": 0, "modifiers": 0}}, "Choose a hold-to-talk key to start"),
    ({"has_token": True, "hotkey": {"modifiers": 8}}, "Choose a hold-to-talk key to start"),
    ({"has_token": True, "hotkey": {"code": 110, "modifiers": 8}}, "Ready to dictate"),
]


def test_readiness():
    for model, line in READINESS:
        for page in (1, 2):
            r = run(dict(model, page=page))
            if check(r.status == 0, f"{model}: exit {r.status} {r.err}"):
                check(r.readiness() == line.encode(), f"{model} on page {page}: {r.readiness()!r}, want {line}")


NAVIGATION = [("Settings", "msg show_settings"), ("Vocabulary", "msg show_vocabulary"),
              ("Diagnostics", "msg show_diagnostics"), ("Setup", "msg show_onboarding")]
# The root of each page's screen under the separator.
SCREENS = {0: "scroll", 1: "column", 2: "column", 3: "column"}


def test_navigation():
    for page in (0, 1, 2, 3):
        r = run({"page": page})
        if not check(r.status == 0, f"page {page}: exit {r.status} {r.err}"):
            continue
        check(r.screen() == [SCREENS[page]], f"page {page}: screen {r.screen()}")
        buttons = r.buttons()
        if page == 1:
            check(buttons == [] and len(r.header()) == 5, f"onboarding shows a navigation: {r.header()}")
            continue
        if not check([b for b, _ in buttons] == [b for b, _ in NAVIGATION], f"page {page}: {buttons}"):
            continue
        # Each button answers a press with its page's message.
        extra = [a for _, node_id in buttons for a in ("--intent", node_id, "press")]
        asked = run({"page": page}, extra=extra)
        check(asked.answers == [m for _, m in NAVIGATION], f"page {page}: {asked.answers}")
        # The header's handlers come first in the table, the screen's after.
        header = asked.handlers[:len(NAVIGATION)]
        check([h.split(" ")[-1] for h in header] == [m[4:] for _, m in NAVIGATION], f"page {page}: {header}")


def ground(appearance):
    """Colour token 0, the window's ground, for an appearance."""
    proc = BATCH.run(["tokens", *appearance])
    if proc.returncode != 0:
        raise RuntimeError(f"tokens {appearance}: exit {proc.returncode} {proc.stderr!r}")
    first = proc.stdout.splitlines()[0].decode()
    check(first.startswith("0 #"), f"tokens: {first}")
    h = first[3:]
    return tuple(int(h[i:i + 2], 16) for i in range(0, 8, 2))


def test_appearance():
    # The model's flags and the options both set it; an option adds to a
    # model that says false.
    cases = [({}, [], []), ({"dark": True}, [], ["--dark"]), ({}, ["--dark"], ["--dark"]),
             ({"dark": False}, ["--dark"], ["--dark"]), ({"increase_contrast": True}, [], ["--contrast"]),
             ({"dark": True}, ["--contrast"], ["--dark", "--contrast"]),
             ({"dark": True, "increase_contrast": True}, ["--dark"], ["--dark", "--contrast"])]
    pictures = {}
    for model, options, look in cases:
        r = run(dict(model, page=2), extra=options, png=True)
        if check(r.status == 0, f"{model} {options}: exit {r.status} {r.err}"):
            # In the settings screen's left padding, which nothing covers.
            check(r.image.at(10, 400) == ground(look), f"{model} {options}: ground {r.image.at(10, 400)}")
            pictures.setdefault(tuple(look), set()).add(tuple(r.image.rows))
    # One picture per appearance, however it was asked for; four in all.
    check(all(len(p) == 1 for p in pictures.values()), f"one appearance drawn two ways: {list(pictures)}")
    check(len({next(iter(p)) for p in pictures.values()}) == 4, "two appearances drawn the same")
    r = run({"page": 2}, extra=["--size", "300", "200"], png=True)
    if check(r.status == 0, f"--size: {r.err}"):
        check((r.image.width, r.image.height) == (300, 200) and r.nodes[0].box() == (0, 0, 300, 200),
              f"--size: {r.image.width}x{r.image.height} {r.nodes[0]}")


def test_refusals():
    cases = [
        ({"colour": "red"}, "colour: unknown field ("),
        ({"Page": 1}, "Page: unknown field ("),
        ({"page": 4}, "page: takes a whole number from 0 to 3"),
        ({"page": -1}, "page: takes a whole number from 0 to 3"),
        ({"page": 1.0}, "page: takes a whole number from 0 to 3"),
        ({"onboarding_step": 3}, "onboarding_step: takes a whole number from 0 to 2"),
        ({"capture_state": 3}, "capture_state: takes a whole number from 0 to 2"),
        ({"accessibility_state": 4}, "accessibility_state: takes a whole number from 0 to 3"),
        ({"account_state": 4}, "account_state: takes a whole number from 0 to 3"),
        ({"max_recording_seconds": 2**32}, "max_recording_seconds: takes a whole number from 0 to 4294967295"),
        ({"has_token": 1}, "has_token: takes true or false"),
        ({"statusText": None}, "statusText: takes a string"),
        ({"peak_level": "loud"}, "peak_level: takes a number, or null for NaN"),
        ({"waveform": [0.5, "x"]}, "waveform[1]: takes a number, or null for NaN"),
        ({"hotkey": 212}, 'hotkey: takes an object {"code", "modifiers"}'),
        ({"hotkey": {"code": 212, "shift": True}}, "hotkey.shift: unknown field (code, modifiers)"),
        ({"capture_candidate": {"code": -1}}, "capture_candidate.code: takes a whole number from 0 to 4294967295"),
        ({"terms": {"term": "a"}}, "terms: takes an array of objects"),
        ({"terms": [{"term": "a"}, "b"]}, 'terms[1]: takes an object {"term", "sounds_like"}'),
        ({"terms": [{"term": "a", "sounds": "b"}]}, "terms[0].sounds: unknown field (term, sounds_like)"),
        ({"snippets": [{"trigger": 1}]}, "snippets[0].trigger: takes a string"),
        ({"profiles": [{"app_key": "a", "style": "loud"}]},
         "profiles[0].style: takes a style name (auto, message, email, notes, code, prose, verbatim)"),
        ({"profiles": [{"style": 5}]}, "profiles[0].style: takes a style name ("),
        ([FULL["hotkey"]], "the model is one JSON object"),
        ("page", "the model is one JSON object"),
        (b"", "not JSON: byte 0: not one JSON value"),
        (b'{"page":1', "not JSON: byte 9: not one JSON value"),
        (b'{"statusText":"\xff"}', "not JSON: "),
        (b'{"statusText":"\\ud800"}', "not JSON: "),
        (b'{"terms":[{"term":["deep"]}]}', "not JSON: byte 18: nested deeper than a model nests"),
    ]
    for model, why in cases:
        got = refused(model)
        check(got.startswith(why), f"{str(model)[:60]}: {got!r}, want {why!r}")
    missing = BATCH.run(["main", os.path.join(WORK, "missing.json")])
    check(missing.returncode == 2 and b"missing.json: " in missing.stderr, f"missing file: {missing.stderr!r}")
    for args in ([], ["--bright"], ["--size", "0", "10"], ["--intent", "1", "poke"], ["--arena", "12k"]):
        r = run({}, extra=args) if args else BATCH.run(["main"])
        status = r.status if isinstance(r, Run) else r.returncode
        err = r.err if isinstance(r, Run) else r.stderr.decode()
        check(status == 2 and "usage: wrenly-view" in err, f"main {args}: exit {status} {err[:120]!r}")


def test_hostile():
    # Texts far past their fields (multi-byte characters, control bytes,
    # zero bytes), lists at their capacity with the same: shown, never a
    # crash.
    big = "é" * 3000 + "\x00\x1b[31m€" * 1000  # 20 KB as JSON, past every text field
    entry = "€" * 150 + "\x00" * 20 + "a" * 400  # past every entry's texts
    model = {name: big for name, value in FULL.items() if isinstance(value, str)}
    model["terms"] = [{"term": entry, "sounds_like": entry}] * 60
    model["snippets"] = [{"trigger": entry, "expansion": entry}] * 30
    model["profiles"] = [{"app_key": entry, "name": entry, "style": "verbatim"}] * 20
    model["has_token"] = True
    for page in (0, 1, 2, 3):
        r = run(dict(model, page=page), png=True)
        check(r.status == 0 and r.err == "", f"huge texts on page {page}: exit {r.status} {r.err[:200]}")
    # Files that are no model: larger than 1 MiB, nested past any model,
    # numbers past every field, many members.
    deep = b"[" * 200000 + b"]" * 200000
    for data, why in [
        (b'{"statusText":"' + b"a" * (1 << 20) + b'"}', "larger than 1024 KiB"),
        (deep, "not JSON: byte 3: nested deeper"),
        (b'{"page":' + deep + b"}", "not JSON: "),
        (b'{"elapsed_ms":1e999}', "not JSON: "),
        (b'{"elapsed_ms":' + b"9" * 30 + b"}", "elapsed_ms: takes a whole number"),
        (b'{"waveform":[' + b",".join([b"0"] * 100000) + b"]}", "waveform: takes an array of at most 44"),
        (b'{"dark":true,' + b'"dark":false,' * 50000 + b'"x":0}', "x: unknown field"),
        (b"\x00" * 1000, "not JSON: "),
    ]:
        got = refused(data)
        check(got.startswith(why), f"{data[:40]!r}: {got[:120]!r}, want {why!r}")


def test_arena():
    r = run({"page": 2}, extra=["--arena", "1000"], png=True)
    check(r.status == 1 and r.out == b"error OutOfMemory\n", f"tiny arena: exit {r.status} {r.out!r} {r.err}")
    check(not os.path.exists(os.path.join(WORK, "main.png")), "tiny arena: a picture was written")


def test_widget_json():
    """Each screen's tree as widget JSON: the widgets the listing shows, with
    their kinds, ids and texts, in the same order."""
    out = os.path.join(WORK, "tree.json")
    for page in range(4):
        r = run({"page": page, "has_token": True}, extra=["--widget-json", out])
        if not check(r.status == 0, f"page {page}: exit {r.status} {r.err}"):
            continue
        with open(out, "rb") as f:
            root = json.loads(f.read().decode(errors="surrogateescape"))
        written = []

        def walk(node, depth):
            written.append((depth, node["kind"], node.get("id", 0), node.get("text", "")))
            for child in node.get("children", []):
                walk(child, depth + 1)

        walk(root, 0)
        listed = [(n.depth, n.kind, int(node_id, 16), n.text.decode(errors="surrogateescape"))
                  for n, node_id in zip(r.nodes, r.ids)]
        if written != listed:
            apart = next((w, n) for w, n in zip(written + [None], listed + [None]) if w != n)
            fail(f"page {page}: {len(written)} widgets written, {len(listed)} listed; first apart {apart}")
    r = run({"page": 2}, extra=["--widget-json", os.path.join(WORK, "missing", "tree.json")])
    check(r.status == 1 and "cannot write" in r.err, f"unwritable: exit {r.status} {r.err}")


def test_batch():
    """`wrenly-view batch` answers each line as a run of its own does: exit
    code, standard output and standard error byte for byte, the same picture
    twice in a row, refusals; the batch itself exits 0 with nothing on its
    own standard error."""
    model = write_model(FULL)
    png = os.path.join(WORK, "batch.png")
    cases = [["tokens", "--dark"], ["main", model, "--png", png], ["main", model, "--png", png],
             ["pill", model], ["expr", "{1 + 2} and {x}", "--int", "x=4"], ["main", "missing.json"], ["nonsense"],
             ["--help"]]
    lines = "".join("\t".join(c) + "\n" for c in cases) + "batch\n\ntokens"
    b = subprocess.run([TOOL, "batch"], input=lines.encode(), capture_output=True, timeout=120)
    check(b.returncode == 0 and b.stderr == b"", f"batch: exit {b.returncode} {b.stderr[:200]!r}")
    with open(png, "rb") as f:
        picture = f.read()
    out, answers = b.stdout, []
    while out:
        head, _, out = out.partition(b"\n")
        word, code, n_out, n_err = head.split()
        answers.append((int(code), out[:int(n_out)], out[int(n_out):int(n_out) + int(n_err)]))
        out = out[int(n_out) + int(n_err):]
    if not check(len(answers) == len(cases) + 3, f"{len(answers)} answers for {len(cases) + 3} lines"):
        return
    check(answers[1] == answers[2], "the same picture twice in a batch listed apart")
    for args, got in zip(cases + [["tokens"]], answers[:len(cases)] + answers[-1:]):
        p = subprocess.run([TOOL] + args, capture_output=True, timeout=60)
        check((p.returncode, p.stdout, p.stderr) == got,
              f"{args}: alone {(p.returncode, p.stdout[:120], p.stderr[:120])}, batched {got[0], got[1][:120], got[2][:120]}")
    with open(png, "rb") as f:
        check(f.read() == picture, "the batch drew another picture")
    for got, what in zip(answers[len(cases):len(cases) + 2], ("batch", "an empty line")):
        check(got[0] == 2 and got[1] == b"" and b"wrenly-view: " in got[2], f"{what} in a batch: {got}")


def main():
    global TOOL, WORK, BATCH
    if len(sys.argv) != 2:
        print("usage: main_view_test.py WRENLY_VIEW")
        return 2
    TOOL = sys.argv[1]
    with tempfile.TemporaryDirectory() as work, CanvasBatch(TOOL) as batch:
        WORK, BATCH = work, batch
        return checks.run((test_every_field, test_readiness, test_navigation, test_appearance, test_refusals,
                     test_hostile, test_arena, test_widget_json, test_batch))


if __name__ == "__main__":
    sys.exit(main())
