#!/usr/bin/env python3
"""A GPU surface's native scroll drivers through vorlin-host-script.

Usage: surface_drivers_test.py TOOL. Each case runs the tool as a process on
a 400 x 300 surface: scroll-area records go in with `drivers`, the wheel and
the mouse come as window-system events through the input road's lines, and
the transcript (results, driver states, the surface's wheel and pointer
events of kind 13 and its scroll-driver events of kind 18) is held against
the golden one. A kind-13 pointer down prints no inputKind (it is 0).
"""
import re
import subprocess
import sys

KEEP = re.compile(r"^(result|driver |event 13|event 18|error)")

# (name, script after "surface canvas 400 300", transcript)
CASES = [
    ("records", """\
drivers 7:0:0:0,0,300,200:300,800:0,40:grants=y,elastic 9:0:0:0,200,400,100:800,100:0,0:grants=x
driver-state
bounds 7 0 60
advance 20
# 9 goes; 7 changes size but keeps the offset it scrolled to
drivers 7:0:0:0,0,300,150:300,900:0,0:grants=y
driver-state
drivers 7:0:0:0,0,300,150:300,900:0,5:sync=y,grants=y
driver-state
# numbers that are none count as 0; a second record of an id is the same driver
drivers 5:0:0:nan,0,100,inf:nan,-3:nan,inf:sync=xy,grants=xy
driver-state
wheel 50 50 0 10
advance 20
drivers 5:0:0:0,0,50,50:100,100:0,0 5:0:0:0,0,60,60:100,100:0,0
driver-state
drivers none
driver-state
drivers 1:0:0:0,0,1,1:1,1:0,0 2:0:0:0,0,1,1:1,1:0,0 3:0:0:0,0,1,1:1,1:0,0 4:0:0:0,0,1,1:1,1:0,0 \
5:0:0:0,0,1,1:1,1:0,0 6:0:0:0,0,1,1:1,1:0,0 7:0:0:0,0,1,1:1,1:0,0 8:0:0:0,0,1,1:1,1:0,0 9:0:0:0,0,1,1:1,1:0,0 \
10:0:0:0,0,1,1:1,1:0,0 11:0:0:0,0,1,1:1,1:0,0 12:0:0:0,0,1,1:1,1:0,0 13:0:0:0,0,1,1:1,1:0,0 \
14:0:0:0,0,1,1:1,1:0,0 15:0:0:0,0,1,1:1,1:0,0 16:0:0:0,0,1,1:1,1:0,0 17:0:0:0,0,1,1:1,1:0,0
drivers 1:0:0:0,0,1,1:1,1:0,0 occluders=0,0,1,1;0,0,1,1;0,0,1,1;0,0,1,1;0,0,1,1;0,0,1,1;0,0,1,1;0,0,1,1;0,0,1,1
driver-state
""", """\
result 1
driver 7 frame=0,0,300,200 document=300,800 offset=0,40 elastic=y scrollers=y grants=y parent=0 mask=0
driver 9 frame=0,200,400,100 document=800,100 offset=0,0 elastic=- scrollers=x grants=x parent=0 mask=0
result drivers=2 occluders=0 wire=- native=- gesture=0 pending=-
result 1
event 18 driverId=7 scrollOffsetY=60
result 1
driver 7 frame=0,0,300,150 document=300,900 offset=0,60 elastic=- scrollers=y grants=y parent=0 mask=0
result drivers=1 occluders=0 wire=- native=- gesture=0 pending=-
result 1
driver 7 frame=0,0,300,150 document=300,900 offset=0,5 elastic=- scrollers=y grants=y parent=0 mask=0
result drivers=1 occluders=0 wire=- native=- gesture=0 pending=-
result 1
driver 5 frame=0,0,100,0 document=1,1 offset=0,0 elastic=- scrollers=y grants=xy parent=0 mask=0
result drivers=1 occluders=0 wire=- native=- gesture=0 pending=-
event 13 x=50 y=50 inputKind=4 deltaY=10
result 1
driver 5 frame=0,0,60,60 document=100,100 offset=0,0 elastic=- scrollers=- grants=- parent=0 mask=0
result drivers=1 occluders=0 wire=- native=- gesture=0 pending=-
result 1
result drivers=0 occluders=0 wire=- native=- gesture=0 pending=-
result 0
result 0
result drivers=0 occluders=0 wire=- native=- gesture=0 pending=-
"""),
    ("nested", """\
# the inner area (2) at its bottom end: the outer (1) takes the wheel
drivers 1:0:0:0,0,400,300:400,1000:0,0:grants=y,elastic 2:1:0:50,50,200,100:200,300:0,200:grants=y,elastic
owners 100 100 0 10
wheel 100 100 0 10
advance 20
driver-state
# both at their ends: the outermost granting area owns it and stays put
drivers 1:0:0:0,0,400,300:400,1000:0,700:sync=y,grants=y,elastic 2:1:0:50,50,200,100:200,300:0,200:grants=y,elastic
advance 300
owners 100 100 0 10
wheel 100 100 0 10
advance 20
driver-state
# wheel up: the inner one can move again
owners 100 100 0 -10
wheel 100 100 0 -10
advance 20
driver-state
""", """\
result 1
result chain=1,2 x=- y=1
event 18 driverId=1 scrollOffsetY=10
driver 1 frame=0,0,400,300 document=400,1000 offset=0,10 elastic=y scrollers=y grants=y parent=0 mask=0
driver 2 frame=50,50,200,100 document=200,300 offset=0,200 elastic=y scrollers=y grants=y parent=1 mask=0
result drivers=2 occluders=0 wire=- native=1 gesture=0 pending=-
result 1
result chain=1,2 x=- y=1
driver 1 frame=0,0,400,300 document=400,1000 offset=0,700 elastic=y scrollers=y grants=y parent=0 mask=0
driver 2 frame=50,50,200,100 document=200,300 offset=0,200 elastic=y scrollers=y grants=y parent=1 mask=0
result drivers=2 occluders=0 wire=- native=1 gesture=0 pending=-
result chain=1,2 x=- y=2
event 18 driverId=2 scrollOffsetY=190
driver 1 frame=0,0,400,300 document=400,1000 offset=0,700 elastic=y scrollers=y grants=y parent=0 mask=0
driver 2 frame=50,50,200,100 document=200,300 offset=0,190 elastic=y scrollers=y grants=y parent=1 mask=0
result drivers=2 occluders=0 wire=- native=2 gesture=0 pending=-
"""),
    ("diagonal_gesture", """\
# a vertical list (1) holding a horizontal strip (2): a diagonal start splits
# the owners, so the canvas takes the gesture to its momentum's end
drivers 1:0:0:0,0,400,300:400,1000:0,0:grants=y 2:1:0:0,50,400,100:1200,100:0,0:grants=x
wheel 100 100 10 10 phase began
advance 20
driver-state
wheel 100 250 0 10 phase changed
advance 20
wheel 100 100 0 0 phase ended
wheel 100 100 0 6 momentum began
advance 20
wheel 100 100 0 0 momentum ended
driver-state
# a new gesture starts afresh: purely vertical goes to the list natively,
# purely horizontal over the strip to the strip
wheel 100 100 0 10 phase began
advance 20
driver-state
wheel 100 100 10 0 phase began
advance 20
""", """\
result 1
event 13 x=100 y=100 inputKind=4 deltaX=10 deltaY=10
driver 1 frame=0,0,400,300 document=400,1000 offset=0,0 elastic=- scrollers=y grants=y parent=0 mask=0
driver 2 frame=0,50,400,100 document=1200,100 offset=0,0 elastic=- scrollers=x grants=x parent=1 mask=0
result drivers=2 occluders=0 wire=2,1 native=- gesture=1 pending=-
event 13 x=100 y=100 inputKind=4 deltaY=10
event 13 x=100 y=100 inputKind=4 deltaY=6
driver 1 frame=0,0,400,300 document=400,1000 offset=0,0 elastic=- scrollers=y grants=y parent=0 mask=0
driver 2 frame=0,50,400,100 document=1200,100 offset=0,0 elastic=- scrollers=x grants=x parent=1 mask=0
result drivers=2 occluders=0 wire=2,1 native=- gesture=0 pending=-
event 18 driverId=1 scrollOffsetY=10
driver 1 frame=0,0,400,300 document=400,1000 offset=0,10 elastic=- scrollers=y grants=y parent=0 mask=0
driver 2 frame=0,50,400,100 document=1200,100 offset=0,0 elastic=- scrollers=x grants=x parent=1 mask=0
result drivers=2 occluders=0 wire=- native=1 gesture=1 pending=-
event 18 driverId=2 scrollOffsetX=10
"""),
    ("wheel_bursts", """\
# a diagonal click of a plain wheel binds both areas to the canvas for its
# burst: a click 200 ms later is in it, one 300 ms after that is not
drivers 1:0:0:0,0,400,300:400,1000:0,0:grants=y 2:1:0:0,50,400,100:1200,100:0,0:grants=x
wheel 100 100 10 10
advance 200
wheel 100 100 0 10
advance 20
driver-state
advance 280
wheel 100 100 0 10
advance 20
driver-state
""", """\
result 1
event 13 x=100 y=100 inputKind=4 deltaX=10 deltaY=10
event 13 x=100 y=100 inputKind=4 deltaY=10
driver 1 frame=0,0,400,300 document=400,1000 offset=0,0 elastic=- scrollers=y grants=y parent=0 mask=0
driver 2 frame=0,50,400,100 document=1200,100 offset=0,0 elastic=- scrollers=x grants=x parent=1 mask=0
result drivers=2 occluders=0 wire=2,1 native=- gesture=0 pending=-
event 18 driverId=1 scrollOffsetY=10
driver 1 frame=0,0,400,300 document=400,1000 offset=0,10 elastic=- scrollers=y grants=y parent=0 mask=0
driver 2 frame=0,50,400,100 document=1200,100 offset=0,0 elastic=- scrollers=x grants=x parent=1 mask=0
result drivers=2 occluders=0 wire=- native=1 gesture=0 pending=-
"""),
    ("occluders", """\
# the inner area (2) lies under occluder 0 at (60, 60), the outer (1) under
# occluder 1 at (350, 50)
drivers 1:0:2:0,0,400,300:400,1000:0,0:grants=y 2:1:1:50,50,200,100:200,300:0,0:grants=y occluders=40,40,100,100;300,0,100,100
driver-state
owners 60 60 0 10
owners 200 120 0 10
owners 350 50 0 10
wheel 60 60 0 10
advance 20
wheel 200 120 0 10
advance 20
wheel 350 50 0 10
advance 20
""", """\
result 1
driver 1 frame=0,0,400,300 document=400,1000 offset=0,0 elastic=- scrollers=y grants=y parent=0 mask=2
driver 2 frame=50,50,200,100 document=200,300 offset=0,0 elastic=- scrollers=y grants=y parent=1 mask=1
result drivers=2 occluders=2 wire=- native=- gesture=0 pending=-
result chain=1 x=- y=1
result chain=1,2 x=- y=2
result chain=- x=- y=-
event 18 driverId=1 scrollOffsetY=10
event 18 driverId=2 scrollOffsetY=10
event 13 x=350 y=50 inputKind=4 deltaY=10
"""),
    ("coalescing", """\
drivers 7:0:0:0,0,200,300:200,2000:0,0:grants=y 9:0:0:200,0,200,300:200,2000:0,0:grants=y
bounds 7 0 10
bounds 7 0 20
driver-state
# within the interval, 9 scrolls: 7's report goes at once, 9's when due
bounds 9 0 5
driver-state
advance 20
driver-state
# an imposed offset while 7's report waits replaces it
advance 100
bounds 7 0 30
bounds 7 0 40
drivers 7:0:0:0,0,200,300:200,2000:0,99:sync=y,grants=y 9:0:0:200,0,200,300:200,2000:0,0:grants=y
driver-state
advance 20
""", """\
result 1
result 1
event 18 driverId=7 scrollOffsetY=10
result 1
driver 7 frame=0,0,200,300 document=200,2000 offset=0,20 elastic=- scrollers=y grants=y parent=0 mask=0
driver 9 frame=200,0,200,300 document=200,2000 offset=0,0 elastic=- scrollers=y grants=y parent=0 mask=0
result drivers=2 occluders=0 wire=- native=- gesture=0 pending=7:0,20
result 1
event 18 driverId=7 scrollOffsetY=20
driver 7 frame=0,0,200,300 document=200,2000 offset=0,20 elastic=- scrollers=y grants=y parent=0 mask=0
driver 9 frame=200,0,200,300 document=200,2000 offset=0,5 elastic=- scrollers=y grants=y parent=0 mask=0
result drivers=2 occluders=0 wire=- native=- gesture=0 pending=9:0,5
event 18 driverId=9 scrollOffsetY=5
driver 7 frame=0,0,200,300 document=200,2000 offset=0,20 elastic=- scrollers=y grants=y parent=0 mask=0
driver 9 frame=200,0,200,300 document=200,2000 offset=0,5 elastic=- scrollers=y grants=y parent=0 mask=0
result drivers=2 occluders=0 wire=- native=- gesture=0 pending=-
result 1
event 18 driverId=7 scrollOffsetY=30
result 1
result 1
driver 7 frame=0,0,200,300 document=200,2000 offset=0,99 elastic=- scrollers=y grants=y parent=0 mask=0
driver 9 frame=200,0,200,300 document=200,2000 offset=0,5 elastic=- scrollers=y grants=y parent=0 mask=0
result drivers=2 occluders=0 wire=- native=- gesture=0 pending=7:0,99
event 18 driverId=7 scrollOffsetY=99
"""),
    ("scroller_click", """\
drivers 7:0:0:0,0,300,200:300,800:0,0:grants=y
# the vertical scroller runs along the right edge (x 285 to 300): 25 points
# of its 200-point track are 100 points of the 800-point document
down 290 50
drag 290 75
advance 20
up 290 75
advance 20
driver-state
# the body passes presses to the canvas; over the scroller, moves and
# secondary presses stay the canvas's too
down 100 100
up 100 100
advance 20
move 292 60
advance 20
down 292 60 button 1
up 292 60 button 1
advance 20
# a document that fits shows no scroller: the canvas takes that press too
drivers 7:0:0:0,0,300,200:300,100:0,0:sync=y,grants=y
driver-state
down 290 50
up 290 50
advance 20
# a driver that goes while its scroller is held takes no more of the press
drivers 7:0:0:0,0,300,200:300,800:0,0:sync=y,grants=y
down 290 50
drivers none
drag 290 80
up 290 80
advance 20
""", """\
result 1
event 18 driverId=7 scrollOffsetY=100
driver 7 frame=0,0,300,200 document=300,800 offset=0,100 elastic=- scrollers=y grants=y parent=0 mask=0
result drivers=1 occluders=0 wire=- native=- gesture=0 pending=-
event 13 x=100 y=100
event 13 x=100 y=100 inputKind=1
event 13 x=292 y=60 inputKind=2
event 13 x=292 y=60 button=1
event 13 x=292 y=60 inputKind=1 button=1
result 1
driver 7 frame=0,0,300,200 document=300,100 offset=0,0 elastic=- scrollers=- grants=y parent=0 mask=0
result drivers=1 occluders=0 wire=- native=- gesture=0 pending=-
event 13 x=290 y=50
event 13 x=290 y=50 inputKind=1
result 1
result 1
"""),
    ("cycle", """\
# parent links 1 -> 2 -> 1 and 3 -> 3: each walk ends, each wheel is answered
drivers 1:2:0:0,0,400,300:400,1000:0,0:grants=y 2:1:0:0,0,400,300:400,1000:0,0:grants=y 3:3:0:0,0,100,100:100,1000:0,0:grants=y
owners 200 200 0 10
owners 50 50 0 10
wheel 200 200 0 10
advance 20
wheel 50 50 0 10
advance 20
""", """\
result 1
result chain=1,2 x=- y=2
result chain=3 x=- y=3
event 18 driverId=2 scrollOffsetY=10
event 18 driverId=3 scrollOffsetY=10
"""),
]


