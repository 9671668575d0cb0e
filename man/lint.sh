#!/usr/bin/env bash
# Lints manual pages with mandoc (every message level, style included) and groff (all
# warnings). Prints what they report and fails when either reports anything.
set -uo pipefail
if ! command -v mandoc >/dev/null || ! command -v groff >/dev/null; then
  echo "lint: mandoc and groff are needed (bash tools/setup.sh installs them)" >&2
  exit 1
fi
status=0
for page in "$@"; do
  messages=$(mandoc -Tlint -W style "$page" 2>&1; groff -man -ww -z "$page" 2>&1)
  if [ -n "$messages" ]; then
    echo "$messages"
    status=1
  else
    echo "clean: $(basename "$page")"
  fi
done
exit $status
