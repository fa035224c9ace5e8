#!/usr/bin/env bash
# Builds the Debian package (build-package/lora-uart-tester_<version>_amd64.deb) from a build
# of only what it holds (no tests, benchmarks or tools), and checks it with lintian: an error
# fails. With --smoke, also installs it with dpkg -i, runs both programs from their installed
# paths, and removes it again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --package >&2
# Debian's hardening flags (fortified functions, stack protector, read-only relocations)
cxxflags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS) $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)"
ldflags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)"
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DLORA_BUILD_TESTS=OFF -DLORA_BUILD_BENCH=OFF \
  -DLORA_BUILD_TOOLS=OFF -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build build-package -j2 >&2
(cd build-package && cpack -G DEB >&2)
deb=$(ls -t build-package/lora-uart-tester_*_*.deb | head -n 1)
echo "$deb"
# errors fail the package; warnings and notes are shown
lintian_out=$(lintian --info "$deb" 2>&1 || true)
[ -n "$lintian_out" ] && echo "$lintian_out" >&2
if echo "$lintian_out" | grep -q '^E: '; then
  echo "lintian found errors in $deb" >&2
  exit 1
fi
if [ "${1:-}" = "--smoke" ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO dpkg -i "$deb" >&2
  echo "== installed: $(dpkg -L lora-uart-tester | grep -c .) paths ==" >&2
  /usr/bin/lora-uart-tester --version
  /usr/bin/lora-uart-cli --version
  /usr/bin/lora-uart-cli airtime --size 10
  test -f /usr/share/doc/lora-uart-tester/user-guide.html
  test -f /usr/share/doc/lora-uart-tester/user-guide.en.html
  test -f /usr/share/doc/lora-uart-tester/copyright
  test -f /usr/share/applications/lora-uart-tester.desktop
  # each text read whole before it is searched: under pipefail a grep -q that stops early
  # would fail the pipe through its writer's SIGPIPE
  grep -q packet-test <<<"$(man -l /usr/share/man/man1/lora-uart-cli.1.gz 2>/dev/null)"
  grep -q -- --lang <<<"$(man -l /usr/share/man/man1/lora-uart-tester.1.gz 2>/dev/null)"
  # without the fonts the window's Chinese and its ✅ are empty boxes
  grep -q fonts-noto-color-emoji <<<"$(dpkg-deb -f "$deb" Recommends)"
  $SUDO dpkg -r lora-uart-tester >&2
  echo "package smoke test passed" >&2
fi
