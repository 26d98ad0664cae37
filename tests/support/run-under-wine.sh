#!/usr/bin/env bash
# Runs a Windows test program under Wine, in the Wine prefix of the build
# folder given first (never the user's own), for CTest in a Windows build.
# scripts/run-windows-tests.sh makes the prefix and runs CTest through this.
#
#   run-under-wine.sh BUILD_FOLDER PROGRAM.exe [ARGUMENTS...]
set -u

build=$1
shift

export WINEPREFIX="${WINEPREFIX:-$build/wine}"
export WINEDEBUG="${WINEDEBUG:--all}"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "No Wine prefix in $WINEPREFIX: scripts/run-windows-tests.sh makes it." >&2
    exit 1
fi

# Each program's whole output is kept for the summary of the run, which lists
# the tests that were skipped and why. Into a file, not a pipe: Wine's own
# background processes outlive the program and would hold a pipe open.
logs="$build/test-logs"
mkdir -p "$logs"
log="$logs/$(basename "$1" .exe).log"

status=0
wine "$@" > "$log" 2>&1 < /dev/null || status=$?
cat "$log"
exit "$status"
