#!/usr/bin/env bash
# Builds the programs and runs the main one: the dictation app, connected to
# the stand-in online service on this machine, with the stand-in session
# holding its key over a spoken take once (a tone from a WAV file) so that a
# whole dictation runs: recorded, uploaded with real curl, pasted into the
# "focused application", and the clipboard put back. The app then stays
# running like the menu-bar app it is until it gets SIGTERM or Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."
# One compiler cache serves clones at any path: ccache rewrites absolute paths
# under the checkout to relative ones, and leaves the build folder's path (which
# debug information carries) out of the hash.
CCACHE_BASEDIR=$(pwd -P)
export CCACHE_BASEDIR CCACHE_NOHASHDIR=1
# One build at a time in build/: two builds side by side overwrite each
# other's programs while the other runs them ("Text file busy"). The lock
# is held for the setup and the build only, not while the app runs.
mkdir -p build
{
  if ! flock -n 9; then
    echo "-- another scripts/run.sh is building this checkout; waiting for its build to finish..." >&2
    flock 9
  fi
  scripts/setup.sh
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  # The README's other command-line programs are built too, so that they are
  # there to try once the main program has run.
  cmake --build build --target wrenly-zudor wrenly-glue-demo vorlin-ui-app vorlin-hello-app vorlin-hello vorlin-font \
    vorlin-measure vorlin-canvas vorlin-uiapp-script vorlin-host-script vorlin-code-highlight wrenly-view \
    wrenly-zudor-driven
} 9>build/run.lock

