#!/usr/bin/env bash
# Builds the example programs and runs the main program.
set -euo pipefail
cd "$(dirname "$0")/.."
# One compiler cache serves clones at any path: ccache rewrites absolute paths
# under the checkout to relative ones, and leaves the build folder's path (which
# debug information carries) out of the hash.
CCACHE_BASEDIR=$(pwd -P)
export CCACHE_BASEDIR CCACHE_NOHASHDIR=1
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The README's other command-line programs are built too, so that they are
# there to try once the main program has run.
cmake --build build --target vorlin-ui-app vorlin-hello-app vorlin-hello vorlin-font vorlin-measure vorlin-canvas \
  wrenly-zudor wrenly-glue-demo
exec build/examples/vorlin-ui-app "$@"
