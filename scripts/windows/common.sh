# Helpers the Windows scripts share; sourced, not run. Expects ROOT (the checkout) and SUDO.

# apt_get, install_missing
source "$ROOT/scripts/apt.sh"

# ensure_deb_src: deb-src lines for the suites already configured, so apt-get source works
ensure_deb_src() {
  if grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ || grep -qs '^deb-src' /etc/apt/sources.list; then
    return 0
  fi
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | \
      $SUDO tee /etc/apt/sources.list.d/lora-uart-deb-src.sources >/dev/null
  else
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | \
      $SUDO tee /etc/apt/sources.list.d/lora-uart-deb-src.list >/dev/null
  fi
  apt_get update -qq
}

# debian_source PACKAGE VERSION DIR: Debian's source package PACKAGE whose version starts with
# VERSION, unpacked in DIR
debian_source() {
  local package="$1" wanted="$2" dir="$3" version
  ensure_deb_src
  version="$(apt-cache showsrc "$package" | awk -v v="$wanted" '$1 == "Version:" && index($2, v) == 1 {print $2; exit}')"
  if [ -z "$version" ]; then
    echo "Debian's archive offers no $package $wanted source package"
    return 1
  fi
  (cd "$dir" && apt-get source -qq "$package=$version")
}

# wine_com_pairs BUILD N: a private Wine prefix under BUILD and N COM port pairs on socat
# pseudo-terminal pairs; COM(2k+1) is the device a program opens, COM(2k+2) its far end. Sets
# WINEPREFIX, WINEDEBUG, WINEARCH and COM_PAIRS ("COM1:COM2,COM3:COM4,..."); the socat processes
# and Wine end when the calling script exits.
wine_com_pairs() {
  local build="$1" count="$2"
  export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEARCH=win64
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
  local links="$build/ptys"
  rm -rf "$links" && mkdir -p "$links"
  COM_PIDS=()
  trap 'for pid in "${COM_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done; wineserver -k 2>/dev/null || true' EXIT
  local k
  for k in $(seq 0 $((count - 1))); do
    socat pty,raw,echo=0,link="$links/d$k" pty,raw,echo=0,link="$links/f$k" 2>/dev/null &
    COM_PIDS+=($!)
  done
  COM_PAIRS=""
  for k in $(seq 0 $((count - 1))); do
    for _ in $(seq 50); do [ -e "$links/d$k" ] && [ -e "$links/f$k" ] && break; sleep 0.1; done
    local dev=$((2 * k + 1)) far=$((2 * k + 2))
    wine reg add 'HKLM\Software\Wine\Ports' /v "COM$dev" /d "$(readlink -f "$links/d$k")" /f >/dev/null
    wine reg add 'HKLM\Software\Wine\Ports' /v "COM$far" /d "$(readlink -f "$links/f$k")" /f >/dev/null
    COM_PAIRS+="${COM_PAIRS:+,}COM$dev:COM$far"
  done
  # the port mapping is read when Wine starts; a server that already went needs no stopping
  wineserver -k 2>/dev/null || true
}
