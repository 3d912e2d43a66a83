#!/usr/bin/env bash
# Builds the project and runs the main program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target vorlin-hello-app
exec build/examples/vorlin-hello-app "$@"
