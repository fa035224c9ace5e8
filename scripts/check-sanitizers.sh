#!/usr/bin/env bash
# Builds and runs the whole test suite under AddressSanitizer + UndefinedBehaviorSanitizer, then
# under ThreadSanitizer (every suite here starts threads: devices, workers, simulator).
# Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# what ThreadSanitizer is not to report: races inside uninstrumented system libraries
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp"
for preset in asan tsan; do
  echo "== $preset =="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  (cd "build-$preset" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2)
done
