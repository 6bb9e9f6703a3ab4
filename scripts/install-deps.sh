#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine (run as root),
# then the npm packages of the web interface and the test server. What is already there is
# checked and not installed again, so a second run takes a moment.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # native libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libayatana-appindicator3-dev libnotify-dev
  libsqlite3-dev libicu-dev libre2-dev nlohmann-json3-dev libyaml-cpp-dev libssl-dev
  libcurl4-openssl-dev libboost-dev libboost-system-dev libbrotli-dev brotli libarchive-dev openssl
  # tests
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth x11-utils webkit2gtk-driver chromium dbus dbus-x11 gnome-keyring at-spi2-core ripgrep fonts-dejavu-core
)

# True when every Debian package of the list is installed.
apt_packages_installed() {
  local installed
  installed=$(dpkg-query -W -f='${Status}\n' "${APT_PACKAGES[@]}" 2>/dev/null | grep -c '^install ok installed$' || true)
  [ "$installed" -eq "${#APT_PACKAGES[@]}" ]
}

if [ "${KORVEL_SKIP_APT:-}" != "1" ] && ! apt_packages_installed; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${APT_PACKAGES[@]}" >/dev/null
fi

# Node 20 or newer runs the web build; Debian's own packages are the fallback on a machine without it.
if ! command -v node >/dev/null 2>&1; then
  apt-get install -y -qq nodejs npm >/dev/null
fi
node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 20 ]; then
  echo "korvel: Node.js 20 or newer is needed (found $(node --version))" >&2
  exit 1
fi

# npm ci writes node_modules/.package-lock.json last: when it is newer than the lock file, the
# folder holds what the lock file names.
for dir in web testserver e2e; do
  if [ -f "$dir/package-lock.json" ] && ! [ "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
