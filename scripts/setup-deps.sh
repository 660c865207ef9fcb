#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: when all are
# present it touches nothing and needs no network.
#   --screenshots  also what scripts/screenshots.sh needs beyond the tests'
#                  virtual X server and window automation: screen capture
#   --icons        also what scripts/render-icons.sh needs (an SVG renderer)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev clang-format
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  nlohmann-json3-dev libxxhash-dev nettle-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils firebird3.0-server
  fonts-dejavu-core fonts-liberation2
  # The window tests that need a real X server: a virtual one, driven by xdotool.
  xvfb xauth xdotool
  # The installed-tree checks and the Debian package.
  desktop-file-utils shared-mime-info libxml2-utils man-db groff-base bash-completion dpkg-dev
)

for option in "$@"; do
  case "$option" in
    --screenshots) packages+=(imagemagick) ;;
    --icons) packages+=(librsvg2-bin) ;;
    *) echo "setup-deps: unknown option $option" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup-deps: missing packages: ${missing[*]}; run this script as root" >&2
  exit 1
fi

echo "setup-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# The server package must not prompt for a SYSDBA password nor start a
# system-wide server: tests run their own on loopback.
echo "firebird3.0-server shared/firebird/enabled boolean false" | debconf-set-selections 2>/dev/null || true
echo "firebird3.0-server shared/firebird/sysdba_password/first_install password" | debconf-set-selections 2>/dev/null || true
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
