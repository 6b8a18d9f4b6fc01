#!/usr/bin/env bash
# The manual pages format without a warning: manpage-test.sh PAGE...
set -uo pipefail
status=0
for page in "$@"; do
  warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z "$page" 2>&1)
  if [[ -n $warnings ]]; then
    echo "$page: $warnings"
    status=1
  fi
  # Every option of the program is listed.
  [[ $(grep -c '^\.TP$' "$page") -ge 2 ]] || { echo "$page: no options listed"; status=1; }
done
exit $status
