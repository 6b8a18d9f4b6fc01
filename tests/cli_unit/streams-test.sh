#!/usr/bin/env bash
# --help and --version of both programs answer on standard output with exit
# status 0; a usage error goes to standard error with exit status 2:
# streams-test.sh PROGRAM-FOLDER VERSION.
set -uo pipefail
folder=$1 version=$2
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
failures=0
# check "what" WANTED-STATUS STDOUT-PATTERN STDERR-PATTERN COMMAND... (an
# empty pattern checks nothing)
check() {
  local what=$1 status=$2 outPattern=$3 errPattern=$4
  shift 4
  "$@" >"$out" 2>"$err" </dev/null
  local got=$?
  if [[ $got -ne $status ]] || { [[ -n $outPattern ]] && ! grep -qE -- "$outPattern" "$out"; } ||
    { [[ -n $errPattern ]] && ! grep -qE -- "$errPattern" "$err"; }; then
    echo "$what: status $got; stdout: $(head -c 300 "$out"); stderr: $(head -c 300 "$err")"
    failures=$((failures + 1))
  fi
}
# An empty file has no line for grep to match: test emptiness apart.
check_empty() { [[ ! -s $1 ]] || { echo "$2: not empty: $(head -c 300 "$1")"; failures=$((failures + 1)); }; }

check "convert --help" 0 "^Usage: tovrin-convert " "" "$folder/tovrin-convert" --help
check_empty "$err" "convert --help stderr"
check "convert --version" 0 "^tovrin-convert $version\$" "" "$folder/tovrin-convert" --version
check_empty "$err" "convert --version stderr"
check "convert bad option" 2 "" "^tovrin-convert: unknown option --bogus" "$folder/tovrin-convert" --bogus x.avi
check_empty "$out" "convert bad option stdout"
# No display is needed for the window program's answers.
check "window --help" 0 "^Usage: tovrin-flv-video-converter " "" env -u DISPLAY -u WAYLAND_DISPLAY \
  "$folder/tovrin-flv-video-converter" --help
check "window --version" 0 "^tovrin-flv-video-converter $version\$" "" env -u DISPLAY -u WAYLAND_DISPLAY \
  "$folder/tovrin-flv-video-converter" --version
check_empty "$err" "window --version stderr"
exit $((failures > 0))
