#!/usr/bin/env bash
# The dictation app's resident memory once it is idle: started with an empty
# HOME on the stand-in host, in a network namespace of its own (its requests
# go to a closed local port, and nothing can leave the namespace), read from
# /proc when the key is bound. Goal: at most 40 MB.
# Usage: bench/idle_rss.sh [build folder, default build]
set -euo pipefail
build=${1:-build}
app="$build/src/wrenly/wrenly-zudor"
work=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
if ! unshare -n true 2>/dev/null; then
  echo "idle_rss: the app runs in a network namespace of its own, and unshare -n is refused here" >&2
  exit 1
fi
printf 'accessibility trusted\nmicrophone granted\n' >"$work/script.txt"
HOME="$work" WRENLY_STANDIN_SCRIPT="$work/script.txt" WRENLY_STANDIN_RECORD="$work/record.jsonl" \
  WRENLY_SERVICE_URL=https://127.0.0.1:9 unshare -n "$app" >/dev/null 2>&1 &
pid=$!
for _ in $(seq 1 200); do
  grep -q '"event":"bind"' "$work/record.jsonl" 2>/dev/null && break
  sleep 0.05
done
grep -q '"event":"bind"' "$work/record.jsonl" || { echo "the app did not bind its key" >&2; exit 1; }
# Let the start-up requests and the first frames settle.
sleep 1
kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
# The anchor is the 40 MB budget.
awk -v kb="$kb" 'BEGIN { printf "idle RSS (%.1f MB) / 40 MB budget: %.2fx (goal: at most 1x)\n", kb / 1024, kb / 1024 / 40 }'
