#!/usr/bin/env bash
# Builds everything and runs every test. CI runs this from a clean clone.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
jobs=$(nproc)

bash "$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs"

# GUI tests need a display, and anything that opens a real window needs a
# window manager on it.
xvfb-run -a -s "-screen 0 1280x1024x24" \
    bash "$root/tests/support/with-window-manager.sh" \
    ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The same tests under AddressSanitizer, UndefinedBehaviorSanitizer and
# ThreadSanitizer, and short fuzz runs.
bash "$root/scripts/run-sanitizers.sh"
