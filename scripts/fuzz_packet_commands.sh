#!/bin/sh
# Builds the packet command reader's libFuzzer target with clang and runs it
# for SECONDS (default 60) from seed commands written by the same source
# file.
#   scripts/fuzz_packet_commands.sh [SECONDS] [WORK_DIR]
# The work folder (default build/fuzz-packet-commands) keeps the binary,
# the corpus and any crash-* input libFuzzer leaves; run the binary on such
# a file to replay it. CXX picks the compiler (default clang++).
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
work=${2:-$root/build/fuzz-packet-commands}
cxx=${CXX:-clang++}
mkdir -p "$work/corpus"

flags="-std=c++2b -O1 -g -I$root/src -I$root/tests"
# Clang before 16 announces concepts of an older revision than
# libstdc++'s <expected> asks for, though it compiles it.
major=$("$cxx" -dumpversion | cut -d. -f1)
if [ "$major" -lt 16 ]; then
  flags="$flags -Wno-builtin-macro-redefined -U__cpp_concepts -D__cpp_concepts=202002L"
fi
seed_sources="$root/src/vorlin/gpu/packet.cpp $root/src/vorlin/gpu/packet_json.cpp $root/src/vorlin/root/json.cpp"
sources="$root/src/host/packet_commands.cpp"

# shellcheck disable=SC2086
"$cxx" $flags -DVORLIN_PACKET_COMMANDS_FUZZ_SEEDS "$root/tests/fuzz/packet_commands_fuzz.cpp" $seed_sources \
  -o "$work/seeds"
"$work/seeds" "$work/corpus"
# shellcheck disable=SC2086
"$cxx" $flags -fsanitize=fuzzer,address,undefined,float-cast-overflow -fno-sanitize-recover=undefined,float-cast-overflow \
  "$root/tests/fuzz/packet_commands_fuzz.cpp" $sources -o "$work/packet_commands_fuzz"
cd "$work"
exec ./packet_commands_fuzz -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 corpus
