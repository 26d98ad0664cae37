#!/usr/bin/env bash
# Cross-builds the Windows x86-64 VST3 with MinGW-w64 into build-windows/ and
# prints the bundle's path as its last line. With --tests it also builds the
# tests, the test host, the crash helper and the benchmark for Windows.
#
# The target libraries Debian has no MinGW package of are built from Debian's
# own source packages into build-windows/sysroot once; later runs rebuild only
# the project. QV_JOBS sets the number of parallel jobs (default: all cores).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-windows"
sysroot="$build/sysroot"
jobs=${QV_JOBS:-$(nproc)}
triple=x86_64-w64-mingw32

build_tests=0
for arg in "$@"; do
    case "$arg" in
        --tests) build_tests=1 ;;
        *)
            echo "usage: $0 [--tests]" >&2
            exit 2
            ;;
    esac
done

bash "$root/scripts/install-deps.sh" \
    cmake ninja-build dpkg-dev xz-utils \
    gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev \
    juce-modules-source googletest

# ---------------------------------------------------------------------------
# Target sysroot

# Bump when a recipe below changes, so cached libraries are built again.
recipe=2

apt_dir="$build/apt"
apt_options=()

# Source lines made from this machine's own package sources, in an apt folder
# of our own: the system's apt setup is left as it is.
prepare_source_lists() {
    [ ${#apt_options[@]} -eq 0 ] || return 0

    rm -rf "$apt_dir"
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"

    : > "$apt_dir/sources.list"
    if [ -f /etc/apt/sources.list ]; then
        sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' /etc/apt/sources.list > "$apt_dir/sources.list"
    fi
    for f in /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$f" > "$apt_dir/sources.list.d/$(basename "$f")"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        sed -E 's/^Types:.*/Types: deb-src/' "$f" > "$apt_dir/sources.list.d/$(basename "$f")"
    done

    apt_options=(
        -o "Dir::Etc::SourceList=$apt_dir/sources.list"
        -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
        -o "Dir::State::Lists=$apt_dir/lists"
        -o "Dir::Cache=$apt_dir/cache"
        -o "Dir::Cache::pkgcache="
        -o "Dir::Cache::srcpkgcache="
        -o "Debug::NoLocking=1"
    )
    if [ "$(id -u)" -eq 0 ]; then
        # apt's download user could not write into this folder.
        apt_options+=(-o "APT::Sandbox::User=root")
    fi

    # A third-party source without source packages fails the update; the
    # packages needed here come from the distribution's own.
    apt-get "${apt_options[@]}" -q update ||
        echo "Some package sources have no source index; going on with the others" >&2
}

# Unpacks a Debian source package (its patches applied) and prints the folder.
# A mirror may lag behind the newest index entry, so older versions it still
# lists are tried in turn.
fetch_source() {
    local package=$1 into="$build/sysroot-src/$1"

    rm -rf "$into"
    mkdir -p "$into"
    (
        cd "$into"
        apt-get "${apt_options[@]}" -q source --only-source "$package" >&2 && exit 0
        for version in $(apt-cache "${apt_options[@]}" showsrc "$package" |
            sed -n 's/^Version: //p' | sort -u -V -r); do
            rm -rf ./*
            apt-get "${apt_options[@]}" -q source --only-source "$package=$version" >&2 && exit 0
        done
        echo "Could not fetch the source package $package" >&2
        exit 1
    )
    find "$into" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

is_built() { [ "$(cat "$sysroot/stamps/$1" 2>/dev/null)" = "$recipe" ]; }
mark_built() {
    mkdir -p "$sysroot/stamps"
    echo "$recipe" > "$sysroot/stamps/$1"
}

toolchain="$root/cmake/toolchain-$triple.cmake"

# A static library only, nothing else the project builds (no tests, tools or
# documentation).
cmake_library() {
    local name=$1 source=$2
    shift 2
    cmake -S "$source" -B "$build/sysroot-src/$name-build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQV_WINDOWS_SYSROOT="$sysroot" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$sysroot" \
        -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF "$@" > "$build/sysroot-src/$name.log"
    cmake --build "$build/sysroot-src/$name-build" -j "$jobs" >> "$build/sysroot-src/$name.log"
    cmake --install "$build/sysroot-src/$name-build" >> "$build/sysroot-src/$name.log"
}

build_libpng() {
    local source
    source=$(fetch_source libpng1.6)
    cmake_library libpng "$source" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON
}

build_libjpeg() {
    local source
    source=$(fetch_source libjpeg-turbo)
    # The plug-in decodes no JPEG on its audio path: the portable C code is
    # enough, and needs no assembler. Its install folders are taken relative
    # to the working folder, so the library's is given in full.
    cmake_library libjpeg "$source" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
        -DWITH_SIMD=OFF -DWITH_JAVA=OFF -DCMAKE_INSTALL_LIBDIR="$sysroot/lib"
    # JUCE's loader reads the library's internal structures.
    install -m 644 "$source/jpegint.h" "$sysroot/include/"
}

build_fftw() {
    local source
    source=$(fetch_source fftw3)
    # Its own aligned allocation, as FFTW advises for Windows. GCC cannot
    # align the Windows stack to 32 bytes for AVX spills; the assembler's
    # unaligned moves cost nothing on aligned data and cannot fault.
    cmake_library fftw "$root/cmake/fftw" -DQV_FFTW_SOURCE_DIR="$source" \
        -DENABLE_FLOAT=ON -DENABLE_SSE2=ON -DENABLE_AVX=ON -DENABLE_AVX2=ON \
        -DBUILD_TESTS=OFF -DDISABLE_FORTRAN=ON -DENABLE_THREADS=OFF \
        -DCMAKE_C_FLAGS="-DWITH_OUR_MALLOC -Wa,-muse-unaligned-vector-move"
}

build_googletest() {
    cmake_library googletest /usr/src/googletest -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
}

build_benchmark() {
    local source
    source=$(fetch_source benchmark)
    cmake_library benchmark "$source" -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
        -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_LTO=OFF -DBENCHMARK_ENABLE_INSTALL=ON \
        -DBENCHMARK_INSTALL_DOCS=OFF -DGIT_VERSION="${source##*-}"
}

mkdir -p "$build/sysroot-src" "$sysroot"
trap 'echo "Building the target libraries failed; their logs are in $build/sysroot-src" >&2' EXIT
libraries=(libpng libjpeg fftw googletest benchmark)
for library in "${libraries[@]}"; do
    if ! is_built "$library"; then
        prepare_source_lists
        break
    fi
done
for library in "${libraries[@]}"; do
    if ! is_built "$library"; then
        echo "Building $library for $triple into $sysroot"
        started=$SECONDS
        "build_$library"
        mark_built "$library"
        echo "Built $library in $((SECONDS - started)) s"
    fi
done
trap - EXIT
# Sources and logs are kept only while something fails.
rm -rf "$build/sysroot-src" "$apt_dir"

# ---------------------------------------------------------------------------
# The project

juce_dir=$(dirname "$(find /usr/lib -path '*/cmake/JUCE-*/JUCEConfig.cmake' -print -quit)")
launcher=()
if command -v ccache > /dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQV_WINDOWS_SYSROOT="$sysroot" \
    -DCMAKE_BUILD_TYPE=Release -DJUCE_DIR="$juce_dir" "${launcher[@]}" \
    -DQV_BUILD_TESTS=$([ "$build_tests" -eq 1 ] && echo ON || echo OFF)

if [ "$build_tests" -eq 1 ]; then
    cmake --build "$build" -j "$jobs"
else
    cmake --build "$build" --target QuorVane_VST3 -j "$jobs"
fi

bundle="$build/QuorVane_artefacts/Release/VST3/Quor Vane.vst3"
binaries=("$bundle/Contents/x86_64-win/Quor Vane.vst3")
if [ "$build_tests" -eq 1 ]; then
    mapfile -t -O 1 binaries < <(find "$build/tests" -name '*.exe')
fi

# Runtimes and libraries are linked in: Windows' own DLLs are all that may be
# imported (MinGW's and the libraries' DLLs are all named lib*.dll or zlib1.dll).
for binary in "${binaries[@]}"; do
    if $triple-objdump -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p' | grep -iE '^(lib|zlib)'; then
        echo "$binary imports the DLLs above, which Windows does not have" >&2
        exit 1
    fi
done

echo "$bundle"
