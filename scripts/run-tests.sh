#!/usr/bin/env bash
# Builds everything and runs every test: on Linux, then the Windows build
# under Wine, then the sanitizer builds. CI runs this from a clean clone.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
jobs=$(nproc)

bash "$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs"

# GUI tests need a display, and anything that opens a real window needs a
# window manager on it.
linux_log="$build/ctest.txt"
linux_status=0
xvfb-run -a -s "-screen 0 1280x1024x24" \
    bash "$root/tests/support/with-window-manager.sh" \
    ctest --test-dir "$build" --output-on-failure -j "$jobs" | tee "$linux_log" || linux_status=$?

# The Windows x86-64 build, every test under Wine.
windows_log="$build/windows-tests.txt"
windows_status=0
bash "$root/scripts/run-windows-tests.sh" | tee "$windows_log" || windows_status=$?

linux_passed=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed ' "$linux_log" || true)
linux_failed=$(($(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "$linux_log" || true) - linux_passed))
printf '\n=== Summary\n'
echo "Linux: $linux_passed passed, $linux_failed failed"
grep -E '^Windows: [0-9]+ passed, [0-9]+ failed$' "$windows_log" || echo "Windows: the build or the Wine run did not finish"

if [ "$linux_status" -ne 0 ] || [ "$windows_status" -ne 0 ]; then
    exit 1
fi

# The same tests under AddressSanitizer, UndefinedBehaviorSanitizer and
# ThreadSanitizer, and short fuzz runs.
bash "$root/scripts/run-sanitizers.sh"
