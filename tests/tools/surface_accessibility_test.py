#!/usr/bin/env python3
"""A surface's widget accessibility elements through vorlin-host-script.

Usage: surface_accessibility_test.py TOOL. Each case is a script run by the
tool as a child process on a 400 x 300 surface and the lines it must print,
the window's and frames' own events left out. The role table is checked
over every role number against a table written here; the rest are golden
transcripts: texts, values and descriptions, selections converted from the
runtime's byte ends to UTF-16 units, states and frames, the requests of
assistive technology and the kind-14 events they send, and the list's
limits.
"""
import re
import subprocess
import sys

SETUP = "surface main 400 300\n"
NOISE = re.compile(r"^event (0|2|3|4|11|12|15)\b")
EVENT = "event 14 windowId=1 label=main timestampNs=1700000000000000000"

ROLES = {2: "AXStaticText", 3: "AXImage", 4: "AXButton", 5: "AXTextField", 8: "AXMenu", 9: "AXMenuItem",
         10: "AXList", 12: "AXRow", 13: "AXTable", 14: "AXCell", 15: "AXButton", 16: "AXCheckBox",
         17: "AXCheckBox", 18: "AXSlider", 19: "AXProgressIndicator", 20: "AXRadioButton"}

CASES = [
    ("texts and values", """
a11y-nodes id=1,role=6,label=tip id=2,role=25,value=hello id=3,role=0 id=4,role=5,label=Name,value=Ann,placeholder=Your%20name id=5,role=18,num=0.5,states=1 id=6,role=18,num=0.5,range=120,max=400 id=7,role=18,range=3,min=1 id=8,role=19,num=nan id=9,role=11,label=item,pos=2,size=5 id=10,role=11,num=1,pos=2,size=5 id=11,role=5,value=x,states=0x80 id=12,role=5,value=x,states=0x180 id=13,role=5,states=0x100 id=14,role=11,pos=1,size=3,states=0x80 id=15,role=11,pos=4294967295,size=7 id=16,role=14,row=3,col=1 id=17,role=12,row=4,rows=9,cols=2 id=18,role=13,rows=9,cols=2,pos=1
elements
""", """
result 1 elements=18
elements count=18 layoutChanged=1
element 0 widget=1 role=AXGroup id=vorlin-widget-1 label=tip states=- actions=0x0 names=- frame=0,300,0,0
element 1 widget=2 role=AXGroup id=vorlin-widget-2 label=hello value=hello chars=5 visible=0,5 states=- actions=0x0 names=- frame=0,300,0,0
element 2 widget=3 role=AXGroup id=vorlin-widget-3 states=- actions=0x0 names=- frame=0,300,0,0
element 3 widget=4 role=AXTextField id=vorlin-widget-4 label=Name value=Ann placeholder=Your%20name chars=3 visible=0,3 states=- actions=0x0 names=- frame=0,300,0,0
element 4 widget=5 role=AXSlider id=vorlin-widget-5 value=0.500 states=enabled actions=0x0 names=- frame=0,300,0,0
element 5 widget=6 role=AXSlider id=vorlin-widget-6 valueNumber=120 min=0 max=400 states=- actions=0x0 names=- frame=0,300,0,0
element 6 widget=7 role=AXSlider id=vorlin-widget-7 valueNumber=3 min=1 states=- actions=0x0 names=- frame=0,300,0,0
element 7 widget=8 role=AXProgressIndicator id=vorlin-widget-8 states=- actions=0x0 names=- frame=0,300,0,0
element 8 widget=9 role=AXGroup id=vorlin-widget-9 label=item description=3%20of%205 index=2 states=- actions=0x0 names=- frame=0,300,0,0
element 9 widget=10 role=AXGroup id=vorlin-widget-10 value=1.000 index=2 states=- actions=0x0 names=- frame=0,300,0,0
element 10 widget=11 role=AXTextField id=vorlin-widget-11 label=x value=x description=Read%20only chars=1 visible=0,1 states=- actions=0x0 names=- frame=0,300,0,0
element 11 widget=12 role=AXTextField id=vorlin-widget-12 label=x value=x description=Read%20only,%20Invalid chars=1 visible=0,1 states=- actions=0x0 names=- frame=0,300,0,0
element 12 widget=13 role=AXTextField id=vorlin-widget-13 description=Invalid states=- actions=0x0 names=- frame=0,300,0,0
element 13 widget=14 role=AXGroup id=vorlin-widget-14 description=2%20of%203 index=1 states=- actions=0x0 names=- frame=0,300,0,0
element 14 widget=15 role=AXGroup id=vorlin-widget-15 description=4294967296%20of%207 index=4294967295 states=- actions=0x0 names=- frame=0,300,0,0
element 15 widget=16 role=AXCell id=vorlin-widget-16 rowRange=3,1 colRange=1,1 states=- actions=0x0 names=- frame=0,300,0,0
element 16 widget=17 role=AXRow id=vorlin-widget-17 index=4 rows=9 cols=2 rowRange=4,1 states=- actions=0x0 names=- frame=0,300,0,0
element 17 widget=18 role=AXTable id=vorlin-widget-18 index=1 rows=9 cols=2 states=- actions=0x0 names=- frame=0,300,0,0
"""),
    # Byte ends of the runtime's selection as UTF-16 units: clamped, put in
    # order, an end inside a character counted from its start, a character
    # above U+FFFF two units; a value that is not UTF-8 counts as none.
    ("selections, states and frames", """
a11y-nodes id=1,role=5,value=abcde,sel=7:3 id=2,role=5,value=h%C3%A9llo,sel=1:3 id=3,role=5,value=a%F0%9F%98%80b,sel=5:1 id=4,role=5,value=h%C3%A9llo,sel=2:2 id=5,role=5,value=%FF%FE,sel=0:1,label=bad id=6,role=5,sel=0:1 id=7,role=10,states=0x7f7,frame=10:20:100:30 id=8,role=9,states=0x20,frame=0:0:400:300 id=9,role=9,states=0x30,frame=1.5:-10:nan:5
elements
""", """
result 1 elements=9
elements count=9 layoutChanged=1
element 0 widget=1 role=AXTextField id=vorlin-widget-1 label=abcde value=abcde chars=5 visible=0,5 selected=3,2 ranges=3,2 selectedText=de line=0 states=- actions=0x0 names=- frame=0,300,0,0
element 1 widget=2 role=AXTextField id=vorlin-widget-2 label=h%C3%A9llo value=h%C3%A9llo chars=5 visible=0,5 selected=1,1 ranges=1,1 selectedText=%C3%A9 line=0 states=- actions=0x0 names=- frame=0,300,0,0
element 2 widget=3 role=AXTextField id=vorlin-widget-3 label=a%F0%9F%98%80b value=a%F0%9F%98%80b chars=4 visible=0,4 selected=1,2 ranges=1,2 selectedText=%F0%9F%98%80 line=0 states=- actions=0x0 names=- frame=0,300,0,0
element 3 widget=4 role=AXTextField id=vorlin-widget-4 label=h%C3%A9llo value=h%C3%A9llo chars=5 visible=0,5 selected=1,0 ranges=1,0 selectedText= line=0 states=- actions=0x0 names=- frame=0,300,0,0
element 4 widget=5 role=AXTextField id=vorlin-widget-5 label=bad states=- actions=0x0 names=- frame=0,300,0,0
element 5 widget=6 role=AXTextField id=vorlin-widget-6 states=- actions=0x0 names=- frame=0,300,0,0
element 6 widget=7 role=AXList id=vorlin-widget-7 description=Read%20only,%20Invalid states=enabled+focused+selected+expanded+required+canUndo+canRedo actions=0x0 names=- frame=10,250,100,30
element 7 widget=8 role=AXMenuItem id=vorlin-widget-8 states=collapsed actions=0x0 names=- frame=0,0,400,300
element 8 widget=9 role=AXMenuItem id=vorlin-widget-9 states=expanded actions=0x0 names=- frame=1.5,305,nan,5
"""),
    # Each request sends its kind-14 event and answers YES, or sends nothing
    # and answers NO.
    ("requests", """
a11y-nodes id=5,role=5,value=abc,states=0x3,actions=0x61 id=6,role=4,label=Go,states=1,actions=0x6 id=7,role=4,states=1,actions=0x2 id=8,role=9,states=1,actions=0x80 id=9,role=4,states=1 id=0,role=4,states=1,actions=0x7ff id=10,role=18,states=1,actions=0x418 id=11,role=5,states=0x2,actions=0x7ff
ax press 6
ax press 7
ax press 8
ax press 9
ax press 0
ax focus 0
ax increment 10
ax decrement 10
ax cancel 10
ax increment 6
ax names 10
ax names 6
ax names 9
ax set-value 5 new%20text
ax set-value-number 5 2.5
ax set-value-none 5
ax set-selection 5 2 3
ax set-selection-list 5 1 0
ax set-selection 5 18446744073709551615 5
ax set-selection 5 none 3
ax set-selection-list 5 none 3
ax set-selection-none 5
ax set-selection-text 5 2
ax set-value 6 x
ax set-selection 6 1 1
ax settable 5 AXValue
ax settable 5 AXSelectedTextRange
ax settable 5 AXSelectedTextRanges
ax settable 5 AXTitle
ax settable 6 AXValue
ax allowed 10 accessibilityPerformIncrement
ax allowed 10 accessibilityPerformPress
ax allowed 10 accessibilityPerformShowMenu
ax focus 5
ax focus 6
ax unfocus 5
""", f"""
result 1 elements=8
{EVENT} widgetId=6 action=2
result YES
{EVENT} widgetId=7 action=1
result YES
{EVENT} widgetId=8 action=7
result YES
result NO
result NO
result NO
{EVENT} widgetId=10 action=3
result YES
{EVENT} widgetId=10 action=4
result YES
{EVENT} widgetId=10 action=10
result YES
result NO
result AXIncrement AXDecrement AXCancel
result AXPress
result -
{EVENT} widgetId=5 action=5 text=new text
result YES
{EVENT} widgetId=5 action=5 text=2.5
result YES
{EVENT} widgetId=5 action=5
result YES
{EVENT} widgetId=5 action=6 hasSelectedRange=1 selectionStart=2 selectionEnd=5
result YES
{EVENT} widgetId=5 action=6 hasSelectedRange=1 selectionStart=1 selectionEnd=1
result YES
{EVENT} widgetId=5 action=6 hasSelectedRange=1 selectionStart=18446744073709551615 selectionEnd=18446744073709551615
result YES
result NO
result NO
result NO
result NO
result NO
result NO
result YES
result YES
result YES
result NO
result NO
result YES
result NO
result YES
{EVENT} widgetId=5
result YES
result NO
result NO
"""),
    # A disabled element sends nothing and keeps the focus the runtime gave
    # it; an enabled one takes a focus without sending when it offers none,
    # and a new list brings the runtime's states back.
    ("disabled elements and the focus", """
a11y-nodes id=11,role=5,value=abc,states=0x2,actions=0x7ff id=12,role=5,value=abc,states=0x1,actions=0x0
ax press 11
ax increment 11
ax decrement 11
ax cancel 11
ax focus 11
ax unfocus 11
ax set-value 11 x
ax set-selection 11 0 1
ax settable 11 AXValue
ax allowed 11 accessibilityPerformPress
ax allowed 11 accessibilityPerformShowMenu
ax names 11
ax focus 12
elements
a11y-nodes id=11,role=5,value=abc,states=0x2,actions=0x7ff id=12,role=5,value=abc,states=0x1,actions=0x0
elements
""", """
result 1 elements=2
result NO
result NO
result NO
result NO
result NO
result NO
result NO
result NO
result NO
result NO
result YES
result -
result NO
elements count=2 layoutChanged=1
element 0 widget=11 role=AXTextField id=vorlin-widget-11 label=abc value=abc chars=3 visible=0,3 states=focused actions=0x7ff names=- frame=0,300,0,0
element 1 widget=12 role=AXTextField id=vorlin-widget-12 label=abc value=abc chars=3 visible=0,3 states=enabled+focused actions=0x0 names=- frame=0,300,0,0
result 1 elements=2
elements count=2 layoutChanged=2
element 0 widget=11 role=AXTextField id=vorlin-widget-11 label=abc value=abc chars=3 visible=0,3 states=focused actions=0x7ff names=- frame=0,300,0,0
element 1 widget=12 role=AXTextField id=vorlin-widget-12 label=abc value=abc chars=3 visible=0,3 states=enabled actions=0x0 names=- frame=0,300,0,0
"""),
    # More than 64 nodes are refused whole and a surface the window lacks
    # takes none, both leaving the elements as they were; zero nodes drop
    # every element and still post the notification; 64 are taken.
    ("the list's limits", """
a11y-nodes id=1,role=4,times=3
a11y-nodes id=1,role=4,times=65
a11y-nodes id=1,role=4 surface=other
elements
a11y-nodes none
elements
a11y-nodes id=1,role=4,times=64
""", """
result 1 elements=3
result 0 elements=3
result 0 elements=0
elements count=3 layoutChanged=1
element 0 widget=1 role=AXButton id=vorlin-widget-1 states=- actions=0x0 names=- frame=0,300,0,0
element 1 widget=2 role=AXButton id=vorlin-widget-2 states=- actions=0x0 names=- frame=0,300,0,0
element 2 widget=3 role=AXButton id=vorlin-widget-3 states=- actions=0x0 names=- frame=0,300,0,0
result 1 elements=0
elements count=0 layoutChanged=2
result 1 elements=64
"""),
]


