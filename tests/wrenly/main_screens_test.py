#!/usr/bin/env python3
"""The main window's four screens through `wrenly-view main`.

Usage: main_screens_test.py WRENLY_VIEW. Each case builds one of the models
in tests/fixtures/main_view/ (a few with one field changed) and reads back
what the tool prints: which texts stand where, what every control answers
when it is pressed, toggled or edited, and, from the decoded picture, the
inks that carry a state the node lines do not show (a primary button's
accent, the key panel's ground, the checks and warnings of the status rows).
"""
import json
import os
import sys
import tempfile
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import checks  # noqa: E402
from canvas_batch import CanvasBatch  # noqa: E402
from checks import check, fail  # noqa: E402
from pill_view_test import Node, near, read_png  # noqa: E402

TOOL = None
WORK = None
# The tool's runs, through one `wrenly-view batch` process.
BATCH = None
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "main_view")

SURFACE = (0xF8, 0xF7, 0xF3)
SURFACE_SUBTLE = (0xE7, 0xE6, 0xDF)
ACCENT = (0xB7, 0xF3, 0x4A)
WARNING = (0x9C, 0x52, 0x27)
SUCCESS = (0x46, 0x70, 0x0F)

CONTROL_KINDS = ("button", "panel", "switch", "text_field")
EDIT = "Zoë — 1…"  # typed into every field: multi-byte, an em dash, an ellipsis
PRESET_NAMES = ["Right Option", "Right Control", "Right Command", "F13", "Control+Option+Space",
                "Control+Option+Shift+V"]




def model(name, **changes):
    with open(os.path.join(FIXTURES, name + ".json"), encoding="utf-8") as f:
        m = json.load(f)
    m.update(changes)
    return m


def text(raw, where):
    """Bytes the tool printed as text: UTF-8, or a failure."""
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError as e:
        fail(f"{where}: not UTF-8 ({e}): {raw[:80]!r}")
        return raw.decode("utf-8", errors="replace")


