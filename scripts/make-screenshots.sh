#!/usr/bin/env bash
# Makes the README's pictures of the editor again: the test host opens the
# built plug-in's editor through VST3, as a DAW does, and screenshots it
# (HostEditor.OpensAtItsSizeAndDraws) on Linux and, from the Windows build,
# under Wine. Writes docs/editor-linux.png and docs/editor-windows.png.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
linux="$root/build"
windows="$root/build-windows"
test=HostEditor.OpensAtItsSizeAndDraws

on_display() {
    xvfb-run -a -s "-screen 0 1280x1024x24" bash "$root/tests/support/with-window-manager.sh" "$@"
}

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/install-deps.sh" wine wine64

cmake -S "$root" -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$linux" --target host_tests -j "$(nproc)"
rm -f "$linux/pictures/host_editor.png"
on_display "$linux/tests/host/host_tests" --gtest_filter="$test"

bash "$root/scripts/build-windows.sh" --tests
bash "$root/tests/support/wine-prefix.sh" "$windows"
rm -f "$windows/pictures/host_editor.png"
on_display env WINEPREFIX="$windows/wine" WINEDEBUG=-all wine "$windows/tests/host/host_tests.exe" --gtest_filter="$test"
WINEPREFIX="$windows/wine" wineserver --kill || true

mkdir -p "$root/docs"
cp "$linux/pictures/host_editor.png" "$root/docs/editor-linux.png"
cp "$windows/pictures/host_editor.png" "$root/docs/editor-windows.png"
echo "$root/docs/editor-linux.png"
echo "$root/docs/editor-windows.png"
