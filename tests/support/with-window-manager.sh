#!/usr/bin/env bash
# Runs a command on the current X display with a window manager running, since
# JUCE ends the process on a bare X server when it opens a window.
set -u

matchbox-window-manager -use_titlebar no >/dev/null 2>&1 &
wm=$!
sleep 0.5

"$@"
status=$?

kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit $status
