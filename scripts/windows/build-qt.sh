#!/usr/bin/env bash
# Builds a static, release, minimal Qt 6.4.2 for x86_64-w64-mingw32 (qtbase with Qt SQL and its
# SQLite driver, qtserialport, qtcharts) into a cache folder outside the checkout, for the
# Windows cross build. SQLite is Debian's (3.40.1, Debian's patches applied), built into the
# same folder as a static library.
#
#   LORA_QT_MINGW_DIR   where Qt is installed  (default /var/cache/lora-uart/qt-6.4.2-mingw)
#   LORA_QT_WORK_DIR    sources, build trees, log (default /var/cache/lora-uart/qt-build)
#   LORA_QT_VENDOR_DIR  qtserialport/qtcharts tarballs (default ../shared/vendor from the checkout)
#
# Does nothing when the cache is complete. A cache that an older version of this script made
# (its .complete names another build, or Qt SQL is missing: the first caches had none) is
# replaced: from the prebuilt tarball in the vendor folder where it fits, or else built again.
# With --can-build it only says whether the cache is complete, or can be unpacked or built
# (exit 0), or not (exit 1). Each step leaves a stamp naming the build it belongs to, so a run
# that was stopped goes on where it ended. Everything a step prints goes to
# $LORA_QT_WORK_DIR/build-qt.log.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
QT_VERSION=6.4.2
PREFIX="${LORA_QT_MINGW_DIR:-/var/cache/lora-uart/qt-${QT_VERSION}-mingw}"
WORK="${LORA_QT_WORK_DIR:-/var/cache/lora-uart/qt-build}"
VENDOR="${LORA_QT_VENDOR_DIR:-$ROOT/../shared/vendor}"
JOBS="${LORA_JOBS:-2}"
SQLITE_VERSION=3.40.1
# what .complete says of a cache this script made: a cache that says anything else is outdated
BUILD_NAME="qt ${QT_VERSION} static x86_64-w64-mingw32: qtbase (with Qt SQL, SQLite ${SQLITE_VERSION} from Debian) qtserialport qtcharts"

cache_complete() {
  [ -f "$PREFIX/.complete" ] && [ "$(cat "$PREFIX/.complete")" = "$BUILD_NAME" ] &&
    [ -f "$PREFIX/lib/libQt6Sql.a" ] && [ -f "$PREFIX/plugins/sqldrivers/libqsqlite.a" ] &&
    [ -f "$PREFIX/lib/libsqlite3.a" ]
}
OUTDATED=0
if cache_complete; then
  echo "Qt ${QT_VERSION} for MinGW is ready in $PREFIX"
  exit 0
elif [ -f "$PREFIX/.complete" ]; then
  OUTDATED=1
  if [ "${1:-}" != "--can-build" ]; then
    echo "the Qt ${QT_VERSION} for MinGW in $PREFIX is an older build ($(head -c 200 "$PREFIX/.complete"))," \
         "not one with Qt SQL and SQLite: replacing it"
  fi
fi
# the prebuilt cache beside the module sources: unpacked where it was built for, when its
# checksum holds (Qt's CMake files name that path, so it serves only the default place)
PREBUILT="$VENDOR/qt-${QT_VERSION}-mingw-static.tar.xz"
DEFAULT_PREFIX=/var/cache/lora-uart/qt-${QT_VERSION}-mingw
prebuilt_usable() {
  [ "$PREFIX" = "$DEFAULT_PREFIX" ] && [ -f "$PREBUILT" ] && [ -f "$PREBUILT.sha256" ] &&
    (cd "$(dirname "$PREBUILT")" && sha256sum --quiet -c "$(basename "$PREBUILT").sha256" >/dev/null 2>&1)
}
if [ "${1:-}" = "--can-build" ] && prebuilt_usable; then
  echo "Qt ${QT_VERSION} for MinGW can be unpacked from $PREBUILT"
  exit 0
fi
if [ "${1:-}" = "--can-build" ]; then  # are the module sources at hand? (Debian serves qtbase and SQLite)
  for name in qtserialport qtcharts; do
    if [ ! -f "$VENDOR/$name-${QT_VERSION}.tar.xz" ]; then
      echo "no Qt ${QT_VERSION} for MinGW in $PREFIX, and no $name-${QT_VERSION}.tar.xz in $VENDOR to build it from"
      exit 1
    fi
  done
  echo "Qt ${QT_VERSION} for MinGW can be built from $VENDOR"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
source "$ROOT/scripts/windows/common.sh"
$SUDO mkdir -p "$PREFIX" "$WORK"
$SUDO chown "$(id -u):$(id -g)" "$PREFIX" "$WORK"
LOG="$WORK/build-qt.log"
empty_prefix() {  # nothing of an earlier Qt may stay among the new one's files
  find "$PREFIX" -mindepth 1 -maxdepth 1 -exec rm -rf {} +
}
if prebuilt_usable; then
  install_missing xz-utils
  echo "unpacking the prebuilt Qt ${QT_VERSION} for MinGW from $PREBUILT"
  empty_prefix
  tar -xJf "$PREBUILT" -C "$PREFIX" --strip-components=1 "qt-${QT_VERSION}-mingw"
  if cache_complete; then
    cp "$ROOT/cmake/mingw-w64-x86_64.cmake" "$PREFIX/mingw-w64-x86_64.cmake"
    echo "Qt ${QT_VERSION} for MinGW is ready in $PREFIX"
    exit 0
  fi
  echo "the prebuilt cache did not hold a complete Qt with Qt SQL; building from the sources" >&2
  empty_prefix
elif [ "$OUTDATED" = 1 ]; then
  empty_prefix
fi
echo "building Qt ${QT_VERSION} for MinGW into $PREFIX (log: $LOG)"

