#!/usr/bin/env bash
# The suite for real modules: two UART LoRa modules on two USB-serial adapters.
#
#   LORA_TEST_PORT_A=/dev/ttyUSB0 LORA_TEST_PORT_B=/dev/ttyUSB1 bash scripts/test-hardware.sh
#
# A sends, B receives. Each packet size at a generous interval, a 10 kB file transfer and a
# one-size sweep; what each measured is printed. Optional: LORA_TEST_BAUD (115200),
# LORA_TEST_INTERVAL_MS (500), LORA_TEST_FILE_INTERVAL_MS (250), LORA_TEST_PACKETS (20),
# LORA_TEST_MIN_RATE (100).
#
#   bash scripts/test-hardware.sh --wired-ptys [--binary PATH]
#
# runs the same suite on two pseudo-terminals joined by a relay (socat), a bare wire with short
# intervals: what the ordinary test suite does to keep this one working.
#
#   bash scripts/test-hardware.sh --sim
#
# runs it against the simulated module pair (lora-uart-cli sim) at the real intervals: about two
# minutes, with the figures a first pair of modules should come close to.
set -euo pipefail
cd "$(dirname "$0")/.."

wired=0
sim=0
binary=""
while [ $# -gt 0 ]; do
  case "$1" in
    --wired-ptys) wired=1 ;;
    --sim) sim=1 ;;
    --binary) binary="$2"; shift ;;
    -h|--help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "test-hardware.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
  shift
done

if [ -z "$binary" ]; then
  bash scripts/build.sh --target hardware_tests >/dev/null
  binary=build/tests/hardware_tests
fi

if [ "$wired" -eq 1 ]; then
  command -v socat >/dev/null || { echo "test-hardware.sh: --wired-ptys needs socat" >&2; exit 2; }
  dir=$(mktemp -d)
  socat "pty,raw,echo=0,link=$dir/a" "pty,raw,echo=0,link=$dir/b" &
  relay=$!
  trap 'kill $relay 2>/dev/null || true; wait $relay 2>/dev/null || true; rm -rf "$dir"' EXIT
  for _ in $(seq 100); do
    [ -e "$dir/a" ] && [ -e "$dir/b" ] && break
    sleep 0.05
  done
  [ -e "$dir/a" ] && [ -e "$dir/b" ] || { echo "test-hardware.sh: the relay made no ports" >&2; exit 1; }
  export LORA_TEST_PORT_A="$dir/a" LORA_TEST_PORT_B="$dir/b"
  export LORA_TEST_INTERVAL_MS="${LORA_TEST_INTERVAL_MS:-20}" LORA_TEST_FILE_INTERVAL_MS="${LORA_TEST_FILE_INTERVAL_MS:-5}"
  "$binary"
  exit $?
fi

if [ "$sim" -eq 1 ]; then
  bash scripts/build.sh --target lora-uart-cli >/dev/null
  out=$(mktemp)
  build/src/lora-uart-cli sim --quiet >"$out" 2>&1 &
  simulator=$!
  trap 'kill -INT $simulator 2>/dev/null || true; wait $simulator 2>/dev/null || true; rm -f "$out"' EXIT
  for _ in $(seq 100); do
    grep -q '^B:' "$out" && break
    sleep 0.05
  done
  export LORA_TEST_PORT_A="$(sed -n 's/^A: //p' "$out")" LORA_TEST_PORT_B="$(sed -n 's/^B: //p' "$out")"
  [ -n "$LORA_TEST_PORT_A" ] && [ -n "$LORA_TEST_PORT_B" ] || { cat "$out" >&2; exit 1; }
  "$binary"
  exit $?
fi

if [ -z "${LORA_TEST_PORT_A:-}" ] || [ -z "${LORA_TEST_PORT_B:-}" ]; then
  echo "test-hardware.sh: set LORA_TEST_PORT_A (TX) and LORA_TEST_PORT_B (RX) to the two modules' ports" >&2
  echo "(lora-uart-cli ports lists them), or try the suite on a relay with --wired-ptys" >&2
  exit 2
fi
QT_QPA_PLATFORM=offscreen "$binary"
