#!/usr/bin/env bash
# Builds everything and runs the whole test suite, then runs it again built
# with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
# One compiler cache serves clones at any path: ccache rewrites absolute paths
# under the checkout to relative ones, and leaves the build folder's path (which
# debug information carries) out of the hash.
CCACHE_BASEDIR=$(pwd -P)
export CCACHE_BASEDIR CCACHE_NOHASHDIR=1
scripts/setup.sh
jobs=$(nproc)
# Many tests wait on child processes, sockets and timers rather than compute:
# twice as many tests as cores keep the cores busy while they wait.
test_jobs=$((jobs * 2))
# ctest starts the tests it knows to be long first, from the costs it keeps
# in the build folder; a fresh build folder starts from the longest ones we
# measured (tests/ctest_costs.txt), so that they do not end up last on two cores.
seed_costs() {
  local kept="$1/Testing/Temporary/CTestCostData.txt"
  if [ ! -s "$kept" ]; then
    mkdir -p "$(dirname "$kept")"
    cp tests/ctest_costs.txt "$kept"
  fi
}

# Line tables are all a failing test needs of the framework's own objects;
# full debug information of them only lengthens the build.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" >/dev/null
cmake --build build -j "$jobs"
seed_costs build
ctest --test-dir build --output-on-failure -j "$test_jobs"

if [ "${VORLIN_SKIP_SANITIZERS:-0}" != 1 ]; then
  # The framework's objects at -O1 (the test objects stay at -O0): the
  # sanitized suite runs a quarter faster than at -O0.
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O1 -DVORLIN_SANITIZE=ON \
    -DVORLIN_BUILD_BENCH=OFF >/dev/null
  cmake --build build-asan -j "$jobs"
  seed_costs build-asan
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$test_jobs"
fi

# The effects run worker threads against the main thread, and the glue its
# key tap and audio threads against registration, capture and shutdown:
# check them under ThreadSanitizer as well (the glue's in-process tests; its
# demo program runs as a process in the suites above).
if [ "${VORLIN_SKIP_SANITIZERS:-0}" != 1 ]; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORLIN_TSAN=ON -DVORLIN_BUILD_BENCH=OFF >/dev/null
  cmake --build build-tsan -j "$jobs" --target test_effects test_glue test_app_icon test_audio_tap test_standin \
    test_automation_watcher
  TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/test_effects --gtest_brief=1
  # The icon thread's image handed to the host and adopted on its main queue
  # (started as the runner starts it, and with its host gone first).
  TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/test_app_icon --gtest_brief=1 \
    --gtest_filter='AppIconThread.TheStartedThread*:AppIconThread.AGoneHost*'
  TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/test_glue --gtest_brief=1 --gtest_filter=-GlueDemo*
  # The audio tap feeder's thread writing the spectrum ring against the
  # spectrum tick reading it.
  TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/test_audio_tap --gtest_brief=1
  # The stand-in GPU's queue worker running command buffers and their
  # completion handlers against the thread that encodes and reads; the
  # parallel-for's workers against the loops' callers.
  TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/test_standin --gtest_brief=1 --gtest_filter='Gpu*:ParallelFor*'
  # The automation watcher listing the command folder and asking for frames
  # against the runner that stops and joins it.
  TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/test_automation_watcher --gtest_brief=1
fi
