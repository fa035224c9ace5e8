#!/usr/bin/env bash
# Runs a packet test and a file transfer through the simulator in a real window on a virtual
# X server (with a CJK font) and saves a picture of each tab into docs/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --screenshots
bash scripts/build.sh --target lora-uart-screenshots
xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb \
  build/tools/lora-uart-screenshots docs
