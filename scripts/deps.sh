#!/usr/bin/env bash
# Installs what building, running and testing Orvane needs on Debian 12: the compiler and
# libraries, WebKitGTK, the test tools (Xvfb, D-Bus, WebKitWebDriver, moto's companions) and the
# interface's npm packages. Idempotent: it only calls apt-get when a package is missing and npm
# only when the lockfile changed. Needs root (or sudo).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libsqlite3-dev libssl-dev libargon2-dev libcurl4-openssl-dev nlohmann-json3-dev
  libpugixml-dev libspdlog-dev libicu-dev libbrotli-dev brotli libsecret-1-dev libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev clang clang-format libclang-rt-14-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev
  xvfb xauth dbus dbus-x11 gnome-keyring webkit2gtk-driver minisign xclip desktop-file-utils
  xdotool
  python3-botocore awscli nodejs npm
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  # npm and nodejs may come from outside Debian; an installed node is good enough.
  if [ "$p" = nodejs ] || [ "$p" = npm ]; then
    command -v "${p/nodejs/node}" >/dev/null 2>&1 && continue
  fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# A fresh machine often installs its own updates at boot, holding the package locks for minutes:
# wait for them rather than fail. apt-get waits for dpkg's lock by itself when given
# DPkg::Lock::Timeout, but not for the package lists' lock that `update` takes, and it waits
# silently; so the locks are watched here (lslocks, from util-linux) and the wait is announced.
apt_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
  /var/cache/apt/archives/lock)
lock_wait_seconds=1800
wait_for_package_locks() {
  local holder said=0 deadline=$((SECONDS + lock_wait_seconds))
  while holder=$("${sudo_cmd[@]}" lslocks -n -o PATH,PID,COMMAND 2>/dev/null |
    awk -v locks=" ${apt_locks[*]} " 'index(locks, " " $1 " ") { print $3 " (process " $2 ")"; exit }') &&
    [ -n "$holder" ]; do
    if [ $said = 0 ]; then
      echo "Waiting for another package manager to finish: $holder holds the package lock."
      said=1
    fi
    if [ $SECONDS -ge $deadline ]; then
      echo "The package lock is still held after ${lock_wait_seconds}s by $holder; try again later." >&2
      return 1
    fi
    sleep 2
  done
  [ $said = 0 ] || echo "The package lock is free; going on."
}
apt_get() {
  wait_for_package_locks
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout="$lock_wait_seconds" "$@" </dev/null
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing ${#missing[@]} missing Debian packages with apt-get: ${missing[*]}"
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

root=$(cd "$(dirname "$0")/.." && pwd)
if [ -f "$root/ui/package.json" ]; then
  # Reinstall only when the lockfile changed since the last install.
  stamp="$root/ui/node_modules/.orvane-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$root/ui/package-lock.json" "$stamp"; then
    echo "Installing the interface's npm packages (npm ci in ui/)"
    (cd "$root/ui" && npm ci --no-audit --no-fund --loglevel=error </dev/null)
    cp "$root/ui/package-lock.json" "$stamp"
  fi
fi