def run(tool, script):
    r = subprocess.run([tool], input=SETUP + script.lstrip("\n"), capture_output=True, text=True, timeout=60)
    return r.returncode, [line for line in r.stdout.splitlines() if not NOISE.match(line)]


def check_roles(tool):
    """Every role number, and a few past the table, against ROLES."""
    numbers = list(range(0, 24)) + [25, 4294967295]
    nodes = " ".join(f"id={i + 1},role={n}" for i, n in enumerate(numbers))
    status, lines = run(tool, f"a11y-nodes {nodes}\nelements\n")
    got = {}
    for line in lines:
        m = re.match(r"element (\d+) widget=\d+ role=(\S+) ", line)
        if m:
            got[numbers[int(m.group(1))]] = m.group(2)
    want = {n: ROLES.get(n, "AXGroup") for n in numbers}
    return [] if status == 0 and got == want else [f"roles: status {status}, got {got}, want {want}"]


def main():
    tool = sys.argv[1]
    failures = check_roles(tool)
    for name, script, expected in CASES:
        status, got = run(tool, script)
        want = expected.strip("\n").split("\n")
        if status != 0 or got != want:
            failures.append(f"{name}: status {status}")
            for i in range(max(len(got), len(want))):
                g = got[i] if i < len(got) else "<none>"
                w = want[i] if i < len(want) else "<none>"
                if g != w:
                    failures.append(f"  line {i + 1}:\n    got  {g}\n    want {w}")
    for f in failures:
        print(f)
    print(f"{len(CASES) + 1} checks, {len(failures)} failure lines")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
