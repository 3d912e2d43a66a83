#!/usr/bin/env python3
"""An independent model of the text editing operations on `bytes`, checked
against `vorlin-canvas edit` over random event sequences.

usage: canvas_edit_model.py TOOL [SEQUENCES] [SEED]
Exits 0 when every line the tool printed matches the model, 1 otherwise.
"""
import random
import subprocess
import sys

U64 = (1 << 64) - 1
KINDS = ["insert", "delete_backward", "delete_forward", "delete_word_backward", "delete_word_forward", "clear",
         "move", "set_selection", "set_composition", "commit_composition", "cancel_composition"]
DIRS = ["left", "right", "word_left", "word_right", "start", "end"]


def cont(b):
    return 0x80 <= b <= 0xBF


def seqlen(b):
    if b < 0x80:
        return 1
    if b & 0xE0 == 0xC0:
        return 2
    if b & 0xF0 == 0xE0:
        return 3
    if b & 0xF8 == 0xF0:
        return 4
    return 1


def word(b):
    return b >= 0x80 or chr(b).isascii() and (chr(b).isalnum() or b == 0x5F)


def snap(t, p):
    if p >= len(t):
        return len(t)
    while p > 0 and cont(t[p]):
        p -= 1
    return p


def crlf(t, p):
    if 0 < p < len(t) and t[p] == 0x0A and t[p - 1] == 0x0D:
        return p - 1
    return p


def norm(t, p):
    return crlf(t, snap(t, p))


def fwd(t, p):
    return max(p + 1, min(len(t), p + seqlen(t[p])))


def back(t, p):
    q = p - 1
    while q > 0 and cont(t[q]):
        q -= 1
    return q


def next_pos(t, p):
    if p >= len(t):
        return len(t)
    if t[p] == 0x0D and p + 1 < len(t) and t[p + 1] == 0x0A:
        return p + 2
    return fwd(t, p)


def prev_pos(t, p):
    return 0 if p == 0 else crlf(t, back(t, p))


def next_word(t, p):
    p = snap(t, p)
    while p < len(t) and not word(t[p]):
        p = fwd(t, p)
    while p < len(t) and word(t[p]):
        p = fwd(t, p)
    return p


def prev_word(t, p):
    p = snap(t, p)
    while p > 0 and not word(t[back(t, p)]):
        p = back(t, p)
    while p > 0 and word(t[back(t, p)]):
        p = back(t, p)
    return p


class State:
    def __init__(self, text=b"", anchor=0, focus=0, aff=False, comp=None):
        self.text, self.anchor, self.focus, self.aff, self.comp = text, anchor, focus, aff, comp

    def line(self, overflow=False):
        c = "-" if self.comp is None else "%d-%d" % self.comp
        s = "%s %d %d %d %s" % (self.text.hex() or "-", self.anchor, self.focus, 1 if self.aff else 0, c)
        return s + (" overflow" if overflow else "")


def normalize(s):
    t = s.text
    sf = snap(t, s.focus)
    f = crlf(t, sf)
    aff = s.aff if f == sf else False
    comp = None
    if s.comp is not None:
        a, b = min(s.comp[0], len(t)), min(s.comp[1], len(t))
        comp = (snap(t, min(a, b)), snap(t, max(a, b)))
    return State(t, norm(t, s.anchor), f, aff, comp)


def edit_range(s):
    a, b = s.comp if s.comp is not None else (s.anchor, s.focus)
    a, b = min(a, len(s.text)), min(b, len(s.text))
    return min(a, b), max(a, b)


class TooSmall(Exception):
    pass


def replace(t, a, b, ins, cap):
    a, b = snap(t, min(a, len(t))), snap(t, min(b, len(t)))
    start, end = min(a, b), max(a, b)
    new = t[:start] + ins + t[end:]
    if len(new) > cap:
        raise TooSmall()
    return new, start, start + len(ins)


def caret(t, p):
    p = norm(t, p)
    return State(t, p, p)


def apply(s, ev, cap):
    s = normalize(s)
    t = s.text
    lo, hi = edit_range(s)
    k = ev[0]
    if k == "insert":
        new, start, end = replace(t, lo, hi, ev[1], cap)
        return caret(new, end)
    if k in ("delete_backward", "delete_word_backward"):
        if lo != hi:
            new, start, _ = replace(t, lo, hi, b"", cap)
            return caret(new, start)
        if s.focus == 0:
            return caret(t, 0)
        frm = prev_pos(t, s.focus) if k == "delete_backward" else prev_word(t, s.focus)
        new, start, _ = replace(t, frm, s.focus, b"", cap)
        return caret(new, start)
    if k in ("delete_forward", "delete_word_forward"):
        if lo != hi:
            new, start, _ = replace(t, lo, hi, b"", cap)
            return caret(new, start)
        if s.focus >= len(t):
            return caret(t, len(t))
        to = next_pos(t, s.focus) if k == "delete_forward" else next_word(t, s.focus)
        new, start, _ = replace(t, s.focus, to, b"", cap)
        return caret(new, start)
    if k == "clear":
        return State()
    if k == "move":
        d, extend = ev[1], ev[2]
        a, f = s.anchor, s.focus
        slo, shi = min(a, f, len(t)), min(max(a, f), len(t))
        step = extend or a == f
        nf = {"left": lambda: prev_pos(t, f) if step else slo,
              "right": lambda: next_pos(t, f) if step else shi,
              "word_left": lambda: prev_word(t, f) if step else slo,
              "word_right": lambda: next_word(t, f) if step else shi,
              "start": lambda: 0, "end": lambda: len(t)}[d]()
        nf = norm(t, nf)
        na = norm(t, a if extend else nf)
        return State(t, na, nf)
    if k == "set_selection":
        a, f, aff = ev[1], ev[2], ev[3]
        sf = snap(t, f)
        nf = crlf(t, sf)
        return State(t, norm(t, a), nf, aff and nf == sf)
    if k == "set_composition":
        m, cur = ev[1], ev[2]
        new, start, end = replace(t, lo, hi, m, cap)
        c = len(m) if cur is None else min(cur, len(m))
        c = norm(m, c)
        p = norm(new, start + c)
        return State(new, p, p, False, (start, end))
    if k == "commit_composition":
        return State(t, s.anchor, s.focus, s.aff, None)
    if k == "cancel_composition":
        if s.comp is None:
            return s
        new, start, _ = replace(t, s.comp[0], s.comp[1], b"", cap)
        return caret(new, start)
    raise ValueError(k)


