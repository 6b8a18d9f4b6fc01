#!/usr/bin/env bash
# The generated bash completion of tovrin-convert completes options, their
# values and files: completion-test.sh COMPLETION-SCRIPT.
set -uo pipefail
source /usr/share/bash-completion/bash_completion
source "$1"
# compopt works only inside a completion the shell itself started.
compopt() { :; }
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" && mkdir clips && touch clips/a.avi logo.png notes.txt

failures=0
# expect "WORDS..." "EXPECTED REPLIES" (sorted, space separated)
expect() {
  local line=$1 wanted=$2
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _tovrin_convert tovrin-convert "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
  if [[ $got != "$wanted" ]]; then
    echo "'$line': got '$got', wanted '$wanted'"
    failures=$((failures + 1))
  fi
}

expect "tovrin-convert --form" "--format="
expect "tovrin-convert --li" "--list-formats"
expect "tovrin-convert -f mp4-h2" "mp4-h264 mp4-h265"
expect "tovrin-convert --format=webm" "webm-av1 webm-vp9"
expect "tovrin-convert --deinterlace o" "off on"
expect "tovrin-convert -o " "clips"
expect "tovrin-convert --image " "clips logo.png"
expect "tovrin-convert --trim " ""
expect "tovrin-convert -f mp4 clips/" "clips/a.avi"
exit $((failures > 0))
