#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, or the packages
# given as arguments. Nothing is downloaded from anywhere else.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    juce-modules-source libfftw3-dev
    libgtest-dev libbenchmark-dev
    xvfb xauth matchbox-window-manager fonts-dejavu-core libx11-dev libxtst-dev
    clang libclang-rt-14-dev llvm-14
)
if [ $# -gt 0 ]; then
    packages=("$@")
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
