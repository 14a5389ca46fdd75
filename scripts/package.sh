#!/usr/bin/env bash
# Builds the Debian package of the suite: a Release build in build/release
# installed under /usr, packed by CPack (dependencies from dpkg-shlibdeps).
# Installs what it needs with apt-get; needs root (or sudo) for that.
# Prints the path of the .deb on its last line.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
dir="$here/build/release"

"$here/scripts/install-deps.sh"
# What packaging needs beyond building: man pages, PNG icons, the shared
# library dependencies and the file checks.
PACKAGES=(help2man librsvg2-bin dpkg-dev file)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The installation prefix is compiled into the programs (the machine's class
# registrations), so the package's build is configured for /usr; the cache
# keeps it for scripts/build.sh.
cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
"$here/scripts/build.sh" release

rm -f "$dir"/korvane-suite_*.deb
(cd "$dir" && cpack -G DEB >&2)
deb="$(ls "$dir"/korvane-suite_*.deb)"
echo "$deb"
