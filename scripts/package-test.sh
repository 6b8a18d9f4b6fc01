#!/usr/bin/env bash
# Installs the Debian package with apt into a fresh Debian 12 root (made by
# mmdebstrap from Debian's archive) and uses it there: both programs' versions,
# a conversion of a generated file, the desktop entry, icon, metainfo, manual
# pages and completion where the desktop and the shell look for them, and,
# installed without the optional codec libraries, the 3GP formats refused with
# the package to install named until that package is installed.
# package-test.sh [PACKAGE.deb]: without an argument scripts/package.sh builds
# the package first. Runs as root (sudo otherwise).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ $(id -u) -ne 0 ]]; then exec sudo "$0" "$@"; fi
package=${1:-$("$root/scripts/package.sh" | tail -n 1)}
package=$(realpath "$package")
media="$root/build/test-media/avi_mpeg4_mp3.avi"
if [[ ! -f $media ]]; then
  "$root/scripts/build.sh" >/dev/null
  TOVRIN_BUILD_TARGETS=make-fixtures "$root/scripts/build.sh" >/dev/null
  "$root/build/tests/make-fixtures" "$root/build/test-media" >/dev/null
fi
version=$(dpkg-deb -f "$package" Version)
mirror=${TOVRIN_DEBIAN_MIRROR:-http://deb.debian.org/debian}

work=$(mktemp -d /tmp/tovrin-package-test.XXXXXX)
# --one-file-system: never into anything still mounted inside the root.
trap 'rm -rf --one-file-system "$work"' EXIT
mkdir "$work/in"
cp "$package" "$work/in/tovrin.deb"
cp "$media" "$work/in/source.avi"
cat >"$work/in/inside.sh" <<INSIDE
#!/bin/sh
# Runs in the fresh root.
set -eu
fail() { echo "package test: \$*" >&2; exit 1; }
export DEBIAN_FRONTEND=noninteractive HOME=/tmp/home LANG=C.UTF-8
mkdir -p "\$HOME"
apt-get install -y -q --no-install-recommends /tmp/in/tovrin.deb

[ "\$(tovrin-convert --version)" = "tovrin-convert $version" ] || fail "tovrin-convert --version"
[ "\$(tovrin-flv-video-converter --version)" = "tovrin-flv-video-converter $version" ] ||
  fail "tovrin-flv-video-converter --version"
tovrin-convert --help | grep -q -- "--format" || fail "--help"
if ldd /usr/bin/tovrin-flv-video-converter /usr/bin/tovrin-convert | grep "not found"; then
  fail "a library the programs link is missing"
fi

# A conversion of a generated file; the output reads back as MP4 with video.
tovrin-convert -f mp4 -o /tmp/out /tmp/in/source.avi || fail "the conversion failed"
info=\$(tovrin-convert --info "/tmp/out/source_(new).mp4") || fail "the output does not open"
echo "\$info" | grep -q "Format Name: mov,mp4" || fail "the output is no MP4: \$info"
echo "\$info" | grep -qi "video" || fail "the output has no video: \$info"

# Where the desktop looks: XDG_DATA_DIRS' default.
for wanted in applications/tovrin-flv-video-converter.desktop \\
  icons/hicolor/scalable/apps/tovrin-flv-video-converter.svg \\
  metainfo/org.example.tovrin.flvvideoconverter.metainfo.xml \\
  man/man1/tovrin-convert.1.gz man/man1/tovrin-flv-video-converter.1.gz \\
  bash-completion/completions/tovrin-convert; do
  found=no
  for dir in /usr/local/share /usr/share; do [ -f "\$dir/\$wanted" ] && found=yes; done
  [ \$found = yes ] || fail "\$wanted is not where the desktop looks"
done
grep -q "^Exec=tovrin-flv-video-converter" /usr/share/applications/tovrin-flv-video-converter.desktop ||
  fail "the desktop entry does not start the program"
command -v xdg-open >/dev/null || fail "xdg-open is missing"

# Without the optional codec libraries the 3GP formats are refused before any
# file starts, with the package to install; with it they convert.
set +e
refused=\$(tovrin-convert -f 3gp-h263 -o /tmp/out3gp /tmp/in/source.avi 2>&1)
status=\$?
set -e
if dpkg-query -W -f='\${Status}' libavcodec-extra59 2>/dev/null | grep -q "ok installed"; then
  fail "the optional codec libraries came without being asked for"
fi
[ \$status -eq 2 ] || fail "3GP without the optional codecs: status \$status: \$refused"
echo "\$refused" | grep -q "install the Debian package libavcodec-extra" || fail "no package named: \$refused"
apt-get install -y -q --no-install-recommends libavcodec-extra
tovrin-convert -f 3gp-h263 -o /tmp/out3gp /tmp/in/source.avi || fail "3GP with the optional codecs"
[ -s "/tmp/out3gp/source_(new).3gp" ] || fail "no 3GP output"
echo "package test: all passed"
INSIDE
chmod +x "$work/in/inside.sh"

mmdebstrap --mode=root --variant=apt --quiet \
  --customize-hook='mkdir -p "$1/tmp/in"' \
  --customize-hook="copy-in $work/in/tovrin.deb $work/in/source.avi $work/in/inside.sh /tmp/in" \
  --customize-hook='chroot "$1" /tmp/in/inside.sh' \
  bookworm "$work/root" "$mirror"
echo "package test passed: $(basename "$package")"
