#!/usr/bin/env bash
# Installs what is missing, builds the test configuration and runs every test.
# The test configuration is Debug at -O1 with AddressSanitizer and
# UndefinedBehaviorSanitizer: any sanitizer report ends the test that raised it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${XE_TEST_BUILD_DIR:-$root/build/test}"
jobs="$(nproc)"

bash "$root/scripts/install-deps.sh"

t0=$(date +%s)
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DXE_SANITIZE=ON -DXE_BUILD_TESTS=ON -DXE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --parallel "$jobs"
t1=$(date +%s)

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# Tests that draw need a display: start a virtual one unless there is one.
xvfb_pid=""
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  export DISPLAY=":$((90 + RANDOM % 100))"
  Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export LIBGL_ALWAYS_SOFTWARE=1
fi
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true' EXIT

status=0
(cd "$build" && ctest --output-on-failure --parallel "$jobs" --timeout 300) || status=$?
t2=$(date +%s)
echo "build time: $((t1 - t0)) s, test time: $((t2 - t1)) s"
exit $status
