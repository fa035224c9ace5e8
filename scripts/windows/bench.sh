#!/usr/bin/env bash
# The packet test's send pacing on Windows beside Linux: the pacing benchmark (bench_link,
# BM_SendPeriod) cross-built with MinGW and run under Wine on a COM port that Wine maps to a
# pseudo-terminal, and the same benchmark built natively over a pseudo-terminal; then one table
# of how far each send period strays from the interval asked for.
#
#   LORA_BENCHMARK_MINGW_DIR  Google Benchmark for MinGW (default /var/cache/lora-uart/benchmark-1.7.1-mingw),
#                             built here once from Debian's source package
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT="$PWD"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
source scripts/windows/common.sh
install_missing cmake g++-mingw-w64-x86-64-posix wine wine64 socat dpkg-dev ninja-build python3

bash scripts/windows/build-qt.sh

BENCHMARK_VERSION=1.7.1
BM_PREFIX="${LORA_BENCHMARK_MINGW_DIR:-/var/cache/lora-uart/benchmark-${BENCHMARK_VERSION}-mingw}"
if [ ! -f "$BM_PREFIX/.complete" ]; then
  work="$(mktemp -d)"
  log="$work/build.log"
  echo "building Google Benchmark ${BENCHMARK_VERSION} for MinGW into $BM_PREFIX"
  $SUDO mkdir -p "$BM_PREFIX" && $SUDO chown "$(id -u):$(id -g)" "$BM_PREFIX"
  # GIT_VERSION: Debian's source has no git history to read the version from
  if ! (debian_source benchmark "$BENCHMARK_VERSION" "$work" && cd "$work" &&
        cmake -S "benchmark-${BENCHMARK_VERSION}" -B build -G Ninja \
          -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
          -DGIT_VERSION=0.0.0 -DBUILD_SHARED_LIBS=OFF -DBENCHMARK_ENABLE_TESTING=OFF \
          -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF \
          -DCMAKE_INSTALL_PREFIX="$BM_PREFIX" &&
        cmake --build build --parallel 2 && cmake --install build) >"$log" 2>&1; then
    echo "building Google Benchmark failed; the end of its log:"
    tail -n 40 "$log"
    exit 1
  fi
  echo "benchmark ${BENCHMARK_VERSION} static x86_64-w64-mingw32" > "$BM_PREFIX/.complete"
  rm -rf "$work"
fi

cmake --preset windows-mingw-bench >/dev/null
cmake --build --preset windows-mingw-bench --target bench_link
bash scripts/build.sh --target bench_link >/dev/null

out="$(mktemp -d)"
BUILD="$ROOT/build-windows-bench"
wine_com_pairs "$BUILD" 1
echo "running the pacing benchmark under Wine (COM port on a pseudo-terminal)..."
if ! (cd "$BUILD" && LORA_TEST_COM_PAIRS="$COM_PAIRS" wine bench_link.exe --benchmark_filter=BM_SendPeriod \
        --benchmark_out=wine.json --benchmark_out_format=json >"$out/wine.txt" 2>&1); then
  echo "the benchmark failed under Wine:"
  cat "$out/wine.txt"
  exit 1
fi
mv "$BUILD/wine.json" "$out/wine.json"
echo "running the pacing benchmark on Linux (pseudo-terminal)..."
if ! build/bench/bench_link --benchmark_filter=BM_SendPeriod --benchmark_out="$out/linux.json" \
       --benchmark_out_format=json >"$out/linux.txt" 2>&1; then
  echo "the benchmark failed on Linux:"
  cat "$out/linux.txt"
  exit 1
fi

python3 - "$out/linux.json" "$out/wine.json" <<'EOF'
import json, sys
rows = {}
for label, path in (("Linux", sys.argv[1]), ("Wine", sys.argv[2])):
    for b in json.load(open(path))["benchmarks"]:
        rows.setdefault(int(b["interval_ms"]), {})[label] = b
print("send period minus the interval asked for (ms): mean / p99 / max")
print(f"{'interval':>9} | {'Linux':^22} | {'Wine':^22}")
for interval in sorted(rows):
    cells = []
    for label in ("Linux", "Wine"):
        b = rows[interval].get(label)
        cells.append(f"{b['mean_err_ms']:6.2f} /{b['p99_err_ms']:6.2f} /{b['max_err_ms']:6.2f}" if b else "—")
    print(f"{interval:>6} ms | {cells[0]:^22} | {cells[1]:^22}")
EOF
rm -rf "$out"
