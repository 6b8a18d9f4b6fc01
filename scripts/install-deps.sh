#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, test and run.
# Only missing packages are installed; apt-get update runs first.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libavcodec-extra libavcodec-dev libavformat-dev libavutil-dev
  libswscale-dev libswresample-dev libavfilter-dev
  libsimpleini-dev
  qt6-base-dev qt6-base-dev-tools libqt6dbus6 qt6-qpa-plugins desktop-file-utils
  fontconfig libfontconfig-dev fonts-dejavu-core fonts-wqy-microhei dbus-daemon
  # the Debian package, its checks and its test in a fresh Debian root
  dpkg-dev appstream groff-base bash-completion xdg-utils mmdebstrap
  # the windows' catalogues (lupdate, lrelease) and Qt's own translations
  qt6-l10n-tools qt6-translations-l10n
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

as_root=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
