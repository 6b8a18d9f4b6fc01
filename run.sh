#!/usr/bin/env bash
# Installs what is missing, builds, and opens the converter's main window with the
# given files added.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps.sh" >&2
build=$("$root/scripts/build.sh" | tail -n 1)
exec "$build/bin/tovrin-flv-video-converter" "$@"
