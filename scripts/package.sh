#!/usr/bin/env bash
# Builds the Debian package tovrin-flv-video-converter_<version>_amd64.deb
# into build/package/: the programs, the manual pages, the main window's
# screenshot (made by the window test), then CPack. Prints the package's
# path on its last line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build=$(TOVRIN_BUILD_TARGETS="${TOVRIN_BUILD_TARGETS:-all screenshot}" "$root/scripts/build.sh" | tail -n 1)
mkdir -p "$build/package"
(cd "$build" && cpack -G DEB -B "$build/package" >&2)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
package="$build/package/tovrin-flv-video-converter_${version}_amd64.deb"
[[ -f "$package" ]] || { echo "no package at $package" >&2; exit 1; }
echo "$package"