def clamped(s, ev, cap):
    if ev[0] != "insert":
        return None
    s = normalize(s)
    lo, hi = edit_range(s)
    remaining = len(s.text) - (hi - lo)
    if cap <= remaining:
        return None
    free = cap - remaining
    ins = ev[1]
    if free >= len(ins):
        return None
    p = free
    while p > 0 and cont(ins[p]):
        p -= 1
    if p == 0:
        return None
    return ("insert", ins[:p])


def buffer_apply(s, overflow, ev, cap):
    try:
        return apply(s, ev, cap), False
    except TooSmall:
        shorter = clamped(s, ev, cap)
        if shorter is None:
            return s, True
        try:
            return apply(s, shorter, cap), True
        except TooSmall:
            return s, True


PIECES = [b"a", b"b", b"Z", b"_", b"7", b" ", b"\t", b",", b".", b"\r\n", b"\r", b"\n", b"\xc3\xa9", b"\xe2\x82\xac",
          b"\xf0\x9f\x99\x82", b"\x80", b"\xbf", b"\xff", b"\xe2\x82", b"\xc3"]


def rand_text(rng, n):
    return b"".join(rng.choice(PIECES) for _ in range(n))


def rand_offset(rng, s):
    r = rng.random()
    if r < 0.05:
        return U64
    if r < 0.15:
        return len(s.text) + rng.randrange(4)
    return rng.randrange(len(s.text) + 1)


def rand_event(rng, s):
    k = rng.choice(KINDS)
    if k == "insert":
        return ("insert", rand_text(rng, rng.randrange(4)))
    if k == "move":
        return ("move", rng.choice(DIRS), rng.random() < 0.4)
    if k == "set_selection":
        return ("set_selection", rand_offset(rng, s), rand_offset(rng, s), rng.random() < 0.5)
    if k == "set_composition":
        cur = None if rng.random() < 0.4 else rng.randrange(6)
        return ("set_composition", rand_text(rng, rng.randrange(3)), cur)
    return (k,)


def event_line(ev):
    k = ev[0]
    if k == "insert":
        return "insert " + (ev[1].hex() or "-")
    if k == "move":
        return "move %s%s" % (ev[1], " extend" if ev[2] else "")
    if k == "set_selection":
        return "set_selection %d %d %d" % (ev[1], ev[2], 1 if ev[3] else 0)
    if k == "set_composition":
        return "set_composition %s%s" % (ev[1].hex() or "-", "" if ev[2] is None else " %d" % ev[2])
    return k


def run(tool, buffer, sequences, rng):
    lines, want = [], []
    for _ in range(sequences):
        n = rng.randrange(0, (buffer or 40) + 1)
        s = State(rand_text(rng, n)[: buffer or None])
        overflow = False
        lines.append("text " + (s.text.hex() or "-"))
        want.append(s.line())
        if rng.random() < 0.5:
            s.anchor, s.focus, s.aff = rand_offset(rng, s), rand_offset(rng, s), rng.random() < 0.5
            lines.append("sel %d %d %d" % (s.anchor, s.focus, 1 if s.aff else 0))
            want.append(s.line())
        for _ in range(rng.randrange(1, 12)):
            ev = rand_event(rng, s)
            lines.append(event_line(ev))
            if buffer:
                s, overflow = buffer_apply(s, overflow, ev, buffer)
            else:
                s = apply(s, ev, 1 << 24)
            want.append(s.line(overflow))
    args = [tool, "edit"] + (["--buffer", str(buffer)] if buffer else [])
    out = subprocess.run(args, input=("\n".join(lines) + "\n").encode(), capture_output=True, check=True).stdout
    got = out.decode().splitlines()
    if len(got) != len(want):
        print("line count: got %d, want %d" % (len(got), len(want)))
        return False
    for i, (g, w) in enumerate(zip(got, want)):
        if g != w:
            ctx = lines[max(0, i - 4): i + 1]
            print("mismatch at line %d (buffer %s):\n  %s\n got  %s\n want %s" % (i, buffer, "\n  ".join(ctx), g, w))
            return False
    return True


def main():
    tool = sys.argv[1]
    sequences = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    rng = random.Random(seed)
    ok = all(run(tool, b, sequences, rng) for b in (0, 8, 48, 400))
    print("ok" if ok else "FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
