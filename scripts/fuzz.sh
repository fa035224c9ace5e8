#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with ASan and UBSan) and runs each one on its committed
# seed corpus. usage: scripts/fuzz.sh [RUNS]
#   RUNS defaults to 20000 per target (a smoke run, as CI does); use 10000000 for a real session.
# New inputs the fuzzer finds go to a temporary folder; the committed corpus is not changed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
targets=(test_stream file_stream parse_packets file_receiver stream_diff run_file)
cmake --preset fuzz >/dev/null
# the fuzz targets and what they link, nothing else of the tree (the seed maker is run by hand)
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}"
runs=${1:-20000}
for target in "${targets[@]}"; do
  work=$(mktemp -d)
  echo "== fuzz_$target: $runs runs =="
  if ! build-fuzz/fuzz/fuzz_$target -runs="$runs" -max_len=1024 -print_final_stats=1 \
       "$work" "fuzz/corpus/$target" >"$work.log" 2>&1; then
    tail -n 60 "$work.log"
    rm -rf "$work" "$work.log"
    echo "fuzz_$target FAILED" >&2
    exit 1
  fi
  grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb|#[0-9]+.*DONE)' \
    "$work.log" || tail -n 3 "$work.log"
  rm -rf "$work" "$work.log"
done
