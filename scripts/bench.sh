#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks (Release) and runs them all, then prints one
# table: each figure, the reference measured in the same run, and their ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh --target bench_link --target bench_gui --target bench_timing --target bench_history --target bench_table >&2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo "running bench_link (parsers, checksums, send pacing over a pseudo-terminal)..." >&2
build/bench/bench_link --benchmark_out="$out/link.json" --benchmark_out_format=json >&2
echo "running bench_gui (debug log refresh, receive path, memory under a flood and a 200 MB file; offscreen, about 2 min)..." >&2
QT_QPA_PLATFORM=offscreen build/bench/bench_gui --benchmark_out="$out/gui.json" \
  --benchmark_out_format=json >&2
echo "running bench_timing (one-way timing and the safe-rate finder against the simulated module pair, about 6 min)..." >&2
build/bench/bench_timing --benchmark_out="$out/timing.json" --benchmark_out_format=json >&2
echo "running bench_history (the run history on an SQLite file)..." >&2
build/bench/bench_history --benchmark_out="$out/history.json" --benchmark_out_format=json >&2
echo >&2
build/bench/bench_table "$out/link.json" "$out/gui.json" "$out/timing.json" "$out/history.json"