step() {  # step NAME COMMAND...: runs once per build, output to the log, a stamp when it succeeded
  local name="$1"; shift
  # a stamp of another build (an older script's) does not count: its steps differ
  if [ -f "$WORK/.done-$name" ] && [ "$(cat "$WORK/.done-$name")" = "$BUILD_NAME" ]; then return 0; fi
  local start=$SECONDS
  echo "== $name" | tee -a "$LOG"
  if ! "$@" >>"$LOG" 2>&1; then
    echo "Qt build step '$name' failed; the end of $LOG:" >&2
    tail -n 40 "$LOG" >&2
    exit 1
  fi
  echo "$BUILD_NAME" > "$WORK/.done-$name"
  echo "   $name took $((SECONDS - start)) s" | tee -a "$LOG"
}

packages() {
  # tcl: SQLite's amalgamation is generated by Tcl scripts
  install_missing cmake g++-mingw-w64-x86-64-posix dpkg-dev ninja-build xz-utils qt6-base-dev qt6-base-dev-tools tcl
}

sqlite_source() {
  rm -rf "$WORK/src/sqlite3" && mkdir -p "$WORK/src/sqlite3"
  debian_source sqlite3 "${SQLITE_VERSION}" "$WORK/src/sqlite3"
}

# SQLite as a static library in the prefix, for Qt's SQLite driver (Debian's qtbase source leaves
# out Qt's own copy): the amalgamation made natively from Debian's source with its patches,
# compiled by the cross compiler
sqlite_build() {
  local src
  src="$(find "$WORK/src/sqlite3" -maxdepth 1 -mindepth 1 -type d -name 'sqlite3-*' | head -n1)"
  rm -rf "$WORK/build/sqlite3" && mkdir -p "$WORK/build/sqlite3"
  cd "$WORK/build/sqlite3"
  "$src/configure"
  make sqlite3.c
  x86_64-w64-mingw32-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_ENABLE_COLUMN_METADATA -c sqlite3.c -o sqlite3.o
  mkdir -p "$PREFIX/lib" "$PREFIX/include"
  rm -f "$PREFIX/lib/libsqlite3.a"
  x86_64-w64-mingw32-ar rcs "$PREFIX/lib/libsqlite3.a" sqlite3.o
  cp sqlite3.h "$src/src/sqlite3ext.h" "$PREFIX/include/"
}

qtbase_source() {
  rm -rf "$WORK/src/qtbase" && mkdir -p "$WORK/src/qtbase"
  debian_source qt6-base "${QT_VERSION}" "$WORK/src/qtbase"
}

toolchain() {
  # a copy inside the cache: Qt's own toolchain file refers to it by path
  cp "$ROOT/cmake/mingw-w64-x86_64.cmake" "$PREFIX/mingw-w64-x86_64.cmake"
}

qtbase_configure() {
  local src
  src="$(find "$WORK/src/qtbase" -maxdepth 1 -mindepth 1 -type d -name 'qt6-base-*' | head -n1)"
  rm -rf "$WORK/build/qtbase" && mkdir -p "$WORK/build/qtbase"
  cd "$WORK/build/qtbase"
  "$src/configure" -prefix "$PREFIX" -xplatform win32-g++ -qt-host-path /usr \
    -static -static-runtime -release -optimize-size \
    -nomake examples -nomake tests -no-opengl -no-dbus -no-icu -no-openssl \
    -sql-sqlite -system-sqlite -no-sql-psql -no-sql-odbc -no-sql-mysql -no-sql-ibase -no-sql-db2 -no-sql-oci \
    -no-feature-network -no-feature-testlib -no-feature-printsupport \
    -no-feature-tabletevent -no-feature-direct2d -no-feature-directwrite3 \
    -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz \
    -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PREFIX/mingw-w64-x86_64.cmake" \
       -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
       -DCMAKE_CROSSCOMPILING_EMULATOR="" \
       -DSQLite3_INCLUDE_DIR="$PREFIX/include" -DSQLite3_LIBRARY="$PREFIX/lib/libsqlite3.a"
}

build_install() {  # build_install BUILD_DIR
  cmake --build "$1" --parallel "$JOBS"
  cmake --install "$1"
}

module() {  # module NAME: configure a vendored module against the new Qt
  local name="$1"
  local tarball="$VENDOR/$name-${QT_VERSION}.tar.xz"
  if [ ! -f "$tarball" ]; then
    echo "missing $tarball (set LORA_QT_VENDOR_DIR to the folder that holds it)"
    return 1
  fi
  rm -rf "$WORK/src/$name" "$WORK/build/$name" && mkdir -p "$WORK/src/$name" "$WORK/build/$name"
  tar -xJf "$tarball" -C "$WORK/src/$name"
  local src
  src="$(dirname "$(find "$WORK/src/$name" -maxdepth 2 -name CMakeLists.txt | head -n1)")"
  "$PREFIX/bin/qt-configure-module" "$src" -- -G Ninja -B "$WORK/build/$name" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
}

start=$SECONDS
step packages packages
step qtbase-source qtbase_source
step toolchain toolchain
step sqlite-source sqlite_source
step sqlite-build sqlite_build
step qtbase-configure qtbase_configure
step qtbase-build build_install "$WORK/build/qtbase"
step qtserialport-configure module qtserialport
step qtserialport-build build_install "$WORK/build/qtserialport"
step qtcharts-configure module qtcharts
step qtcharts-build build_install "$WORK/build/qtcharts"

echo "$BUILD_NAME" > "$PREFIX/.complete"
echo "Qt ${QT_VERSION} for MinGW is ready in $PREFIX ($(du -sh "$PREFIX" | cut -f1)) after $((SECONDS - start)) s"
