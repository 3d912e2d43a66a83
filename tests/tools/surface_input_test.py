#!/usr/bin/env python3
"""A surface's pointer, wheel, pinch and key input, its text-input client and
its Edit menu, through vorlin-host-script.

Usage: surface_input_test.py TOOL. Each case is a script the tool runs as a
child process on a 400 x 300 surface filling window 1 (the virtual clock;
"advance MS" lets it run), and the lines it must print: the surface's
events (kind 13 and 14, every non-zero member in record order) and the
tool's read-backs, the window's and frames' own events left out.
"""
import re
import subprocess
import sys

NOISE = re.compile(r"^(event (0|1|2|3|4|11|12|15)\b|call |view )")

CASES = [
    # The first move after an idle spell goes out on the next turn; later
    # ones wait for the screen's interval and only the last is kept, with
    # the time it was queued. Wheel deltas add up: +3 and -3 make nothing,
    # and leave the interval running from the last wheel sent, so the next
    # wheel goes out at once (before the press that follows it).
    ("coalesced motion and wheel", """
move 1 1
advance 100
move 10 10
move 20 20
advance 5
move 25 25
advance 2
move 30 40
advance 20
wheel 5 5 0 1
advance 1
wheel 5 5 0 3
wheel 5 5 0 -3
wheel 5 5 0 0
advance 20
wheel 5 5 2 0
advance 5
down 7 7
"""),
    # An end without a pinch is nothing; a begin reports magnification 0
    # then its step; steps are kept at -0.9990234375 and a zero step is not
    # reported; a change without a begin begins first.
    ("pinch phases", """
pinch end 0.5 10 10
pinch begin 0 10 10
pinch change -2 10 10
pinch change 0 10 10
pinch end 0.25 10 10
pinch change 0.5 10 10
pinch cancel 0 10 10
"""),
    # Control-click is the secondary button to its release; other buttons
    # by their number; drags and the release go to the press's view at
    # the top edge (y 0) and the bottom edge (y = height); an exit flushes
    # the waiting motion.
    ("buttons and edges", """
down 10 20 +control
up 10 20
down 10 20 button 1
up 10 20 button 1
down 10 20 button 4
drag 30 0 button 4
up 10 300 button 4
down 10 300
up 10 300
move 5 5
exit 5 5
"""),
    # Without a focused text field a key goes out, then the text it types:
    # Shift+1 is "1" with shift, keypad Enter (U+0003) is named by its
    # character, not "enter".
    ("keys without a text field", """
key down 1 +shift
key up 1 +shift
key down q
key down enter chars 03
key down backspace
key down arrowleft +option
key down f5
do insertTab:
"""),
    # With a focused text field: text only for a typed key, the bindings'
    # commands as synthetic key downs, a key no binding means (Command+B,
    # Home, Control+A) as itself, Option or Command with a left or right
    # arrow as itself without interpretation, a command outside the table
    # as nothing.
    ("keys in a focused text field", """
a11y-nodes id=4,role=5,value=abc,states=0x3,actions=0x61
key down a +command
key down b +command
key down x
key down arrowleft +option
key down arrowright +command
key down arrowleft +shift
key down backspace
key down tab +shift
key down enter chars 03
key down escape
key down home
key down a +control
do moveWordLeft:
do insertTab:
"""),
    # The input method: a composition replaced by other text is cancelled
    # before the text goes in; inserting exactly the composition commits
    # it; an empty composition cancels only what is composed; the selection
    # is clamped into the composition, counted in UTF-16 units.
    ("input method", """
cancel
compose 6162 2
text-state
commit 63
text-state
compose 6162
commit 6162
commit
compose 6162 1
cancel
mark abc 5 2
text-state
mark %F0%9F%98%80a none 0
text-state
compose 61
commit
text 78
"""),
    # The input method's geometry from the focused field: a 200-point field
    # of 10 characters has an inset of 12 and 176 usable points, so the
    # caret at 3 starts 64.8 right of its edge and is 17.6 wide; a 40-point
    # field's inset is raised to 4. Without a field: a one-point rect at the
    # surface's left edge, and index 0. (Screen coordinates: the window's
    # content starts at 320,137.5.)
    ("text geometry", """
text-rect 2 1
text-index 10 10
a11y-nodes id=4,role=5,value=abcdefghij,states=0x3,frame=0:0:200:30 id=5,role=5,value=abcd,states=0x1,frame=0:40:40:20
text-rect 3 0
text-rect none 4
text-rect 8 9
text-index 384.8 400
text-index 0 0
text-index 9999 0
a11y-nodes id=5,role=5,value=abcd,states=0x3,frame=0:40:40:20
text-rect 0 0
"""),
    # The Edit menu: copy always on and always sent; the others need a
    # focused text field, undo and redo its flags too; a disabled item lets
    # its key through to the field.
    ("edit menu", """
down 1 1
up 1 1
menu-state
edit copy:
edit paste:
a11y-nodes id=4,role=5,value=abc,states=0x203
menu-state
edit undo:
edit redo:
edit cut:
edit selectAll:
key down z +command +shift
a11y-nodes id=4,role=5,value=abc,states=0x403
menu-state
"""),
    # The cursor shows over the surface's uncovered parts only: set while
    # the mouse is over a view covering it, it waits until the mouse comes
    # back onto the surface.
    ("cursor and covered rects", """
cursor-rects
view cover button 100 50 100 100
cursor-rects
move 150 100
cursor main 2
cursor-rects
move 300 250
cursor-rects
cursor main 9
cursor-rects
"""),
]