class View:
    """One run of the tool on a model: its nodes with their parents, its
    handler table, its answers and its picture."""

    def __init__(self, m, extra=(), png=False, size=None, where=""):
        self.model, self.where = m, where
        path = os.path.join(WORK, "model.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(m, f, ensure_ascii=False)
        out = os.path.join(WORK, "main.png")
        if os.path.exists(out):
            os.remove(out)
        args = [TOOL, "main", path, *extra]
        if size:
            args += ["--size", str(size[0]), str(size[1])]
        if png:
            args += ["--png", out]
        proc = BATCH.run(args[1:])
        self.ok = check(proc.returncode == 0 and proc.stderr == b"",
                        f"{where}: exit {proc.returncode} {proc.stderr[:200]!r}")
        self.image = read_png(out) if png and self.ok else None
        self.nodes, self.handlers, self.answers = [], [], []
        ancestors = []
        for line in proc.stdout.splitlines() if self.ok else []:
            if line.startswith(b"handler "):
                _, wid, kind, sub, case = text(line, where).split(" ")
                self.handlers.append((wid, int(kind), int(sub), case))
            elif line.startswith(b"msg "):
                self.answers.append(text(line, where))
            else:
                n = Node(line)
                n.id = line.split(b" ", 4)[3].decode()
                n.s, n.l = text(n.text, where), text(n.label, where)
                del ancestors[n.depth:]
                n.parent = ancestors[-1] if ancestors else None
                ancestors.append(n)
                self.nodes.append(n)

    def find(self, s=None, l=None, kind=None, nodes=None):
        return [n for n in (self.nodes if nodes is None else nodes)
                if (s is None or n.s == s) and (l is None or n.l == l) and (kind is None or n.kind == kind)]

    def one(self, s=None, l=None, kind=None, nodes=None):
        found = self.find(s, l, kind, nodes)
        check(len(found) == 1, f"{self.where}: {len(found)} nodes {kind or ''} {s!r} {l!r}")
        return found[0] if found else None

    def within(self, node):
        """The nodes under `node`, in order."""
        out = []
        for n in self.nodes[node.index + 1:]:
            if n.depth <= node.depth:
                break
            out.append(n)
        return out

    def texts(self, nodes=None):
        return [n.s for n in (self.nodes if nodes is None else nodes) if n.kind == "text"]

    def header(self):
        """The header row's nodes, then the screen's: split at the separator
        under the root."""
        sep = next(n.index for n in self.nodes if n.depth == 1 and n.kind == "separator")
        return self.nodes[1:sep], self.nodes[sep + 1:]

    def controls(self):
        return [n for n in self.nodes if n.kind in CONTROL_KINDS]

    def ask(self, queries):
        """The answers to (node, query) pairs, at most 64 to a run."""
        answers = []
        for at in range(0, len(queries), 64):
            args = []
            for n, q in queries[at:at + 64]:
                args += ["--edit", f"{n.id}={EDIT}"] if q == "edit" else ["--intent", n.id, q]
            answers += View(self.model, args, where=self.where).answers
        return answers


def query_of(n):
    return {"switch": "toggle", "text_field": "edit"}.get(n.kind, "press")


def name_of(n):
    return n.l or n.s


# --- pixels -----------------------------------------------------------------------------


def has_ink(image, box, colour):
    """Some pixel of the box at least 60% of the way from the box's ground
    (its commonest colour) to `colour`, and off that blend by at most 10 on
    any channel: a stroke of that colour, however thin its antialiasing
    leaves it."""
    pixels = [p for _, _, p in image.pixels(box)]
    ground = Counter(pixels).most_common(1)[0][0]
    towards = [colour[i] - ground[i] for i in range(3)]
    length = sum(d * d for d in towards)
    if length == 0:  # the colour is the box's own ground
        return True
    for p in pixels:
        t = sum((p[i] - ground[i]) * towards[i] for i in range(3)) / length
        if t >= 0.6 and all(abs(p[i] - ground[i] - t * towards[i]) <= 10 for i in range(3)):
            return True
    return False


def share(image, box, colour, within=2):
    pixels = [p for _, _, p in image.pixels(box)]
    return sum(near(p, colour, within) for p in pixels) / max(1, len(pixels))


def primary_enabled(view, node):
    """A primary button on its accent (most of its box), or one that shows
    none of it."""
    s = share(view.image, node.box(), ACCENT)
    if s > 0.5:
        return True
    check(not has_ink(view.image, node.box(), ACCENT), f"{view.where}: {node.s!r} half on the accent: {s}")
    return False


def surface_of(appearance):
    """The `surface` colour token (slot 1) of an appearance."""
    proc = BATCH.run(["tokens", *appearance])
    if proc.returncode != 0:
        raise RuntimeError(f"tokens {appearance}: exit {proc.returncode} {proc.stderr!r}")
    line = proc.stdout.splitlines()[1].decode()
    check(line.startswith("1 #"), f"tokens: {line}")
    return tuple(int(line[3 + i:5 + i], 16) for i in (0, 2, 4))


# --- every fixture: the frame, the readiness line, every control ---------------------------


def edit(case):
    return f'msg {case} text="{EDIT}"'


NAV = [("Settings", "msg show_settings"), ("Vocabulary", "msg show_vocabulary"),
       ("Diagnostics", "msg show_diagnostics"), ("Setup", "msg show_onboarding")]
PRESETS = [(name, f"msg choose_hotkey index={i}") for i, name in enumerate(PRESET_NAMES)]
PRESS_KEY = ("Press a different key", "msg start_key_capture")
CAPTURE = [("Cancel", "msg cancel_key_capture"), ("Use this key", "msg accept_key_capture")]
BACK, CONTINUE, FINISH = ("Back", "msg step_back"), ("Continue", "msg step_next"), ("Finish", "msg finish_onboarding")
RETRY = ("Retry", "msg retry_hotkey")
PERMISSIONS = [("Re-check", "msg refresh_permissions"), CONTINUE]
SETTINGS_BODY = [("Language code", edit("edit_language")),
                 ("Drop filler words and fix punctuation", "msg toggle_cleanup"),
                 ("Shorter", "msg shorten_recording"), ("Longer", "msg lengthen_recording"),
                 ("Restore the clipboard after pasting", "msg toggle_restore_clipboard"),
                 ("Start Wrenly Zudor at login", "msg toggle_launch_at_login"),
                 ("Keep the last recording on disk", "msg toggle_keep_audio"),
                 ("Keep the last transcript in this window", "msg toggle_keep_history")]
APPLY = ("Apply text fields", "msg apply_text_settings")
DIAGNOSTICS_BUTTONS = [("Re-check permissions", "msg refresh_permissions"), ("Dictate now", "msg toggle_session")]
# What a field sends when it is submitted: the button beside it.
SUBMITS = {"Word": "add_term", "Sounds like": "add_term", "Spoken phrase": "add_snippet",
           "Expansion": "add_snippet", "Language code": "apply_text_settings"}


def vocabulary_controls(m, pin):
    rows = [(f"Remove {t['term']}", f"msg remove_term index={i}") for i, t in enumerate(m.get("terms", []))]
    rows += [("Word", edit("edit_term")), ("Sounds like", edit("edit_sounds_like")), ("Add", "msg add_term")]
    rows += [(f"Remove {s['trigger']}", f"msg remove_snippet index={i}") for i, s in enumerate(m.get("snippets", []))]
    rows += [("Spoken phrase", edit("edit_trigger")), ("Expansion", edit("edit_expansion")), ("Add", "msg add_snippet")]
    for i, p in enumerate(m.get("profiles", [])):
        rows += [(f"Change the style for {p['name']}", f"msg cycle_profile_style index={i}"),
                 (f"Unpin {p['name']}", f"msg remove_profile index={i}")]
    return NAV + rows + ([("Pin a style for it", "msg pin_last_app")] if pin else [])


CONNECTING, READY, CHOOSE = "Connecting to Wrenly…", "Ready to dictate", "Choose a hold-to-talk key to start"
# Each fixture: its readiness line and its controls in node order with the
# answer each gives.
FIXTURE_CASES = {
    "onboarding_permissions_undecided": (CONNECTING, [("Grant", "msg request_accessibility"),
                                                      ("Grant", "msg request_microphone"), *PERMISSIONS]),
    "onboarding_permissions_granted": (READY, PERMISSIONS),
    "onboarding_permissions_not_required": (CONNECTING, PERMISSIONS),
    "onboarding_key_unset": (CHOOSE, [PRESS_KEY, *PRESETS, BACK, CONTINUE]),
    "onboarding_key_right_option": (READY, [PRESS_KEY, *PRESETS, BACK, CONTINUE]),
    "onboarding_key_right_option_shift": (CHOOSE, [PRESS_KEY, *PRESETS, RETRY, BACK, CONTINUE]),
    "onboarding_key_listening": (CONNECTING, [*CAPTURE, *PRESETS, BACK, CONTINUE]),
    "onboarding_key_candidate": (CONNECTING, [*CAPTURE, *PRESETS, BACK, CONTINUE]),
    "onboarding_connect_busy": (READY, [BACK, FINISH]),
    "onboarding_connect_no_token": (CONNECTING, [("Try again", "msg refresh_account"), BACK, FINISH]),
    "onboarding_connect_token": (READY, [BACK, FINISH]),
    "settings_error_status": (CONNECTING, NAV + [PRESS_KEY, *PRESETS, ("Connect", "msg refresh_account"),
                                                 *SETTINGS_BODY, APPLY]),
    "settings_status": (READY, NAV + [PRESS_KEY, *PRESETS, ("Refresh", "msg refresh_account"), *SETTINGS_BODY,
                                      APPLY]),
    "settings_transcript": (READY, NAV + [PRESS_KEY, *PRESETS, RETRY, ("Refresh", "msg refresh_account"),
                                          *SETTINGS_BODY, ("Clear", "msg clear_transcript"), APPLY]),
    "vocabulary_empty": (READY, vocabulary_controls(model("vocabulary_empty"), pin=True)),
    # The last application is pinned already; twenty profiles leave no room.
    "vocabulary_three_terms": (READY, vocabulary_controls(model("vocabulary_three_terms"), pin=False)),
    "vocabulary_full": (READY, vocabulary_controls(model("vocabulary_full"), pin=False)),
    "diagnostics_ok": (READY, NAV + DIAGNOSTICS_BUTTONS),
    "diagnostics_warning": (CONNECTING, NAV + [RETRY, ("Open the permission prompt", "msg request_accessibility"),
                                               *DIAGNOSTICS_BUTTONS]),
}


def test_every_fixture():
    names = sorted(f[:-5] for f in os.listdir(FIXTURES) if f.endswith(".json"))
    check(names == sorted(FIXTURE_CASES), f"fixtures without a case or cases without one: "
          f"{sorted(set(names) ^ set(FIXTURE_CASES))}")
    for name, (readiness, controls) in FIXTURE_CASES.items():
        v = View(model(name), where=name)
        if not v.ok:
            continue
        # The root: the header, the separator, one screen.
        check([n.kind for n in v.nodes if n.depth == 1][:2] == ["row", "separator"]
              and len([n for n in v.nodes if n.depth == 1]) == 3, f"{name}: the root's children")
        # The product's name, and the readiness line under it.
        header, _ = v.header()
        lines = v.find(kind="text", nodes=header)
        if check([n.s for n in lines] == ["Wrenly Zudor", readiness], f"{name}: header texts {lines}"):
            product, line = lines
            check(line.x == product.x and line.y >= product.y + product.h, f"{name}: {line} not under {product}")
        # Dashes and ellipses are the characters themselves, never ASCII
        # stand-ins or text decoded the wrong way.
        for n in v.nodes:
            for t in (n.s, n.l):
                check(not any(bad in t for bad in ("...", "--", " - ", "\ufffd", "\u00e2\u20ac")), f"{name}: {t!r}")
        # Every control, in order, answers as its case says.
        got = [name_of(n) for n in v.controls()]
        if not check(got == [c for c, _ in controls], f"{name}: controls {got}"):
            continue
        answers = v.ask([(n, query_of(n)) for n in v.controls()])
        for (control, want), answer in zip(controls, answers):
            check(answer == want, f"{name}: {control!r} answers {answer!r}, want {want!r}")
        check(len(answers) == len(controls), f"{name}: {len(answers)} answers for {len(controls)} controls")
        # Submitting a field sends the message of the button beside it; no
        # handler sits on anything but a control.
        ids = {n.id: n for n in v.controls()}
        for n in v.find(kind="text_field"):
            submits = [case for wid, kind, _, case in v.handlers if wid == n.id and kind == 4]
            check(submits == [SUBMITS.get(n.l)], f"{name}: {n.l!r} submits {submits}")
        stray = [h for h in v.handlers if h[0] not in ids]
        check(not stray, f"{name}: handlers on no control: {stray}")
        check(len(ids) == len(v.controls()), f"{name}: two controls with one id")


def test_navigation():
    # The three screens under the navigation and onboarding, which hides it.
    pages = {0: "vocabulary_three_terms", 2: "settings_status", 3: "diagnostics_ok",
             1: "onboarding_permissions_granted"}
    selected = {0: "Vocabulary", 2: "Settings", 3: "Diagnostics"}
    dark = surface_of(["--dark"])
    looks = {}
    for page, name in pages.items():
        for appearance, surface in (([], SURFACE), (["--dark"], dark)):
            v = View(model(name), extra=appearance, png=True, where=f"{name} {appearance}")
            if not v.ok:
                continue
            header, _ = v.header()
            row = v.nodes[1]
            # The header's ground, left, between the texts and the buttons, right.
            for x, y in ((2, 2), (int(row.w) // 2, 4), (int(row.w) - 3, int(row.h) - 3)):
                check(v.image.at(x, y)[:3] == surface, f"{v.where}: header at {x},{y} {v.image.at(x, y)}")
            buttons = [n for n in header if n.kind == "button"]
            if page == 1:
                check(buttons == [] and [n.kind for n in header[1:]] == ["icon", "column", "text", "text"],
                      f"{v.where}: onboarding's header {header}")
                continue
            check([b.s for b in buttons] == [b for b, _ in NAV], f"{v.where}: navigation {buttons}")
            # The header's handlers come first, one press each.
            check([(h[0], h[1], h[3]) for h in v.handlers[:4]] == [(b.id, 0, m[4:]) for b, (_, m) in
                                                                   zip(buttons, NAV)], f"{v.where}: {v.handlers[:4]}")
            if not appearance:
                looks[page] = {b.s: [p for _, _, p in v.image.pixels(b.box())] for b in buttons}
    # Which button is selected, where the picture shows it: each of the first
    # three looks alike on the two pages that do not select it, and the one
    # selected differs from that. A picture that shows no selection at all
    # leaves it to the handlers above.
    if len(looks) == 3:
        drawn = any(looks[a][b] != looks[c][b] for a in looks for c in looks for b in selected.values())
        if drawn:
            for page, picked in selected.items():
                differs = [b for b in selected.values()
                           if all(looks[page][b] != looks[other][b] for other in looks if other != page)]
                check(differs == [picked], f"page {page}: selected {differs}, want {picked}")


# --- onboarding -------------------------------------------------------------------------


def footer(v):
    """The footer row's nodes: after the last separator under the screen."""
    _, screen = v.header()
    sep = [n for n in screen if n.kind == "separator" and n.depth == 2][-1]
    return v.within(v.nodes[sep.index + 1])


def check_footer(v, back, primary, error):
    nodes = footer(v)
    kinds = [(n.kind, n.s) for n in nodes]
    want = ([("button", "Back")] if back else []) + [("spacer", "")] + ([("text", error)] if error else [])
    want.append(("button", primary))
    if not check(kinds == want, f"{v.where}: footer {kinds}"):
        return None
    # Left to right: the spacer, the error text, the primary button.
    for a, b in zip(nodes, nodes[1:]):
        check(a.x + a.w <= b.x + 0.01, f"{v.where}: {a} not left of {b}")
    check(nodes[-1].x + nodes[-1].w <= v.nodes[0].w - 13 + 0.01, f"{v.where}: {nodes[-1]} past the padding")
    return nodes[-1]


ADVICE = ("macOS shows each prompt once per build. If nothing appears, add Wrenly Zudor by hand in System "
          "Settings, then press Re-check.")
BOTH = "Both granted. Nothing else to do here."


def test_onboarding_permissions():
    # fixture: Accessibility shown granted, the microphone shown granted
    cases = [("onboarding_permissions_undecided", False, False),
             ("onboarding_permissions_granted", True, True),
             ("onboarding_permissions_not_required", True, True)]
    for name, acc, mic in cases:
        m = model(name)
        v = View(m, png=True, where=name)
        if not v.ok:
            continue
        check(v.texts()[2:4] == ["Grant two permissions", "Wrenly Zudor has to notice one key while you are "
                                 "working in another app, and it has to hear your microphone. Nothing is "
                                 "recorded until you hold the key."], f"{name}: {v.texts()[2:4]}")
        for label, granted in (("Accessibility", acc), ("Microphone", mic)):
            row = v.one(label, kind="text").parent.parent
            under = v.within(row)
            grant = v.find("Grant", kind="button", nodes=under)
            icons = v.find(kind="icon", nodes=under)
            check(len(grant) == (0 if granted else 1) and len(icons) == (1 if granted else 0),
                  f"{name}: {label} row {under}")
            for icon in icons:
                check(has_ink(v.image, icon.box(), SUCCESS), f"{name}: {label}'s check is not in the success ink")
        both = acc and mic
        check((BOTH in v.texts()) == both and (ADVICE in v.texts()) != both, f"{name}: {v.texts()}")
        if both:
            icon = v.find(kind="icon", nodes=v.within(v.one(BOTH).parent))
            check(len(icon) == 1 and has_ink(v.image, icon[0].box(), SUCCESS), f"{name}: the line's check")
        note = m.get("permissionNoteText", "")
        check((note in v.texts()) == bool(note), f"{name}: the permission note {note!r}")
        button = check_footer(v, back=False, primary="Continue", error=m.get("errorText"))
        if button:
            check(primary_enabled(v, button), f"{name}: Continue disabled on the first step")


TRY_IT_QUIET = "Hold the key and say something; the bar should move."
HEARD = "The key works and the microphone is hearing you."
HINT = "Hold Right Option anywhere to dictate."


def test_onboarding_key():
    # fixture and changes: the key panel's texts, the preset flagged, the
    # primary buttons enabled (Continue, and Use this key while listening),
    # the TRY IT block (the hint, the line and the input level the bar
    # shows; None: the hotkey error row in its place).
    cases = [
        ("onboarding_key_unset", {}, ["Not set", "Currently bound."], None, False, None,
         ("Hold Not set anywhere to dictate.", TRY_IT_QUIET, 0.5)),
        ("onboarding_key_right_option", {}, ["Right Option", "Currently bound."], "Right Option", True, None,
         (HINT, HEARD, 0.75)),
        ("onboarding_key_right_option_shift", {}, ["Shift+Right Option", "Currently bound."], None, False, None,
         None),
        ("onboarding_key_right_option", {"capture_state": 2},
         ["Right Option", "Currently bound.", "This system cannot watch keys."], "Right Option", True, None,
         (HINT, HEARD, 0.75)),
        # A candidate that is no usable key leaves it listening.
        ("onboarding_key_listening", {}, ["Listening — press the key now"], "Right Option", True, False,
         (HINT, TRY_IT_QUIET, 0.0)),
        ("onboarding_key_candidate", {}, ["F13"], "Right Option", True, True, (HINT, TRY_IT_QUIET, 0.0)),
    ]
    for name, changes, panel, flagged, can_continue, can_use, try_it in cases:
        m = model(name, **changes)
        where = f"{name} {changes or ''}"
        v = View(m, png=True, size=(620, 720), where=where)
        if not v.ok:
            continue
        texts = v.texts()
        check(texts[2] == "Press the key you will hold to talk", f"{where}: {texts[2]}")
        # The key panel: from after the subtitle to the presets' legend.
        shown = [t for t in texts[4:texts.index("OR PICK A KNOWN-GOOD ONE")] if not t.startswith("Press another")]
        check(shown == panel, f"{where}: key panel {shown}, want {panel}")
        # Its ground: the step's child that holds the first of them.
        box = v.find(panel[0], kind="text")[0]
        while box.depth > v.one(texts[2]).parent.depth:
            box = box.parent
        check(v.image.at(int(box.x) + 4, int(box.y) + 4)[:3] == SURFACE_SUBTLE,
              f"{where}: key panel ground {v.image.at(int(box.x) + 4, int(box.y) + 4)}")
        check(v.image.at(int(box.x) - 4, int(box.y) + 4)[:3] != SURFACE_SUBTLE, f"{where}: past the panel's edge")
        # The presets: six panels in order, "Selected" on the bound one only.
        panels = v.find(kind="panel")
        check([p.l for p in panels] == PRESET_NAMES, f"{where}: presets {panels}")
        for p in panels:
            check(v.texts(v.within(p))[0] == p.l, f"{where}: the panel {p.l!r} shows {v.texts(v.within(p))}")
        flags = [p.l for p in panels if "Selected" in v.texts(v.within(p))]
        check(flags == ([flagged] if flagged else []), f"{where}: flagged {flags}")
        if can_use is not None:
            check(primary_enabled(v, v.one("Use this key", kind="button")) == can_use, f"{where}: Use this key")
        button = check_footer(v, back=True, primary="Continue", error=m.get("errorText"))
        if button:
            check(primary_enabled(v, button) == can_continue, f"{where}: Continue enabled, want {can_continue}")
        # TRY IT, or the hotkey error row with its Retry in its place.
        error = m.get("hotkeyErrorText")
        check(("TRY IT" in texts) == (try_it is not None) and (error in texts) == (error is not None),
              f"{where}: TRY IT and the hotkey error: {texts[-4:]}")
        if error:
            row = v.one(error).parent
            shown = [(n.kind, n.s) for n in v.within(row)]
            check(shown == [("icon", ""), ("text", error), ("button", "Retry")], f"{where}: error row {shown}")
            check(v.image.at(int(row.x) + 3, int(row.y) + 3)[:3] == SURFACE_SUBTLE, f"{where}: error row ground")
            check(has_ink(v.image, v.within(row)[0].box(), WARNING), f"{where}: the error row's alert")
        if try_it:
            hint, line, level = try_it
            block = texts[texts.index("TRY IT") + 1:][:2]
            check(block == [hint, line], f"{where}: TRY IT {block}")
            bar = v.one(kind="progress")
            if bar:
                row = [v.image.at(x, int(bar.y + bar.h / 2)) for x in range(int(bar.x), int(bar.x + bar.w))]
                filled = sum(near(p, ACCENT, 2) for p in row) / len(row)
                check(abs(filled - level) < 0.01, f"{where}: the bar shows {filled}, want {level}")
            if line == HEARD:
                row = v.one(HEARD, kind="text").parent
                check(has_ink(v.image, row.box(), SUCCESS), f"{where}: the heard line's check")


def test_onboarding_connect():
    # fixture: the spinner line, the check, the account note with Try again,
    # Finish enabled.
    cases = [("onboarding_connect_busy", True, False, False, True),
             ("onboarding_connect_no_token", False, False, True, False),
             ("onboarding_connect_token", False, True, False, True)]
    subtitle = ("Transcription and cleanup run on Wrenly. There is no API key to obtain and no account to create "
                "— your recording is uploaded for the length of one request, and nothing else leaves this machine.")
    for name, busy, connected, note, can_finish in cases:
        m = model(name)
        v = View(m, png=True, where=name)
        if not v.ok:
            continue
        texts = v.texts()
        check(texts[2:4] == ["You are connected", subtitle], f"{name}: {texts[2:4]}")
        step = v.nodes[v.one("You are connected").parent.parent.index]
        kinds = [n.kind for n in v.within(step) if n.depth == step.depth + 1]
        want = ["column", "row", "separator"]
        check(kinds == want, f"{name}: the step's children {kinds}")
        line = v.within(v.find(kind="row", nodes=v.within(step))[0])
        shown = [(n.kind, n.s) for n in line]
        if busy:
            check(shown == [("spinner", ""), ("text", "Connecting…")], f"{name}: {shown}")
        elif connected:
            check(shown == [("icon", "")] and has_ink(v.image, line[0].box(), SUCCESS), f"{name}: {shown}")
        else:
            check(shown == [("text", m["accountNote"]), ("button", "Try again")], f"{name}: {shown}")
        check(("Try again" in [n.s for n in v.nodes]) == note, f"{name}: Try again")
        button = check_footer(v, back=True, primary="Finish", error=m.get("errorText"))
        if button:
            check(primary_enabled(v, button) == can_finish, f"{name}: Finish enabled, want {can_finish}")


# --- settings ---------------------------------------------------------------------------


CLEANUP_ON = ("On. If it fails, times out, or answers oddly, the raw transcript is pasted instead — dictation "
              "always produces something.")
CLEANUP_OFF = "Off; every word you say is typed as it was heard, with only casing and punctuation corrected."
NOT_CONNECTED = "Not connected. Dictation needs a connection to Wrenly."
# The switches: their texts, their settings and the settings' initial values.
SWITCHES = [("Drop filler words and fix punctuation", "cleanup_enabled", True),
            ("Restore the clipboard after pasting", "restore_clipboard", True),
            ("Start Wrenly Zudor at login", "launch_at_login", False),
            ("Keep the last recording on disk", "keep_audio", False),
            ("Keep the last transcript in this window", "keep_history", False)]


def test_settings():
    # fixture: the recording length shown, the account button, what stands
    # before "Apply text fields".
    cases = [("settings_error_status", "90s", "Connect", "error"),
             ("settings_status", "300s", "Refresh", "status"),
             ("settings_transcript", "15s", "Refresh", "room")]
    for name, seconds, account, before in cases:
        m = model(name)
        v = View(m, png=True, size=(620, 1200), where=name)
        if not v.ok:
            continue
        texts = v.texts()
        legends = [t for t in texts if t.isupper() and len(t) > 3]
        want = ["HOLD-TO-TALK KEY", "ACCOUNT", "CLEANUP", "BEHAVIOUR", "WHAT IS KEPT"]
        want += ["LAST TRANSCRIPT"] if m.get("transcriptText") else []
        check(legends == want, f"{name}: legends {legends}")
        check(texts[texts.index("HOLD-TO-TALK KEY") + 1:][:2] == ["Right Option", "Hold Right Option anywhere to "
                                                                   "dictate."], f"{name}: the key panel")
        # The recording length between its two buttons.
        length = v.one("Maximum recording length").parent
        row = [(n.kind, name_of(n)) for n in v.within(length)]
        check(row == [("text", "Maximum recording length"), ("button", "Shorter"), ("text", seconds),
                      ("button", "Longer")], f"{name}: {row}")
        check(v.one(l="Shorter").s == "-" and v.one(l="Longer").s == "+", f"{name}: the length buttons' texts")
        # The account: the warning row without a token, the note under it;
        # the field shows the draft, not the stored language.
        connected = m.get("has_token", False)
        check((NOT_CONNECTED in texts) != connected, f"{name}: the not-connected row")
        acc = v.one(account, kind="button")
        if acc and not connected:
            warn = v.find(kind="icon", nodes=v.within(acc.parent))
            check(len(warn) == 1 and has_ink(v.image, warn[0].box(), WARNING), f"{name}: the account warning")
        note = m.get("accountNote", "")
        check((note in texts) == bool(note), f"{name}: account note")
        field = v.one(l="Language code", kind="text_field")
        check(field is not None and field.s == m.get("languageDraft", ""), f"{name}: the field shows {field}")
        check((CLEANUP_ON in texts) == m.get("cleanup_enabled", True) != (CLEANUP_OFF in texts), f"{name}: cleanup")
        # Each switch on its accent exactly while its setting is on.
        for label, field, initial in SWITCHES:
            switch = v.one(label, kind="switch")
            if switch:
                track = (switch.x, switch.y, switch.x + 40, switch.y + switch.h)
                check(has_ink(v.image, track, ACCENT) == m.get(field, initial), f"{name}: the switch {label!r}")
        # The last transcript, whole, with its Clear.
        transcript = m.get("transcriptText")
        check((transcript in texts if transcript else "Clear" not in [n.s for n in v.nodes]),
              f"{name}: the last transcript")
        # The message row: error (with its icon) over status over room, then
        # Apply at the trailing edge.
        apply = v.one("Apply text fields", kind="button")
        if not apply:
            continue
        row = [(n.kind, n.s) for n in v.within(apply.parent)]
        want = {"error": [("icon", ""), ("text", m.get("errorText"))],
                "status": [("text", m.get("statusText"))], "room": [("spacer", "")]}[before] + [("button", apply.s)]
        check(row == want, f"{name}: message row {row}")
        check(abs(apply.x + apply.w - 600) < 0.01, f"{name}: Apply ends at {apply.x + apply.w}")
        if before == "error":
            icon = v.within(apply.parent)[0]
            check(has_ink(v.image, icon.box(), WARNING), f"{name}: the error's alert is not in the warning ink")
            check(m["statusText"] not in texts, f"{name}: the status shows beside the error")
    # While a request runs the account button is disabled: drawn otherwise
    # than the same button idle.
    looks = []
    for state in (1, 0):
        v = View(model("settings_error_status", account_state=state), png=True, where=f"account_state {state}")
        button = v.one("Connect", kind="button") if v.ok else None
        looks.append([p for _, _, p in v.image.pixels(button.box())] if button else None)
    check(looks[0] is not None and looks[0] != looks[1], "Connect looks the same busy and idle")


# --- vocabulary -------------------------------------------------------------------------


WORDS = ("Names, products and jargon the transcriber would otherwise spell its own way. They are given to it "
         "before it hears you. If a word is reliably mis-heard as something else, say what — the correction is "
         "applied even when the transcriber gets it wrong.")
SNIPPETS = ("Say the phrase, get the text. The replacement is literal and happens after cleanup, so what lands is "
            "exactly what you saved here — a model is never asked to remember your address.")
PINS = ("The style is normally chosen from the application you are dictating into. Pin one here when you "
        "disagree — a pin always wins.")
STYLES = {"auto": "Match the app", "message": "Chat message", "email": "Email", "notes": "Notes",
          "code": "Code and terminals", "prose": "Prose", "verbatim": "Verbatim"}


def list_rows(v, legend):
    """The rows of the list under a legend (its group's third child; None
    when that is the line saying it is empty), checked to stand between
    separators."""
    group = v.one(legend, kind="text").parent
    third = [n for n in v.within(group) if n.depth == group.depth + 1][2]
    if third.kind != "column":
        return None
    children = [n for n in v.within(third) if n.depth == third.depth + 1]
    kinds = [n.kind for n in children]
    check(kinds == ["separator", "row"] * (len(kinds) // 2) + ["separator"], f"{v.where}: {legend} list {kinds}")
    return [n for n in children if n.kind == "row"]


def test_vocabulary():
    # fixture, size, the terms' and the snippets' Add enabled, the pin row
    for name, height, add_term, add_snippet, pin in (("vocabulary_empty", 700, False, False, True),
                                                     ("vocabulary_three_terms", 1000, True, True, False),
                                                     ("vocabulary_full", 8600, False, False, False)):
        m = model(name)
        v = View(m, png=True, size=(620, height), where=name)
        if not v.ok:
            continue
        texts = v.texts()
        for intro in (WORDS, SNIPPETS, PINS):
            check(intro in texts, f"{name}: {intro[:30]!r}")
        terms, snippets, profiles = m.get("terms", []), m.get("snippets", []), m.get("profiles", [])
        empty = ["Nothing added yet."] * (not terms) + ["Nothing added yet."] * (not snippets)
        check([t for t in texts if t == "Nothing added yet."] == empty, f"{name}: empty lines")
        check(("Nothing pinned; every application is matched automatically." in texts) == (not profiles),
              f"{name}: no pins line")
        for legend, entries in (("WORDS", terms), ("SNIPPETS", snippets), ("FORMATTING PER APPLICATION", profiles)):
            rows = list_rows(v, legend)
            check((rows is None) == (not entries) and len(rows or []) == len(entries),
                  f"{name}: {legend} {len(rows or [])} rows for {len(entries)}")
        # Each term's row: the term, "heard as" when it has one, its Remove
        # labelled with it, right of it.
        for row, t in zip(list_rows(v, "WORDS") or [], terms):
            shown = [(n.kind, n.s) for n in v.within(row) if n.kind in ("text", "button")]
            want = [("text", t["term"])] + ([("text", "heard as " + t["sounds_like"])] if t["sounds_like"] else [])
            check(shown == want + [("button", "Remove")], f"{name}: term row {shown}")
            remove = v.find(kind="button", nodes=v.within(row))[-1]
            check(remove.l == "Remove " + t["term"] and remove.parent is row and remove.x > row.x + row.w / 2,
                  f"{name}: {remove}")
        for row, s in zip(list_rows(v, "SNIPPETS") or [], snippets):
            shown = [(n.kind, name_of(n)) for n in v.within(row) if n.kind in ("text", "button")]
            check(shown == [("text", s["trigger"]), ("text", s["expansion"]), ("button", "Remove " + s["trigger"])],
                  f"{name}: snippet row {shown}")
        for row, p in zip(list_rows(v, "FORMATTING PER APPLICATION") or [], profiles):
            shown = [(n.kind, n.s, n.l) for n in v.within(row)]
            want = [("text", p["name"], ""), ("button", STYLES[p["style"]], "Change the style for " + p["name"]),
                    ("button", "Unpin", "Unpin " + p["name"])]
            check(shown == want, f"{name}: profile row {shown}")
        adds = v.find("Add", kind="button")
        if check(len(adds) == 2, f"{name}: {adds}"):
            check(primary_enabled(v, adds[0]) == add_term, f"{name}: the terms' Add, want {add_term}")
            check(primary_enabled(v, adds[1]) == add_snippet, f"{name}: the snippets' Add, want {add_snippet}")
        last = f"You last dictated into {m.get('lastAppName')}."
        check((last in texts) == pin and (("Pin a style for it" in [n.s for n in v.nodes]) == pin), f"{name}: pin row")
        # The note's row closes the screen while there is a note.
        note = m.get("vocabularyNote")
        last = [n for n in v.nodes if n.depth == 3][-1]
        check(last.kind == ("row" if note else "column"), f"{name}: the screen ends with {last}")
        if note and check(v.texts(v.within(last)) == [note], f"{name}: the note row {v.within(last)}"):
            check(v.image.at(int(last.x) + 4, int(last.y) + 4)[:3] == SURFACE_SUBTLE, f"{name}: the note's ground")
        if name == "vocabulary_full":
            check(len(v.nodes) <= 1024, f"{name}: {len(v.nodes)} nodes")
            # Every style's text, and one picture at the window's size too.
            check({STYLES[p["style"]] for p in profiles} == set(STYLES.values()), f"{name}: styles")
            check(View(m, png=True, where=name + " 620x520").image is not None, f"{name}: no picture at 620x520")


def test_vocabulary_rekeyed():
    # The first of three terms removed: the rows keep their places, so the
    # second term now has the first row's ids and answers for index 0.
    m = model("vocabulary_three_terms")
    before = View(m, where="three terms")
    after = View(dict(m, terms=m["terms"][1:]), where="first removed")
    if not (before.ok and after.ok):
        return
    rows_before, rows_after = list_rows(before, "WORDS"), list_rows(after, "WORDS")
    check(len(rows_after) == 2, f"after: {len(rows_after)} rows")
    for a, b in zip(rows_after, rows_before):
        check(a.id == b.id, f"row {a.index}: id {a.id}, was {b.id}")
        ra, rb = (x.find(kind="button", nodes=x.within(r))[0] for x, r in ((after, a), (before, b)))
        check(ra.id == rb.id, f"{ra.l}: id {ra.id}, was {rb.id}")
    removes = after.find(s="Remove", kind="button")[:2]
    check([r.l for r in removes] == ["Remove Zudor", "Remove Zürich"], f"after: {removes}")
    answers = after.ask([(r, "press") for r in removes])
    check(answers == ["msg remove_term index=0", "msg remove_term index=1"], f"after: {answers}")


# --- diagnostics ------------------------------------------------------------------------


STATUS_LABELS = ["Platform backend", "Global hotkey", "Accessibility / input monitoring", "Microphone",
                 "Transcription", "Cleanup", "Language"]


def test_diagnostics():
    # fixture and changes: each status row's value and whether it is ok
    ok = ["macos", "Right Option", "Not required on this system", "Granted", "Wrenly", "On", "de"]
    cases = [
        ("diagnostics_ok", {}, list(zip(ok, [True] * 7))),
        ("diagnostics_warning", {}, [("macos", False), ("Right Option", False), ("Not decided yet", False),
                                     ("Denied", False), ("Wrenly", False), ("Off", False), ("auto-detect", True)]),
        # A token but no usable key: transcription still warns.
        ("diagnostics_ok", {"hotkey": {"code": 212, "modifiers": 1}},
         list(zip(["macos", "Shift+Right Option"] + ok[2:], [True] * 4 + [False, True, True]))),
        # The key code 0 reads "Not set", whatever its flags.
        ("diagnostics_ok", {"hotkey": {"code": 0, "modifiers": 9}, "accessibility_state": 1, "microphone_state": 3},
         list(zip(["macos", "Not set", "Granted", "Not required on this system"] + ok[4:],
                  [True] * 4 + [False, True, True]))),
    ]
    for name, changes, rows in cases:
        m = model(name, **changes)
        where = f"{name} {changes or ''}"
        v = View(m, png=True, size=(620, 700), where=where)
        if not v.ok:
            continue
        texts = v.texts()
        check(texts[2:4] == ["What this machine can do", "Every faculty Wrenly Zudor needs, and whether the "
                             "platform layer can provide it here."], f"{where}: {texts[2:4]}")
        first = v.one(STATUS_LABELS[0]).parent
        column = first.parent
        children = [n for n in v.within(column) if n.depth == column.depth + 1]
        check([n.kind for n in children] == ["separator", "row"] * 7 + ["separator"], f"{where}: status column")
        for row, label, (value, good) in zip([n for n in children if n.kind == "row"], STATUS_LABELS, rows):
            shown = [(n.kind, n.s) for n in v.within(row) if n.kind in ("text", "icon")]
            check(shown == [("text", label), ("text", value), ("icon", "")], f"{where}: {label} row {shown}")
            icon = v.find(kind="icon", nodes=v.within(row))[0]
            inks = (has_ink(v.image, icon.box(), SUCCESS), has_ink(v.image, icon.box(), WARNING))
            check(inks == ((True, False) if good else (False, True)), f"{where}: {label}: success, warning {inks}")
        # The panels between the rows and the buttons, in this order.
        after = texts[texts.index(STATUS_LABELS[-1]) + 2:]
        want = []
        if m.get("hotkeyErrorText"):
            want += ["Hotkey unavailable", m["hotkeyErrorText"]]
        if m.get("cleanupNoteText"):
            want += ["LAST CLEANUP", m["cleanupNoteText"]]
        if m.get("errorText"):
            want += [m["errorText"]]
        check(after == want, f"{where}: under the rows {after}")
        if m.get("hotkeyErrorText"):
            panel = v.one("Hotkey unavailable").parent
            check(v.image.at(int(panel.x) + 4, int(panel.y) + 4)[:3] == SURFACE_SUBTLE, f"{where}: the panel's ground")
            check(has_ink(v.image, v.one("Hotkey unavailable").box(), WARNING), f"{where}: its title's ink")
        if m.get("errorText"):
            icon = [n for n in v.within(v.one(m["errorText"]).parent) if n.kind == "icon"]
            check(len(icon) == 1 and has_ink(v.image, icon[0].box(), WARNING), f"{where}: the error's alert")
        # "Dictate now" sends its message on every press.
        dictate = v.one("Dictate now", kind="button")
        if dictate:
            check(v.ask([(dictate, "press")] * 2) == ["msg toggle_session"] * 2, f"{where}: Dictate now twice")


def main():
    global TOOL, WORK, BATCH
    if len(sys.argv) != 2:
        print("usage: main_screens_test.py WRENLY_VIEW")
        return 2
    TOOL = sys.argv[1]
    with tempfile.TemporaryDirectory() as work, CanvasBatch(TOOL) as batch:
        WORK, BATCH = work, batch
        return checks.run((test_every_fixture, test_navigation, test_onboarding_permissions, test_onboarding_key,
                     test_onboarding_connect, test_settings, test_vocabulary, test_vocabulary_rekeyed,
                     test_diagnostics))


if __name__ == "__main__":
    sys.exit(main())