work=$(mktemp -d)
service_pid=
driven_pid=
cleanup() {
  if [ -n "$driven_pid" ]; then kill "$driven_pid" 2>/dev/null || true; fi
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; fi
  if [ -s "$work/home/record.jsonl" ]; then
    echo "-- what the app did to the session:"
    cat "$work/home/record.jsonl"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# SIGTERM and Ctrl-C before the app runs end the script (and its service).
trap 'exit 0' INT TERM
mkdir -p "$work/service" "$work/home"
python3 tests/service/service.py --dir "$work/service" --text "Hello from Wrenly" &
service_pid=$!
for _ in $(seq 1 300); do [ -s "$work/service/port" ] && break; sleep 0.05; done
python3 - "$work/home/voice.wav" <<'PY'
import math, struct, sys, wave
w = wave.open(sys.argv[1], "wb")
w.setnchannels(1); w.setsampwidth(2); w.setframerate(16000)
w.writeframes(b"".join(struct.pack("<h", int(9000 * math.sin(2 * math.pi * 440 * i / 16000))) for i in range(48000)))
PY
# The first run connects; the script then holds Right Option for two seconds.
cat >"$work/home/script.txt" <<STEPS
accessibility trusted
microphone granted
mic $work/home/voice.wav
clipboard what you had copied
focus-app Quill Notes
focus-title Draft
wait bound
sleep 1000
key down RightAlt
sleep 2000
key up RightAlt
wait paste
STEPS
# The stand-in host writes the Dock icon the app adopts at start-up here.
icon="$(pwd -P)/build/wrenly-dock-icon.png"
rm -f "$icon"
( for _ in $(seq 1 100); do
    if [ -s "$icon" ]; then echo "-- the app's Dock icon (1024 x 1024, built at start-up): $icon"; break; fi
    sleep 0.1
  done ) &
# The code editor and terminal painters the app's screens will use, drawn by
# the software renderer from a widget tree.
painted="$(pwd -P)/build/code-and-terminal.png"
build/examples/vorlin-canvas render --scale 2 --clear 1,1,1,1 --view-focused --focus 3 \
  tests/fixtures/widgets/code_terminal.json 420 300 "$painted"
echo "-- a code editor and a terminal, painted by the framework: $painted"
# The same tree as the binary GPU packet its surface would be sent, whole,
# and then as the patch sent when the next frame changes nothing.
packet="$(pwd -P)/build/code-and-terminal.vrgp"
echo "-- the same tree as a GPU packet, read back by tests/support/vrgp.py: $packet"
echo "   $(build/examples/vorlin-canvas packet tests/fixtures/widgets/code_terminal.json 420 300 "$packet")," \
  "$(python3 tests/support/vrgp.py "$packet" | grep -c '"record": "command"') command records"
echo "   the next frame unchanged: $(build/examples/vorlin-canvas packet --prev tests/fixtures/widgets/code_terminal.json \
  tests/fixtures/widgets/code_terminal.json 420 300 "$work/patch.vrgp")"
# The same tree as the JSON packet a host without binary packets is sent,
# read by python3's own JSON reader.
json_packet="$work/code-and-terminal.json"
echo "-- the same tree as a JSON packet: $(build/examples/vorlin-canvas packet --json \
  tests/fixtures/widgets/code_terminal.json 420 300 "$json_packet"), python3 reads" \
  "$(python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))["commands"]))' "$json_packet") commands"
# A canvas view of a headless runtime with an image registered from a PNG
# file (every canvas then repaints whole), and the view's screenshot.
shot="$(pwd -P)/build/image-view-screenshot.png"
echo "-- an image registered into a canvas view, and its screenshot: $shot"
printf '%s\n' 'install tests/data/canvas_view/image.json' 'image 7 tests/data/canvas_view/blue.png' \
  "screenshot $shot 2" | build/examples/vorlin-canvas view 100 60 | grep -E '^(image|replan|screenshot) ' | sed 's/^/   /'
# Three frames of one canvas view through the runtime's presenter (a tree,
# the same tree, one colour changed): the route each took to a host that
# takes every packet, and the last one's to a host that refuses patches.
mkdir -p "$work/presented" "$work/refused"
echo "-- three frames of one view through the presenter (a tree, the same tree, one colour changed):"
build/examples/vorlin-canvas present 240 160 "$work/presented" tests/fixtures/widgets/diff_before.json \
  tests/fixtures/widgets/diff_before.json tests/fixtures/widgets/diff_after.json | sed 's/^/   /'
echo "   a host that refuses patches gets the last as a full packet:" \
  "$(build/examples/vorlin-canvas present --host nopatch 240 160 "$work/refused" tests/fixtures/widgets/diff_before.json \
    tests/fixtures/widgets/diff_before.json tests/fixtures/widgets/diff_after.json | tail -1)"
# The same frames as pixels on a GPU surface of the stand-in host: its frame
# and resize events, and each frame as the surface's drawable showed it.
mkdir -p "$work/surface"
echo "-- the same frames as pixels on the host's GPU surface (its events; shown drawables: $work/surface/NNN-screen.png):"
VORLIN_GPU_FRAME_TRACE=1 build/examples/vorlin-canvas present --surface --host pixels 240 160 "$work/surface" \
  tests/fixtures/widgets/diff_before.json tests/fixtures/widgets/diff_before.json \
  tests/fixtures/widgets/diff_after.json 2>&1 | grep -E '^(event|vorlin: gpu)' | head -8 | sed 's/^/   /'
# The same frames as GPU packets the host's surface decodes, keeps and draws
# itself: a full packet, nothing for the unchanged tree, then a patch redrawn
# inside its scissor and checked against a full redraw.
mkdir -p "$work/packets"
echo "-- the same frames as packets drawn by the host's surface (textures: $work/packets/NNN-texture.png):"
VORLIN_GPU_DRAW_TRACE=1 VORLIN_GPU_VERIFY_INCREMENTAL=1 build/examples/vorlin-canvas present --surface 240 160 \
  "$work/packets" tests/fixtures/widgets/diff_before.json tests/fixtures/widgets/diff_before.json \
  tests/fixtures/widgets/diff_after.json 2>&1 | grep -E '^(frame|vorlin: gpu)' | sed 's/^/   /'
# Surface commands painted as the host's surface paints them: a colour, a
# gradient, a rect, and a path that starts with a line (refused).
echo "-- surface commands painted by the host's painters: $work/surface-paint.png"
build/examples/vorlin-canvas surface-paint tests/data/surface_paint/demo.json 200 100 "$work/surface-paint.png" \
  --scale 2 | sed 's/^/   /'
# The macOS host alone on the stand-in, played from script lines: a declared
# menu with its key equivalents, a shortcut, a context menu answered by the
# "user", a save panel; each host event and recorded call as it came.
echo "-- the host's menus, a shortcut, a context menu and a save panel (vorlin-host-script):"
printf '%s\n' 'menus File:Open/file.open/o/primary,-,Export%20as%20Text/file.export/e/primary+shift' \
  'shortcut dictate space option' 'key o o command' 'key U+0020 U+0020 option' 'key E E command+shift' \
  'view canvas gpu 0 0 400 300' 'context 1 40 30 1:Copy 2:Paste label=canvas' 'pick 2' \
  'dialog save ok /home/me/notes.txt name=notes.txt ext=txt' |
  build/tools/vorlin-host-script --name wrenly-zudor --display "Wrenly Zudor" |
  grep -Ev '^(event (0|2|3|4|15)( |$)|view |result 1$)' | sed 's/^/   /'
# The app asset scheme and the navigation policy of web views: a page's
# file served from the app's folder, a traversal refused, the web refused.
mkdir -p "$work/site"
echo '<h1>Wrenly</h1>' > "$work/site/index.html"
echo "-- the app asset scheme and the navigation policy (vorlin-host-script):"
printf '%s\n' "root $work/site" 'fetch omber://app/' 'fetch omber://app/%2e%2e/secret' \
  'allows omber://app/index.html' 'allows https://example.com/' |
  build/tools/vorlin-host-script | grep -Ev '^(event (0|2|3|4|15)( |$)|view |result root=)' | sed 's/^/   /'
# Web views: the window's main page over the app scheme, a child page with
# the bridge over a GPU surface, a button in front covering part of it (the
# page gets that rect as a block that swallows the mouse), the page calling
# the runtime and getting its answer, and a click in the covered part going
# to the button, not the page.
echo "-- web views: a page over the app scheme, a child page with the bridge, covered rects (vorlin-host-script):"
printf '%s
' "webview load 1 assets - root=$work/site" 'view canvas gpu 0 0 800 600'   'webview create 1 panel omber://app/panel.html 50 50 300 200 bridge' 'view ok button 250 150 120 40 layer=1'   'post panel omber://app {"id":"1","command":"vorlin.window.list","payload":{}}'   'webview respond 1 panel {"id":"1","ok":true,"result":[]}' 'webview fetch 1 panel omber://app/' \
  'click-at 300 170' 'click-at 60 60' |
  build/tools/vorlin-host-script |
  grep -Ev '^(event (0|2|3|4|15)( |$)|view |result 1$|assets |covered window=1 label=main |responder )' | sed 's/^/   /'
# Audio and video on the stand-in host: a 1500 Hz sine played and its
# 32-band spectrum (255 in the band that holds it), and a 4K video turned a
# quarter pushed upright and capped to 2,097,152 pixels.
mkdir -p "$work/media"
echo "-- audio spectrum and video frames (vorlin-host-script):"
host_script="$(pwd -P)/build/tools/vorlin-host-script"
(cd "$work/media" && printf '%s\n' 'wav sine.wav 48000 1 2000 hz=1500 amp=1' 'audio-load sine.wav' 'audio-play' \
  'advance 90' 'audio-stop' 'video-source uhd.vid 3840x2160 frames=3 rate=30 transform=90' 'video-load uhd.vid' \
  'video-play' 'advance 120' 'video-stop' |
  "$host_script" | grep -E '^(audio|video|push) ' | sed 's/^/   /')
# A test driver steering the dictation app through its command folder, as
# a user would: its settings screen (the window made taller so that all of
# it shows), a switch clicked at its track, and the switch's value in the
# snapshot the app publishes before and after.
driven="$work/driven"
mkdir -p "$driven/home/Library/Preferences/wrenly-voice"
echo '{"onboarded": true, "language": "en"}' >"$driven/home/Library/Preferences/wrenly-voice/settings.json"
printf 'accessibility trusted\nmicrophone granted\n' >"$driven/script.txt"
echo "-- a test driver steering the dictation app (wrenly-zudor-driven --automation $driven/drive):"
HOME="$driven/home" CURL_CA_BUNDLE="$work/service/cert.pem" WRENLY_SERVICE_URL="https://127.0.0.1:$(cat "$work/service/port")" \
  WRENLY_STANDIN_SCRIPT="$driven/script.txt" build/src/wrenly/wrenly-zudor-driven --automation "$driven/drive" \
  >/dev/null 2>&1 &
driven_pid=$!
switch_line() { grep -o '#[0-9]* role=switch name="Drop filler words and fix punctuation"[^@]* value=[0-9]' \
  "$driven/drive/snapshot.txt" 2>/dev/null; }
for _ in $(seq 1 100); do [ -n "$(switch_line)" ] && break; sleep 0.1; done
switch_id=$(switch_line | sed 's/^#\([0-9]*\) .*/\1/')
echo "   before: switch #$switch_id $(switch_line | grep -o 'value=[0-9]*$')"
printf 'resize 620 900\n' >"$driven/drive/command-1.txt"
printf 'widget-click console-canvas %s\n' "$switch_id" >"$driven/drive/command-2.txt"
for _ in $(seq 1 50); do [ ! -e "$driven/drive/command-2.txt" ] && break; sleep 0.1; done
sleep 0.3
echo "   after 'widget-click console-canvas $switch_id': $(switch_line | grep -o 'value=[0-9]*$');" \
  "windows.txt: $(cat "$driven/drive/windows.txt")"
kill "$driven_pid" 2>/dev/null || true
wait "$driven_pid" 2>/dev/null || true
driven_pid=
# Every frame the app presents, its window (the onboarding screen on this
# first start) and its voice pill, is kept here as a PNG, as the surface drew
# it from the GPU packets the app sent, each packet kept beside it.
frames="$(pwd -P)/build/frames"
rm -rf "$frames"
mkdir -p "$frames"
echo "-- the app's window and voice pill, each frame as presented: $frames/console-canvas-N.png, pill-canvas-N.png (the packets: -N.vrgp)"
# After the dictation, two Tab presses reach the window's canvas as its
# keyboard input: the frames show the focus ring moving over the buttons.
cat > "$work/home/input.txt" <<'INPUT'
sleep 6000
key down tab
key up tab
sleep 400
key down tab
key up tab
INPUT
echo "-- wrenly-zudor (Ctrl-C to stop):"
# The app runs in the background so that the script hears SIGTERM and
# Ctrl-C at once (a shell runs its traps only once the command in the
# foreground has ended); both reach the app as SIGTERM, its orderly
# terminate request. Started in the background, the app ignores the
# terminal's SIGINT itself, so Ctrl-C cannot cut its shutdown short.
VORLIN_STANDIN_DOCK_ICON_PNG="$icon" VORLIN_STANDIN_PRESENT_DIR="$frames" HOME="$work/home" CURL_CA_BUNDLE="$work/service/cert.pem" \
  WRENLY_SERVICE_URL="https://127.0.0.1:$(cat "$work/service/port")" \
  WRENLY_STANDIN_SCRIPT="$work/home/script.txt" WRENLY_STANDIN_RECORD="$work/home/record.jsonl" \
  VORLIN_STANDIN_INPUT="$work/home/input.txt" VORLIN_SESSION_RECORD="$work/session.journal" \
  build/src/wrenly/wrenly-zudor "$@" &
app_pid=$!
trap 'kill -TERM "$app_pid" 2>/dev/null || true' INT TERM
# A trapped signal ends a wait early: wait again until the app has gone.
while kill -0 "$app_pid" 2>/dev/null; do
  wait "$app_pid" || true
done
# The run was journaled: replayed on the headless platform, its events and
# the journaled answers of the glue, the files and curl give the same
# screens again, with nothing sent or touched outside the process.
if [ -s "$work/session.journal" ]; then
  echo "-- the app's run replayed from its journal:"
  VORLIN_SESSION_REPLAY="$work/session.journal" HOME="$work/home" \
    WRENLY_SERVICE_URL="https://127.0.0.1:$(cat "$work/service/port")" \
    build/src/wrenly/wrenly-zudor 2>&1 >/dev/null | grep '^session replay' || true
fi
