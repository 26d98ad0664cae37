#!/usr/bin/env bash
# Builds the plug-in in release form, installs "Quor Vane.vst3" into ~/.vst3
# and loads the installed copy through VST3 as a DAW would, printing what the
# DAW would list.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-release"

bash "$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target QuorVane_VST3 quorvane_host -j "$(nproc)"

bundle=$(find "$build/QuorVane_artefacts" -type d -name "Quor Vane.vst3" | head -n 1)
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Quor Vane.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Quor Vane.vst3"

"$build/tests/host/quorvane_host" "$HOME/.vst3/Quor Vane.vst3"