def run(tool, script):
    r = subprocess.run([tool], input="surface canvas 400 300\n" + script,
                       capture_output=True, text=True, timeout=60)
    return r.returncode, r.stdout


def transcript(stdout):
    lines = []
    for line in stdout.splitlines():
        if KEEP.match(line):
            lines.append(re.sub(r" (windowId=1|label=canvas|timestampNs=\d+)", "", line))
    return lines


def main():
    tool = sys.argv[1]
    failures = []
    for name, script, expected in CASES:
        code, stdout = run(tool, script)
        got = transcript(stdout)
        if code != 0 or got != expected.splitlines():
            failures.append("%s: exit %d\n  got:\n    %s\n  expected:\n    %s" %
                            (name, code, "\n    ".join(got), "\n    ".join(expected.splitlines())))
        # Every scroll-driver event carries the wall clock's time.
        for line in stdout.splitlines():
            if line.startswith("event 18") and not re.search(r" timestampNs=1[0-9]{18}( |$)", line):
                failures.append("%s: no wall-clock timestamp in %r" % (name, line))
    r = subprocess.run([tool, "--help"], capture_output=True, text=True, timeout=30)
    if "drivers none|REC" not in r.stdout or "driver-state" not in r.stdout:
        failures.append("--help names no driver commands")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
