#!/usr/bin/env bash
# Checks that the manual pages name the build's folders only: every folder of the system's
# own (the filter, the printers folders, the CUPS folders, the data and documentation
# folders) comes from a @VARIABLE@ that the build fills in, never from a path written into
# the page. Prints every line that writes one and fails when there is any.
set -uo pipefail
status=0
for page in "$@"; do
  # Absolute paths under the folders a build or a package decides; /tmp and /dev are the
  # system's own, and TMPDIR-relative paths are written as such.
  if lines=$(grep -nE '(^|[^@A-Za-z_])/(opt|usr|etc|var)/' "$page"); then
    echo "$(basename "$page"): a folder written into the page instead of the build's:"
    echo "$lines"
    status=1
  fi
done
[ $status -eq 0 ] && echo "every manual page names the build's folders"
exit $status