EXPECTED = {
    'coalesced motion and wheel': [
        'event 13 windowId=1 x=1 y=1 label=main timestampNs=1700000000000000000 inputKind=2',
        'event 13 windowId=1 x=10 y=10 label=main timestampNs=1700000000100000000 inputKind=2',
        'event 13 windowId=1 x=30 y=40 label=main timestampNs=1700000000107000000 inputKind=2',
        'event 13 windowId=1 x=5 y=5 label=main timestampNs=1700000000127000000 inputKind=4 deltaY=1',
        'event 13 windowId=1 x=5 y=5 label=main timestampNs=1700000000148000000 inputKind=4 deltaX=2',
        'event 13 windowId=1 x=7 y=7 label=main timestampNs=1700000000153000000',
    ],
    'pinch phases': [
        'event 13 windowId=1 x=10 y=10 label=main timestampNs=1700000000000000000 inputKind=12',
        'event 13 windowId=1 magnification=-0.9990234375 x=10 y=10 label=main timestampNs=1700000000000000000 inputKind=13',
        'event 13 windowId=1 magnification=0.25 x=10 y=10 label=main timestampNs=1700000000000000000 inputKind=13',
        'event 13 windowId=1 x=10 y=10 label=main timestampNs=1700000000000000000 inputKind=14',
        'event 13 windowId=1 x=10 y=10 label=main timestampNs=1700000000000000000 inputKind=12',
        'event 13 windowId=1 magnification=0.5 x=10 y=10 label=main timestampNs=1700000000000000000 inputKind=13',
        'event 13 windowId=1 x=10 y=10 label=main timestampNs=1700000000000000000 inputKind=14',
    ],
    'buttons and edges': [
        'event 13 windowId=1 x=10 y=20 modifiers=4 label=main timestampNs=1700000000000000000 button=1',
        'event 13 windowId=1 x=10 y=20 label=main timestampNs=1700000000000000000 inputKind=1 button=1',
        'event 13 windowId=1 x=10 y=20 label=main timestampNs=1700000000000000000 button=1',
        'event 13 windowId=1 x=10 y=20 label=main timestampNs=1700000000000000000 inputKind=1 button=1',
        'event 13 windowId=1 x=10 y=20 label=main timestampNs=1700000000000000000 button=4',
        'event 13 windowId=1 x=30 label=main timestampNs=1700000000000000000 inputKind=3 button=4',
        'event 13 windowId=1 x=10 y=300 label=main timestampNs=1700000000000000000 inputKind=1 button=4',
        'event 13 windowId=1 x=10 y=300 label=main timestampNs=1700000000000000000',
        'event 13 windowId=1 x=10 y=300 label=main timestampNs=1700000000000000000 inputKind=1',
        'event 13 windowId=1 x=5 y=5 label=main timestampNs=1700000000000000000 inputKind=2',
        'event 13 windowId=1 x=5 y=5 label=main timestampNs=1700000000000000000 inputKind=11',
    ],
    'keys without a text field': [
        'event 13 windowId=1 y=300 modifiers=16 label=main keyText=1 timestampNs=1700000000000000000 inputKind=5',
        'event 13 windowId=1 label=main inputText=! timestampNs=1700000000000000000 inputKind=7',
        'event 13 windowId=1 y=300 modifiers=16 label=main keyText=1 timestampNs=1700000000000000000 inputKind=6',
        'event 13 windowId=1 y=300 label=main keyText=q timestampNs=1700000000000000000 inputKind=5',
        'event 13 windowId=1 label=main inputText=q timestampNs=1700000000000000000 inputKind=7',
        'event 13 windowId=1 y=300 label=main keyText=\x03 timestampNs=1700000000000000000 inputKind=5',
        'event 13 windowId=1 y=300 label=main keyText=backspace timestampNs=1700000000000000000 inputKind=5',
        'event 13 windowId=1 y=300 modifiers=8 label=main keyText=arrowleft timestampNs=1700000000000000000 inputKind=5',
        'event 13 windowId=1 y=300 label=main keyText=f5 timestampNs=1700000000000000000 inputKind=5',
    ],
    'keys in a focused text field': [
        'result 1 elements=1',
        'event 13 windowId=1 y=300 modifiers=3 label=main keyText=a timestampNs=1700000000000000000 inputKind=5',
        'event 13 windowId=1 y=300 modifiers=3 label=main keyText=b timestampNs=1700000000000000000 inputKind=5',
        'event 13 windowId=1 label=main inputText=x timestampNs=1700000000000000000 inputKind=7',
        'event 13 windowId=1 y=300 modifiers=8 label=main keyText=arrowleft timestampNs=1700000000000000000 inputKind=5',
        'event 13 windowId=1 y=300 modifiers=3 label=main keyText=arrowright timestampNs=1700000000000000000 inputKind=5',
        'event 13 windowId=1 y=300 modifiers=16 label=main keyText=arrowleft timestampNs=1700000000000000000 inputKind=5',
        'event 13 windowId=1 y=300 label=main keyText=backspace timestampNs=1700000000000000000 inputKind=5',
        'event 13 windowId=1 y=300 modifiers=16 label=main keyText=tab timestampNs=1700000000000000000 inputKind=5',
        'event 13 windowId=1 y=300 label=main keyText=enter timestampNs=1700000000000000000 inputKind=5',
        'event 13 windowId=1 y=300 label=main keyText=escape timestampNs=1700000000000000000 inputKind=5',
        'event 13 windowId=1 y=300 label=main keyText=home timestampNs=1700000000000000000 inputKind=5',
        'event 13 windowId=1 y=300 modifiers=4 label=main keyText=a timestampNs=1700000000000000000 inputKind=5',
        'event 13 windowId=1 y=300 label=main keyText=tab timestampNs=1700000000000000000 inputKind=5',
    ],
    'input method': [
        'event 13 windowId=1 label=main inputText=ab timestampNs=1700000000000000000 inputKind=8 hasCompositionCursor=1 compositionCursor=2',
        'result marked=ab markedRange=0,2 selected=2,0 hasMarked=1',
        'event 13 windowId=1 label=main timestampNs=1700000000000000000 inputKind=10',
        'event 13 windowId=1 label=main inputText=c timestampNs=1700000000000000000 inputKind=7',
        'result marked= markedRange=none,0 selected=1,0 hasMarked=0',
        'event 13 windowId=1 label=main inputText=ab timestampNs=1700000000000000000 inputKind=8 hasCompositionCursor=1 compositionCursor=2',
        'event 13 windowId=1 label=main timestampNs=1700000000000000000 inputKind=9',
        'event 13 windowId=1 label=main inputText=ab timestampNs=1700000000000000000 inputKind=8 hasCompositionCursor=1 compositionCursor=1',
        'event 13 windowId=1 label=main timestampNs=1700000000000000000 inputKind=10',
        'event 13 windowId=1 label=main inputText=abc timestampNs=1700000000000000000 inputKind=8 hasCompositionCursor=1 compositionCursor=3',
        'result marked=abc markedRange=0,3 selected=3,0 hasMarked=1',
        'event 13 windowId=1 label=main inputText=😀a timestampNs=1700000000000000000 inputKind=8 hasCompositionCursor=1 compositionCursor=3',
        'result marked=%F0%9F%98%80a markedRange=0,3 selected=3,0 hasMarked=1',
        'event 13 windowId=1 label=main inputText=a timestampNs=1700000000000000000 inputKind=8 hasCompositionCursor=1 compositionCursor=1',
        'event 13 windowId=1 label=main timestampNs=1700000000000000000 inputKind=9',
        'event 13 windowId=1 label=main inputText=x timestampNs=1700000000000000000 inputKind=7',
    ],
    'text geometry': [
        'result rect=320,137.5,1,300 actual=2,1',
        'result index=0',
        'result 1 elements=2',
        'result rect=384.8,407.5,17.600000000000005,30 actual=3,0',
        'result rect=332,407.5,17.6,30 actual=0,0',
        'result rect=472.8,407.5,35.19999999999999,30 actual=8,2',
        'result index=3',
        'result index=0',
        'result index=10',
        'result 1 elements=1',
        'result rect=324,377.5,8,20 actual=0,0',
    ],
    'edit menu': [
        'event 13 windowId=1 x=1 y=1 label=main timestampNs=1700000000000000000',
        'event 13 windowId=1 x=1 y=1 label=main timestampNs=1700000000000000000 inputKind=1',
        'result undo:off redo:off cut:off copy:on paste:off selectAll:off',
        'event 13 windowId=1 y=300 modifiers=3 label=main keyText=c timestampNs=1700000000000000000 inputKind=5',
        'result performed',
        'result disabled',
        'result 1 elements=1',
        'result undo:on redo:off cut:on copy:on paste:on selectAll:on',
        'event 13 windowId=1 y=300 modifiers=3 label=main keyText=z timestampNs=1700000000000000000 inputKind=5',
        'result performed',
        'result disabled',
        'event 13 windowId=1 y=300 modifiers=3 label=main keyText=x timestampNs=1700000000000000000 inputKind=5',
        'result performed',
        'event 13 windowId=1 y=300 modifiers=3 label=main keyText=a timestampNs=1700000000000000000 inputKind=5',
        'result performed',
        'event 13 windowId=1 y=300 modifiers=19 label=main keyText=z timestampNs=1700000000000000000 inputKind=5',
        'result 1 elements=1',
        'result undo:off redo:on cut:on copy:on paste:on selectAll:on',
    ],
    'cursor and covered rects': [
        'result rects=0,0,400,300 cursor=0',
        'result 1',
        'result rects=0,0,400,150 0,250,400,50 0,150,100,100 200,150,200,100 cursor=0',
        'result 1',
        'result rects=0,0,400,150 0,250,400,50 0,150,100,100 200,150,200,100 cursor=0',
        'event 13 windowId=1 x=300 y=250 label=main timestampNs=1700000000000000000 inputKind=2',
        'result rects=0,0,400,150 0,250,400,50 0,150,100,100 200,150,200,100 cursor=2',
        'result 1',
        'result rects=0,0,400,150 0,250,400,50 0,150,100,100 200,150,200,100 cursor=0',
    ],
}


def run(tool, script):
    done = subprocess.run([tool], input=("surface main 400 300\n" + script.lstrip("\n")).encode(),
                          capture_output=True, timeout=60)
    text = done.stdout.decode("utf-8", "surrogateescape")
    return done.returncode, [line for line in text.splitlines() if not NOISE.match(line)]


def main():
    tool = sys.argv[1]
    failures = 0
    for name, script in CASES:
        status, lines = run(tool, script)
        want = EXPECTED[name]
        if status != 0 or lines != want:
            failures += 1
            print(f"FAIL {name} (exit {status})")
            for i in range(max(len(lines), len(want))):
                got = lines[i] if i < len(lines) else "<none>"
                exp = want[i] if i < len(want) else "<none>"
                if got != exp:
                    print(f"  line {i + 1}:\n    want {exp!r}\n    got  {got!r}")
    if failures:
        sys.exit(1)
    print(f"ok: {len(CASES)} transcripts")


if __name__ == "__main__":
    main()
