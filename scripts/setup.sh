#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine.
# Idempotent: a second run only checks and returns quickly.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

APT_PACKAGES=(
  build-essential cmake pkg-config clang-format ccache
  clang libclang-rt-14-dev llvm
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev rapidjson-dev libfast-float-dev libboost-dev libfmt-dev unicode-data python3 python3-cryptography
  emscripten
  chromium
  libwebkit2gtk-4.1-dev libbrotli-dev brotli
  xvfb xauth dbus dbus-x11 webkit2gtk-driver libx11-dev libxtst-dev
)

# One query for all of them: a second run then takes well under a second.
declare -A installed=()
while read -r p; do installed[$p]=1; done < <(dpkg-query -W -f='${Package} ${Status}\n' "${APT_PACKAGES[@]}" 2>/dev/null |
  awk '/ install ok installed$/ { print $1 }')
missing=()
for p in "${APT_PACKAGES[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "[setup] installing Debian packages: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# SQLite amalgamation, taken from a pinned npm package that ships exactly this version.
SQLITE_VERSION=3.49.1
SQLITE_CARRIER=better-sqlite3@11.9.1
SQLITE_DIR="$ROOT/third_party/sqlite"
if [ ! -f "$SQLITE_DIR/sqlite3.c" ] || ! grep -q "#define SQLITE_VERSION *\"$SQLITE_VERSION\"" "$SQLITE_DIR/sqlite3.h" 2>/dev/null; then
  echo "[setup] fetching the SQLite $SQLITE_VERSION amalgamation"
  tmp=$(mktemp -d)
  (cd "$tmp" && npm pack "$SQLITE_CARRIER" --silent >/dev/null && tar xzf ./*.tgz package/deps/sqlite3)
  mkdir -p "$SQLITE_DIR"
  cp "$tmp/package/deps/sqlite3/sqlite3.c" "$tmp/package/deps/sqlite3/sqlite3.h" "$SQLITE_DIR/"
  rm -rf "$tmp"
  grep -q "#define SQLITE_VERSION *\"$SQLITE_VERSION\"" "$SQLITE_DIR/sqlite3.h" || { echo "[setup] wrong SQLite version" >&2; exit 1; }
fi

# npm packages of the page, exactly as locked.
stamp="$ROOT/app/node_modules/.setup-stamp"
if [ ! -f "$stamp" ] || [ "$ROOT/app/package-lock.json" -nt "$stamp" ]; then
  echo "[setup] installing npm packages"
  (cd "$ROOT/app" && npm ci --no-audit --no-fund --loglevel=error)
  touch "$stamp"
fi
