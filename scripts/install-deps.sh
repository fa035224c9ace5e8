#!/usr/bin/env bash
# Installs the Debian packages this project builds, tests and runs with.
# Idempotent: does nothing when everything is already present. Needs root (or sudo).
set -euo pipefail

PACKAGES=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev qt6-qpa-plugins libgl-dev
  qt6-l10n-tools qt6-translations-l10n
  # the run history: Qt's SQLite and PostgreSQL drivers, and a PostgreSQL server for its tests
  libqt6sql6-sqlite libqt6sql6-psql postgresql
  libgtest-dev libgmock-dev libbenchmark-dev
  socat
  clang libclang-rt-14-dev
  # the window's Chinese texts and its symbols (✅, ⚠): without them they are empty boxes
  fonts-noto-cjk fonts-noto-color-emoji
)

# the screenshot script also needs a virtual X server; the package its manual pages, the
# shared-library dependencies and Debian's package checker
case "${1:-}" in
  --screenshots) PACKAGES+=(xvfb xauth) ;;
  --package) PACKAGES+=(help2man dpkg-dev lintian) ;;
esac

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
# waits for another apt-get or dpkg that holds the package lock
source "$(dirname "$0")/apt.sh"
install_missing "${PACKAGES[@]}"
