#!/usr/bin/env bash
# The sanitizer step of CI: builds the program and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer (float-cast-overflow included) into build-asan/ and runs every test
# that does not play on the JACK server (label "jack": those measure real-time delivery, which an
# instrumented build on a shared machine cannot keep to). Any sanitizer report fails the test it
# happens in: reports abort the process (-fno-sanitize-recover), and a leak makes it exit non-zero.
# Prints ctest's summary of this step and exits non-zero when a test failed.
source "$(dirname "$0")/common.sh"
install_packages
started=$(date +%s)
# The sonolux executable, its data and the test programs the step runs; not the benchmarks.
SANITIZED_TESTS=(test_foundation test_midi test_synth test_platform test_player test_drums test_loops test_editor
  test_app test_app_gui test_paneo)
cmake -S "$ROOT" -B "$ROOT/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSONOLUX_SANITIZE=address,undefined -DSONOLUX_BENCH=OFF >/dev/null
cmake --build "$ROOT/build-asan" -j "$(nproc)" --target sonolux sonolux_data "${SANITIZED_TESTS[@]}"
built=$(date +%s)
source "$ROOT/scripts/services.sh"
start_services
trap stop_services EXIT
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$ROOT/build-asan"
regex="^($(IFS='|'; echo "${SANITIZED_TESTS[*]#test_}"))$"
status=0
# Every test runs once, as in the suite; a sanitizer report anywhere in the output fails the step
# too, should a test pass in spite of one (a report in a child process the test does not check).
ctest --output-on-failure -j "$(nproc)" -LE jack -L "$regex" 2>&1 | tee "$ROOT/build-asan/ctest.log" \
  || status=1
if grep -qE "ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: (Address|Leak|UndefinedBehavior)Sanitizer" \
    "$ROOT/build-asan/ctest.log"; then
  echo "sanitizer step: sanitizer reports found (see build-asan/ctest.log)"
  status=1
fi
finished=$(date +%s)
echo "sanitizer step: build $((built - started)) s, tests $((finished - built)) s"
exit $status
