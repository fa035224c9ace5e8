#!/usr/bin/env bash
# Builds the Debian package (build/lora-uart-tester_<version>_amd64.deb). With --smoke, also
# installs it with dpkg -i, runs both programs from their installed paths, and removes it again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh --target lora-uart-tester --target lora-uart-cli >&2
(cd build && cpack -G DEB >&2)
deb=$(ls -t build/lora-uart-tester_*_*.deb | head -n 1)
echo "$deb"
if [ "${1:-}" = "--smoke" ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO dpkg -i "$deb" >&2
  echo "== installed: $(dpkg -L lora-uart-tester | grep -c .) paths ==" >&2
  /usr/bin/lora-uart-tester --version
  /usr/bin/lora-uart-cli airtime --size 10
  test -f /usr/share/doc/lora-uart-tester/user-guide.html
  test -f /usr/share/applications/lora-uart-tester.desktop
  # without the fonts the window's Chinese and its ✅ are empty boxes
  dpkg-deb -f "$deb" Recommends | grep -q fonts-noto-color-emoji
  $SUDO dpkg -r lora-uart-tester >&2
  echo "package smoke test passed" >&2
fi
