# Debian packages for the scripts; sourced, not run. Uses SUDO ("" or "sudo") when it is set.

# apt_get ARG...: apt-get, after any other apt-get or dpkg that holds the package lock has
# finished (at most 30 minutes): two engineers' scripts, or an unattended upgrade, on one
# machine wait for each other instead of failing at once
apt_get() {
  local locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)
  local waited=0 holder
  while holder=$(${SUDO:-} fuser "${locks[@]}" 2>/dev/null) && [ -n "${holder// /}" ]; do
    if [ "$waited" = 0 ]; then
      echo "waiting for the package lock, held by:$(ps -o pid=,args= -p "$(echo $holder | tr ' ' ',')" 2>/dev/null | sed 's/^/ /' | head -n 3 | tr '\n' ';')"
    fi
    if [ "$waited" -ge 1800 ]; then
      echo "the package lock is still held after 30 minutes; giving up" >&2
      return 1
    fi
    sleep 5
    waited=$((waited + 5))
  done
  # apt itself waits for the dpkg lock too, should another take it in the meantime
  DEBIAN_FRONTEND=noninteractive ${SUDO:-} apt-get -o DPkg::Lock::Timeout=1800 "$@"
}

# install_missing PACKAGE...: installs the Debian packages that are not installed yet
install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
}
