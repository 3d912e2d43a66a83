#!/bin/sh
# Builds one of the libFuzzer targets with clang and runs it for SECONDS
# (default 60) from seed inputs written by the target's own source file.
#   scripts/fuzz.sh gpu-packet|packet-commands|packet-decoder|bridge [SECONDS] [WORK_DIR]
# gpu-packet fuzzes the binary GPU packet reader, packet-commands the
# surface's JSON packet and command intake (over the floor's JSON reader)
# and its value readers, packet-decoder the surface's binary packet decoder
# against the reader, bridge the page bridge's request parser, its scanner
# and the floor's JSON scanner and member lookup. The work folder
# (default build/fuzz-TARGET) keeps the binary, the corpus and any crash-*
# input libFuzzer leaves; run the binary on such a file to replay it. CXX
# picks the compiler (default clang++).
set -eu
target=${1:-}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
work=${3:-$root/build/fuzz-$target}
cxx=${CXX:-clang++}

case "$target" in
gpu-packet)
  main="$root/tests/fuzz/gpu_packet_fuzz.cpp"
  seed_define=VORLIN_GPU_FUZZ_SEEDS
  seed_sources="$root/src/vorlin/gpu/packet.cpp"
  sources="$root/src/vorlin/gpu/packet.cpp"
  sanitizers=fuzzer,address,undefined
  fatal=undefined
  ignore=
  ;;
packet-commands)
  main="$root/tests/fuzz/packet_commands_fuzz.cpp"
  seed_define=VORLIN_PACKET_COMMANDS_FUZZ_SEEDS
  seed_sources="$root/src/vorlin/gpu/packet.cpp $root/src/vorlin/gpu/packet_json.cpp $root/src/vorlin/root/json.cpp"
  sources="$root/src/host/packet_commands.cpp $root/src/vorlin/root/json_reader.cpp"
  sanitizers=fuzzer,address,undefined,float-cast-overflow
  fatal=undefined,float-cast-overflow
  ignore="-fsanitize-ignorelist=$root/tests/fuzz/rapidjson_ignore.txt"
  ;;
packet-decoder)
  main="$root/tests/fuzz/packet_decoder_fuzz.cpp"
  seed_define=VORLIN_PACKET_DECODER_FUZZ_SEEDS
  seed_sources="$root/src/vorlin/gpu/packet.cpp"
  sources="$root/src/host/packet_decoder.cpp $root/src/host/packet_commands.cpp $root/src/vorlin/gpu/packet.cpp $root/src/vorlin/root/json_reader.cpp"
  sanitizers=fuzzer,address,undefined,float-cast-overflow
  fatal=undefined,float-cast-overflow
  ignore="-fsanitize-ignorelist=$root/tests/fuzz/rapidjson_ignore.txt"
  ;;
bridge)
  main="$root/tests/fuzz/bridge_fuzz.cpp"
  seed_define=VORLIN_BRIDGE_FUZZ_SEEDS
  seed_sources=
  sources="$root/src/vorlin/bridge/root.cpp $root/src/vorlin/security/root.cpp $root/src/vorlin/root/json.cpp"
  sanitizers=fuzzer,address,undefined,float-cast-overflow
  fatal=undefined,float-cast-overflow
  ignore=
  ;;
*)
  echo "usage: scripts/fuzz.sh gpu-packet|packet-commands|packet-decoder|bridge [SECONDS] [WORK_DIR]" >&2
  exit 2
  ;;
esac
mkdir -p "$work/corpus"

flags="-std=c++2b -O1 -g -I$root/src -I$root/tests"
# Clang before 16 announces concepts of an older revision than
# libstdc++'s <expected> asks for, though it compiles it.
major=$("$cxx" -dumpversion | cut -d. -f1)
if [ "$major" -lt 16 ]; then
  flags="$flags -Wno-builtin-macro-redefined -U__cpp_concepts -D__cpp_concepts=202002L"
fi

# shellcheck disable=SC2086
"$cxx" $flags -D$seed_define "$main" $seed_sources -o "$work/seeds"
"$work/seeds" "$work/corpus"
# shellcheck disable=SC2086
"$cxx" $flags -fsanitize=$sanitizers -fno-sanitize-recover=$fatal $ignore "$main" $sources \
  -o "$work/fuzz"
cd "$work"
exec ./fuzz -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 corpus
