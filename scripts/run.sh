#!/usr/bin/env bash
# Installs what is missing, builds, starts a simulated LoRa module pair and the program.
# Pick the two simulated ports in the window (one TX, one RX); real adapters are listed too.
# The simulator stops when the program exits. Set LORA_NO_SIM=1 to start the program alone.
# Without a display, runs a short headless packet test and file transfer instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh --target lora-uart-tester --target lora-uart-cli
CLI=build/src/lora-uart-cli

have_display=1
if [ "$(uname -s)" = "Linux" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] \
   && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  have_display=0
fi

if [ "${LORA_NO_SIM:-0}" = "1" ]; then
  if [ "$have_display" = 0 ]; then
    echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): the window cannot be shown." >&2
    exit 1
  fi
  exec build/src/lora-uart-tester
fi

sim_out=$(mktemp)
"$CLI" sim --quiet >"$sim_out" 2>&1 &
sim_pid=$!
cleanup() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  rm -f "$sim_out"
}
trap cleanup EXIT

port_a="" port_b=""
for _ in $(seq 1 100); do
  port_a=$(awk '/^A: /{print $2}' "$sim_out")
  port_b=$(awk '/^B: /{print $2}' "$sim_out")
  [ -n "$port_a" ] && [ -n "$port_b" ] && break
  sleep 0.05
done
if [ -z "$port_a" ] || [ -z "$port_b" ]; then
  echo "The simulator did not start:" >&2
  cat "$sim_out" >&2
  exit 1
fi
echo "Simulated LoRa modules (SF7, 250 kHz): A = $port_a, B = $port_b"

if [ "$have_display" = 1 ]; then
  echo "The window opens with device A on $port_a as TX and device B on $port_b as RX:"
  echo "press 開啟 on each, then 開始測試."
  build/src/lora-uart-tester --port-a "$port_a" --port-b "$port_b"
  exit 0
fi

echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): running a short headless"
echo "packet test and file transfer through the simulator instead."
echo
echo "== packet test: the window's defaults, 50 packets of 4 bytes every 100 ms =="
"$CLI" packet-test --tx "$port_a" --rx "$port_b"
echo
demo_dir=$(mktemp -d)
head -c 2000 /dev/urandom >"$demo_dir/demo.bin"
echo "== file transfer: 2000 bytes with the window's defaults, 32-byte slices every 80 ms =="
"$CLI" send-file --tx "$port_a" --rx "$port_b" "$demo_dir/demo.bin" --save-dir "$demo_dir/received"
rm -rf "$demo_dir"
