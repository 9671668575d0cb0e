#!/usr/bin/env bash
# Runs two builds of the filter over the same spread of jobs and compares what they write,
# byte for byte: standard output, standard error and the exit status. Used to show that a
# change of the code's shape leaves the printer jobs exactly as they were.
#
#   tools/compare-jobs.sh OLD_FILTER NEW_FILTER
#
# Both filters must find the sample printer (build them with
# -DVELMORA_PRINTERS_DIR=<repository>/examples/printer). The jobs: the sample document at
# 600 dpi in colour, and Ghostscript-rendered test pages at a small raster in colour, mono,
# with blank pages skipped, with uncollated copies (also mono with blank pages skipped), with a
# raster cut short (also a white one, with blank pages skipped), and cancelled by SIGTERM while
# the filter waits for the second page, for the third page, or for the second page of a job
# with uncollated copies.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
old=$(realpath "${1:?usage: compare-jobs.sh OLD_FILTER NEW_FILTER}")
new=$(realpath "${2:?usage: compare-jobs.sh OLD_FILTER NEW_FILTER}")
work=$(mktemp -d)
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
printer=$root/examples/printer/VelmoraSample

# A small A4 raster keeps the spread fast; the sample document is also run at full size. The
# header word names the sample model's resolution, which the filter checks.
printf 'paperinfo 600dpi width height\nA4: 595 842\n' >"$work/small.pi"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r72 -g595x842 -dFIXEDMEDIA \
  -sOutputFile="$work/pages.ppm" "$root/tests/data/ghostscript_pages.ps"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r600 -sOutputFile="$work/sample.ppm" \
  "$root/examples/documents/sample.ps"
# The test document has 4 pages; Ghostscript's PPM header carries a comment.
raster=$((595 * 842 * 3))
page=$(($(stat -c %s "$work/pages.ppm") / 4))
# Two white pages between the test pages, for blank skipping.
{
  head -c "$page" "$work/pages.ppm"
  for _ in 1 2; do
    printf 'P6\n595 842\n255\n'
    head -c "$raster" /dev/zero | tr '\0' '\377'
  done
  tail -c +$((page + 1)) "$work/pages.ppm"
} >"$work/blank.ppm"
head -c $((2 * page + 1000)) "$work/pages.ppm" >"$work/short.ppm"
# The first test page, then a white page that ends after 100 of its lines.
{
  head -c "$page" "$work/pages.ppm"
  printf 'P6\n595 842\n255\n'
  head -c $((100 * 595 * 3)) /dev/zero | tr '\0' '\377'
} >"$work/shortwhite.ppm"

rc_with() {  # rc_with NAME OPTION=VALUE...: a copy of the sample rc with options changed
  local name=$1
  shift
  cp "$printer/printer.rc" "$work/$name.rc"
  for setting in "$@"; do
    sed -i "s/^${setting%%=*}=.*/$setting/" "$work/$name.rc"
  done
}
rc_with colour
rc_with mono KXMonoColor=Mono
rc_with blank KXSkipBlank=ON
rc_with copies Copies=3 Collate=OFF
rc_with monocopies Copies=2 Collate=OFF KXMonoColor=Mono KXSkipBlank=ON

run() {  # run FILTER LABEL RC PAPERINFO INPUT [cancelN]
  local filter=$1 label=$2 rc=$3 pi=$4 input=$5 mode=${6:-}
  local out=$work/$label
  if [ "${mode#cancel}" != "$mode" ]; then
    # Pages 1 to N - 1 and a little of page N, then a pause in which SIGTERM reaches the filter
    # waiting for the rest of page N.
    local n=${mode#cancel}
    local fifo=$work/fifo-$label
    mkfifo "$fifo"
    (cd "$work" && TITLE="Job \"one\"" OWNER=tester exec "$filter" -rc "$rc" -pi "$pi" "$fifo" \
      >"$out.out" 2>"$out.err") &
    local pid=$!
    exec 3>"$fifo"
    head -c $((n * page - raster + 100)) "$input" >&3
    sleep 1
    kill -TERM "$pid"
    local status=0
    wait "$pid" || status=$?
    exec 3>&-
    echo "$status" >"$out.status"
  else
    local status=0
    (cd "$work" && TITLE="Job \"one\"" OWNER=tester PASSWORD=1234 \
      "$filter" -rc "$rc" -pi "$pi" "$input" >"$out.out" 2>"$out.err") || status=$?
    echo "$status" >"$out.status"
  fi
}

jobs=(
  "sample $work/colour.rc $printer/paperinfo $work/sample.ppm"
  "colour $work/colour.rc $work/small.pi $work/pages.ppm"
  "mono $work/mono.rc $work/small.pi $work/pages.ppm"
  "blank $work/blank.rc $work/small.pi $work/blank.ppm"
  "copies $work/copies.rc $work/small.pi $work/pages.ppm"
  "monocopies $work/monocopies.rc $work/small.pi $work/blank.ppm"
  "short $work/colour.rc $work/small.pi $work/short.ppm"
  "shortwhite $work/blank.rc $work/small.pi $work/shortwhite.ppm"
  "cancel $work/colour.rc $work/small.pi $work/pages.ppm cancel2"
  "cancel3 $work/colour.rc $work/small.pi $work/pages.ppm cancel3"
  "cancelcopies $work/copies.rc $work/small.pi $work/pages.ppm cancel2"
)
failed=0
for job in "${jobs[@]}"; do
  read -r label rc pi input mode <<<"$job"
  run "$old" "old-$label" "$rc" "$pi" "$input" "$mode"
  run "$new" "new-$label" "$rc" "$pi" "$input" "$mode"
  same=yes
  for part in out err status; do
    cmp -s "$work/old-$label.$part" "$work/new-$label.$part" || same="no ($part differs)"
  done
  printf '%-11s %10d bytes  status %s  identical: %s\n' "$label" \
    "$(stat -c %s "$work/new-$label.out")" "$(cat "$work/new-$label.status")" "$same"
  [ "$same" = yes ] || failed=1
done
exit $failed
