#!/usr/bin/env bash
# Builds the Windows x86-64 targets, tests included (scripts/build-windows.sh),
# and runs every test program under Wine, one at a time, in a Wine prefix of
# the build's own (build-windows/wine), then the test host on the Windows
# bundle. GUI tests get a virtual display with a window manager, as on Linux.
# Ends with "Windows: N passed, M failed" and fails when any failed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-windows"

step() { printf '\n=== %s (%s)\n' "$1" "$(date +%T)"; }

bash "$root/scripts/install-deps.sh" wine wine64 xvfb xauth matchbox-window-manager

step "Windows build"
started=$(date +%s)
bash "$root/scripts/build-windows.sh" --tests
built=$(date +%s)

step "Wine prefix"
bash "$root/tests/support/wine-prefix.sh" "$build"
export WINEPREFIX="$build/wine"
export WINEDEBUG=-all

step "every test under Wine"
rm -rf "$build/test-logs"
mkdir -p "$build/test-logs"
summary="$build/test-logs/ctest.txt"

# One Wine server for the whole run, so each program skips starting one.
wineserver --persistent

# One at a time: the programs share the prefix's registry, whose AppData
# setting each test changes for its run.
status=0
xvfb-run -a -s "-screen 0 1280x1024x24" \
    bash "$root/tests/support/with-window-manager.sh" \
    bash -c '
        ctest --test-dir "$1" --output-on-failure -j 1 | tee "$2"
        ctest_status=${PIPESTATUS[0]}
        echo
        echo "The test host on the Windows bundle:"
        wine "$1/tests/host/quorvane_host.exe" > "$1/test-logs/quorvane_host.log" 2>&1
        host_status=$?
        cat "$1/test-logs/quorvane_host.log"
        echo "quorvane_host exit status $host_status" >> "$2"
        [ "$ctest_status" -eq 0 ] && [ "$host_status" -eq 0 ]
    ' run "$build" "$summary" || status=$?

wineserver --kill || true
finished=$(date +%s)

step "Windows summary"
passed=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed ' "$summary" || true)
failed=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "$summary" || true)
failed=$((failed - passed))
if grep -q '^quorvane_host exit status 0$' "$summary"; then
    passed=$((passed + 1))
    echo "quorvane_host listed the module"
else
    failed=$((failed + 1))
    echo "quorvane_host FAILED (see $build/test-logs/quorvane_host.log)"
fi
grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "$summary" | sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: //' || true

# GoogleTest prints a skipped test's reason between "Skipped" and
# "[  SKIPPED ]"; none is expected, so each one is listed with its reason.
skips=$(awk '
    { sub(/\r$/, "") }
    /: Skipped$/ { getline reason; sub(/\r$/, "", reason) }
    /^\[  SKIPPED \] [^ ]+ \(/ { printf "  %s (%s): %s\n", $4, FILENAME, reason }
' "$build"/test-logs/*.log | sed "s|$build/test-logs/||; s|\.log)|)|")
if [ -n "$skips" ]; then
    echo "Skipped on Windows:"
    echo "$skips"
fi

echo "Windows build $((built - started)) s, Wine run $((finished - built)) s"
echo "Windows: $passed passed, $failed failed"
exit "$status"
