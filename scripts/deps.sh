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

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing ${#missing[@]} missing Debian packages with apt-get: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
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
