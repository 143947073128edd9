#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 14, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs one target, or all of them, first over
# its seed inputs (fuzz/corpus/<target>/) and its regression inputs
# (fuzz/regressions/<target>/, run once each but never mutated: inputs too
# costly to fuzz from, such as a block that inflates to 128 MiB), then fuzzing
# for the given seconds.
#
#   bash scripts/fuzz.sh                 every target, 60 s each
#   bash scripts/fuzz.sh sd_xml_fuzz 3600  one target for an hour
#   bash scripts/fuzz.sh uri_fuzz,date_fuzz 600  several, ten minutes each
#
# Each input may take 10 s and 2 GB. New corpus entries, crash files and logs
# stay out of the tree, under the build folder (build/fuzz by default):
# corpus/<target>/, artifacts/<target>/ and logs/<target>.log. A crash file
# replays with: build/fuzz/fuzz/<target> <crash file>.
#
# Environment: XE_FUZZ_BUILD_DIR (build folder), XE_FUZZ_JOBS (compile jobs,
# default all cores), XE_FUZZ_PARALLEL (targets run at once, default 1).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
target="${1:-all}"
seconds="${2:-60}"
build="${XE_FUZZ_BUILD_DIR:-$root/build/fuzz}"
jobs="${XE_FUZZ_JOBS:-$(nproc)}"
parallel="${XE_FUZZ_PARALLEL:-1}"

if [ "$target" = "all" ]; then
  targets=()
  for dir in "$root"/fuzz/corpus/*/; do
    targets+=("$(basename "$dir")")
  done
else
  IFS=, read -r -a targets <<<"$target"
  for name in "${targets[@]}"; do
    if [ ! -d "$root/fuzz/corpus/$name" ]; then
      echo "fuzz: no target named $name (targets are the folders of fuzz/corpus/)" >&2
      exit 2
    fi
  done
fi

bash "$root/scripts/install-deps.sh" --fuzz

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DXE_FUZZ=ON -DXE_BUILD_TESTS=OFF -DXE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

results="$build/results"
rm -rf "$results"
mkdir -p "$results" "$build/logs"

# One target: its seeds and regression inputs once (a failure there is a
# regression on a known input), then fuzzing from the seeds and what earlier
# runs found.
run_target() {
  local name="$1" exe="$build/fuzz/$1" log="$build/logs/$1.log"
  local options=(-rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10
                 -artifact_prefix="$build/artifacts/$name/" -print_final_stats=1)
  mkdir -p "$build/corpus/$name" "$build/artifacts/$name"
  local regressions=()
  if [ -d "$root/fuzz/regressions/$name" ]; then
    regressions=("$root/fuzz/regressions/$name"/*)
  fi
  local status=0
  {
    "$exe" "${options[@]}" -runs=0 "$root/fuzz/corpus/$name" &&
    { [ "${#regressions[@]}" -eq 0 ] || "$exe" "${options[@]}" "${regressions[@]}"; } &&
    "$exe" "${options[@]}" -max_total_time="$seconds" "$build/corpus/$name" "$root/fuzz/corpus/$name"
  } >"$log" 2>&1 || status=$?
  local runs cov ft
  runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)"
  cov="$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)"
  ft="$(grep -o 'ft: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)"
  if [ "$status" -eq 0 ]; then
    echo "fuzz $name: ok, ${runs:-0} runs, coverage ${cov:-?} edges, ${ft:-?} features" >"$results/$name"
  else
    {
      echo "fuzz $name: FAILED (exit $status), log $log, inputs in $build/artifacts/$name/"
      grep -E 'ERROR|SUMMARY|fatal log record|fuzz invariant|Test unit written' "$log" | head -20
    } >"$results/$name"
    touch "$results/$name.failed"
  fi
  cat "$results/$name"
}

start=$(date +%s)
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
    wait -n || true
  done
  run_target "$name" &
done
wait
echo "fuzz time: $(( $(date +%s) - start )) s for ${#targets[@]} targets"
if compgen -G "$results/*.failed" >/dev/null; then
  echo "fuzz: failures in $(ls "$results" | grep -c '\.failed$') targets" >&2
  exit 1
fi
