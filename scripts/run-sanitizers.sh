#!/usr/bin/env bash
# Sanitizer builds and short fuzz runs; any finding fails (non-zero exit).
#
#   build-asan  AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer:
#               every test, then each fuzz target for a short fixed time.
#   build-tsan  ThreadSanitizer: the tests labelled "threaded".
#
# Both are Debug builds (optimised a little), so JUCE's assertions and leak
# detector speak too; CTest fails a test whose output holds either.
#
# Environment: QV_JOBS (parallel build jobs, default: the core count),
# QV_FUZZ_SECONDS (time per fuzz target, default 30).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${QV_JOBS:-$(nproc)}
fuzz_seconds=${QV_FUZZ_SECONDS:-30}

# Extra CMake arguments of the AddressSanitizer build. It runs on JUCE's own
# FFT, so the whole suite also passes on the engine the plug-in uses where
# FFTW is not found; the main build runs it on FFTW.
asan_cmake_args=(-DQV_USE_FFTW=OFF)

# Extra CMake arguments of the ThreadSanitizer build.
tsan_cmake_args=()

clang_args=(-G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)

# The processors install the crash logger, which takes SIGSEGV, SIGABRT,
# SIGILL, SIGFPE and SIGBUS and ends the process by the signal's default
# action from there: the sanitizer's report, and libFuzzer's saving of the
# input, would be lost. With handle_*=2 the sanitizer keeps those signals to
# itself and quietly ignores anyone else's handler for them.
signals="handle_segv=2:handle_sigbus=2:handle_sigill=2:handle_sigfpe=2:handle_abort=2"

export ASAN_OPTIONS="$signals:detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="$signals:halt_on_error=1:second_deadlock_stack=1"

symbolizer=$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)
if [ -n "$symbolizer" ]; then
    export ASAN_SYMBOLIZER_PATH="$symbolizer" TSAN_SYMBOLIZER_PATH="$symbolizer"
    export UBSAN_OPTIONS="$UBSAN_OPTIONS:external_symbolizer_path=$symbolizer"
fi

# Nothing the runs write reaches the real user's folders.
scratch_home=$(mktemp -d /tmp/quorvane-sanitizers-XXXXXX)
trap 'rm -rf "$scratch_home"' EXIT
export HOME="$scratch_home"
unset XDG_CONFIG_HOME

run_ctest() {
    xvfb-run -a -s "-screen 0 1280x1024x24" \
        bash "$root/tests/support/with-window-manager.sh" \
        ctest --output-on-failure -j "$jobs" "$@"
}

step() { printf '\n=== %s (%s)\n' "$1" "$(date +%T)"; }

# The canary commits a fault on purpose after installing the crash handlers
# as the processors do; the fault must still end in the sanitizer's report
# and a failing exit, or the runs below could not be trusted.
expect_report() {
    local build=$1 fault=$2 words=$3 output status=0
    output=$("$build/tests/sanitizer_canary" "$fault" 2>&1) || status=$?
    if [ "$status" -eq 0 ] || ! grep -q "$words" <<<"$output"; then
        echo "canary: $fault was not reported as \"$words\" (exit $status)" >&2
        tail -n 20 <<<"$output" >&2
        exit 1
    fi
    echo "canary: $fault reported as \"$words\""
}

step "AddressSanitizer + UndefinedBehaviorSanitizer build"
asan="$root/build-asan"
cmake -S "$root" -B "$asan" "${clang_args[@]}" \
    -DQV_SANITIZE=address,undefined -DQV_BUILD_FUZZERS=ON "${asan_cmake_args[@]}"
cmake --build "$asan" --target qv_tests fuzz_state fuzz_preset sanitizer_canary -j "$jobs"

expect_report "$asan" heap-overflow "AddressSanitizer: heap-buffer-overflow"
expect_report "$asan" use-after-free "AddressSanitizer: heap-use-after-free"
expect_report "$asan" segv "AddressSanitizer: SEGV"
expect_report "$asan" abort "AddressSanitizer: ABRT"
expect_report "$asan" overflow "runtime error: signed integer overflow"
expect_report "$asan" leak "LeakSanitizer: detected memory leaks"

step "every test under AddressSanitizer + UndefinedBehaviorSanitizer"
run_ctest --test-dir "$asan"

step "fuzzing, ${fuzz_seconds} s per target"
for target in state preset; do
    work="$asan/fuzz/$target"
    rm -rf "$work/artifacts"
    mkdir -p "$work/corpus" "$work/artifacts"
    log="$work/fuzz.log"
    status=0
    # New finds go into the build's corpus; the committed seeds are only read.
    "$asan/tests/fuzz/fuzz_$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
        "$work/corpus" "$root/tests/fuzz/corpus/$target" >"$log" 2>&1 || status=$?

    grep -v -e '^JUCE Assertion failure' -e '^#' -e '^"' -e 'NEW_FUNC' "$log" | tail -n 60
    # JUCE's parser accepts names that JUCE's XmlElement then asserts are not
    # valid XML names; harmless, and not ours to mend. Any other assertion
    # counts, as does JUCE's leak detector at the clean exit.
    if grep '^JUCE Assertion failure' "$log" | grep -v 'juce_XmlElement.cpp' | sort | uniq -c | grep .; then
        status=1
    fi
    if grep -q 'Leaked objects detected' "$log"; then
        grep 'Leaked objects detected' "$log"
        status=1
    fi
    if [ "$status" -ne 0 ]; then
        echo "fuzz_$target found a fault: see $log and $work/artifacts" >&2
        exit 1
    fi
done

step "ThreadSanitizer build"
tsan="$root/build-tsan"
cmake -S "$root" -B "$tsan" "${clang_args[@]}" -DQV_SANITIZE=thread "${tsan_cmake_args[@]}"
cmake --build "$tsan" --target qv_threaded_tests sanitizer_canary -j "$jobs"

expect_report "$tsan" race "ThreadSanitizer: data race"
expect_report "$tsan" segv "ThreadSanitizer: SEGV"
expect_report "$tsan" abort "ThreadSanitizer: ABRT"

step "threaded tests under ThreadSanitizer"
run_ctest --test-dir "$tsan" -L threaded

step "sanitizers and fuzzers found nothing"
