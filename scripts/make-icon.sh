#!/usr/bin/env bash
# Renders packaging/lora-uart-tester.svg into packaging/windows/lora-uart-tester.ico (16 to 256
# pixels), the icon both Windows programs carry. Run after changing the SVG; the .ico is kept in
# the repository so a build needs neither tool.
set -euo pipefail
cd "$(dirname "$0")/.."
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
source scripts/apt.sh
install_missing librsvg2-bin icoutils
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" packaging/lora-uart-tester.svg -o "$tmp/icon-$size.png"
done
icotool -c -o packaging/windows/lora-uart-tester.ico "$tmp"/icon-{16,24,32,48,64}.png \
  -r "$tmp/icon-128.png" -r "$tmp/icon-256.png"  # the large ones as PNG: a tenth of the size
echo "wrote packaging/windows/lora-uart-tester.ico"
