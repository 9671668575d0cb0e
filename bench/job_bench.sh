#!/usr/bin/env bash
# Whole-job benchmark: the filter on 600-dpi A4 pages (4958 x 7017, 104 MB of PPM each) of real
# documents, random noise and blank pages, each beside its floor and the ecosystem's pipeline
# measured in the same session on the same input; and the CUPS filter end to end, PDF to
# printer job, beside Ghostscript's own PWG raster device piped into gzip.
#
#   bash bench/job_bench.sh [BUILD_DIR] [RUNS]      (defaults: build/bench, 5)
#
# Sets up the Debian packages, builds a Release ppmtovelmora with VELMORA_PRINTERS_DIR pointing
# at examples/printer, pdftovelmora and the baselines in BUILD_DIR, renders the pages once into
# build/job-bench/ (reused by later runs) and prints three tables.
#
# Workloads (input files under build/job-bench/):
#   text         8 pages of a text document: pages 20-27 of reference.pdf.gz, Debian package
#                docbook-xsl-doc-pdf, /usr/share/doc/docbook-xsl-doc-pdf/doc/reference.pdf.gz
#   images       5 pages of screenshots in colour: pages 16,17,19,20,21 of the Debian package
#                debian-edu-doc-en, /usr/share/doc/debian-edu-doc-en/debian-edu-bookworm-manual.pdf
#   images-mono  the same pages, the job with KXMonoColor=Mono
#   noise        2 pages of random bytes (/dev/urandom)
#   blank        8 white pages, the job with KXSkipBlank=ON
# Ghostscript renders with -sDEVICE=ppmraw -r600 -g4958x7017 -dFIXEDMEDIA -dPDFFitPage, the
# sample printer's A4 raster size (examples/printer/VelmoraSample/paperinfo).
#
# The first two tables: the filter on each workload, every column the median of RUNS runs (the
# runs of a workload are interleaved: cat, filter, pipeline, deflate, so that a change of load
# on a shared machine hits all of them alike); wall time, then CPU time (user + system, of all
# of a process's threads), which other work on a shared machine disturbs less:
#   filter    ppmtovelmora -rc RC -pi paperinfo < input > /dev/null, the whole process
#   cat       cat < input > /dev/null, the whole process (the input is in the page cache)
#   deflate   one deflate(Z_FINISH) call with the filter's parameters (level -1, method 8,
#             window bits 31, memLevel 8) over the filter's own uncompressed raster stream,
#             taken from the filter's output; only the deflate is timed, the data in memory
#             (bench/job_floor.cpp)
#   floor     cat + deflate: reading the input and compressing the raster stream once, the
#             least any filter of this job must do one after the other
#   pipeline  libcups PWG writer into zlib's gzip writer on the same pages, the whole process
#             (bench/job_pipeline.cpp; for the mono job sGray, converted with the filter's own
#             gray line function); before timing, its pages are checked to be the filter's
#             pages in the same line records (job_floor --check)
#   f/...     filter / floor, filter / pipeline, filter / cat
#   peak MiB  the filter's maximum resident set size (wait4's ru_maxrss), largest of the runs
#   raster    the size of the filter's uncompressed raster stream
# The third table: end to end, a PDF of the text pages and one of the image pages (taken out
# of the documents above with Ghostscript's pdfwrite), each the median of RUNS runs:
#   filter    pdftovelmora 1 bench bench 1 "" PDF > /dev/null with the sample printer's PPD:
#             Ghostscript and ppmtovelmora, the whole process tree
#   rgb       gs -sDEVICE=pwgraster with the printer's raster (-dcupsColorSpace=19
#             -dcupsBitsPerColor=8: 8-bit sRGB) at the same size and rendering options | gzip -6,
#             what a user would otherwise run for the same printer job
#   bw        the same with the device's default raster, 1-bit black: a smaller job, which
#             this printer cannot print in colour or gray, for comparison
#   f/...     filter / rgb, filter / bw, wall and CPU
#   peak MiB  the largest process of the filter's tree (ru_maxrss)
# Processes are run and measured by bench/job_run.cpp (fork, exec, wait4; the CPU time and peak
# of a process include those of the children it waited for).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/bench}")
runs=${2:-5}
data=$root/build/job-bench
printers=$root/examples/printer
printer=$printers/VelmoraSample
page_bytes=$((4958 * 7017 * 3))

text_package=docbook-xsl-doc-pdf
text_file=/usr/share/doc/docbook-xsl-doc-pdf/doc/reference.pdf.gz
text_pages=20-27
image_package=debian-edu-doc-en
image_file=/usr/share/doc/debian-edu-doc-en/debian-edu-bookworm-manual.pdf
image_pages=16,17,19,20,21
noise_pages=2
blank_pages=8

say() { echo "job_bench: $*" >&2; }
die() {
  echo "ERROR: job_bench: $*" >&2
  exit 1
}

# --- packages and build ---------------------------------------------------------------------
bash "$root/tools/setup.sh"
need=()
[ -e "$text_file" ] || need+=("$text_package")
[ -e "$image_file" ] || need+=("$image_package")
if [ ${#need[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  say "installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  {
    "${sudo[@]}" apt-get install -y --no-install-recommends "${need[@]}" ||
      { "${sudo[@]}" apt-get update && "${sudo[@]}" apt-get install -y --no-install-recommends "${need[@]}"; }
  } >&2
fi
# Where dpkg is set to leave out /usr/share/doc, take the file from the package itself.
mkdir -p "$data"
document() { # PACKAGE PATH: prints where the document is
  if [ -e "$2" ]; then
    echo "$2"
    return
  fi
  if [ ! -e "$data/deb/$2" ]; then
    (cd "$data" && apt-get download "$1" >/dev/null 2>&1) || die "cannot download $1"
    dpkg-deb -x "$data/$1"_*.deb "$data/deb"
  fi
  [ -e "$data/deb/$2" ] || die "$1 does not ship $2"
  echo "$data/deb/$2"
}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DVELMORA_BENCHMARKS=ON -DVELMORA_PRINTERS_DIR="$printers" >/dev/null
cmake --build "$build" -j2 --target ppmtovelmora pdftovelmora velmora-ppd job_floor job_pipeline \
  job_run >/dev/null
filter=$build/ppmtovelmora
cups_filter=$build/cups/pdftovelmora
floor_tool=$build/bench/job_floor
pipeline_tool=$build/bench/job_pipeline
run_tool=$build/bench/job_run

# --- inputs -----------------------------------------------------------------------------------
# render NAME PDF PAGELIST PAGES: the pages at 600 dpi into $data/NAME.ppm, unless done before.
render() {
  local out=$data/$1.ppm
  [ "$(stat -c %s "$out" 2>/dev/null || echo 0)" -ge $(($4 * page_bytes)) ] && return
  say "rendering $4 pages of $2 (pages $3) into $out"
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r600 -g4958x7017 -dFIXEDMEDIA -dPDFFitPage \
    -sPageList="$3" -sOutputFile="$out.tmp" "$2" && mv "$out.tmp" "$out"
}
# synthetic NAME PAGES SOURCE: PAGES PPM pages, each raster written by the command SOURCE.
synthetic() {
  local out=$data/$1.ppm
  [ "$(stat -c %s "$out" 2>/dev/null || echo 0)" -ge $(($2 * page_bytes)) ] && return
  say "writing $2 pages into $out"
  for ((i = 0; i < $2; i++)); do
    printf 'P6\n4958 7017\n255\n'
    $3
  done >"$out.tmp"
  mv "$out.tmp" "$out"
}
white() { head -c "$page_bytes" /dev/zero | tr '\0' '\377'; }
noise() { head -c "$page_bytes" /dev/urandom; }

wanted=$(((8 + 5 + noise_pages + blank_pages) * page_bytes / 1048576 + 1024))
have=$(df -Pm "$data" | awk 'NR == 2 { print $4 }')
missing=0
for f in text images noise blank; do [ -s "$data/$f.ppm" ] || missing=1; done
if [ "$missing" -eq 1 ] && [ "$have" -lt "$wanted" ]; then
  die "$data needs about $wanted MiB free, $have MiB are"
fi
text_pdf=$(document "$text_package" "$text_file")
image_pdf=$(document "$image_package" "$image_file")
if [ "${text_pdf%.gz}" != "$text_pdf" ]; then
  [ -s "$data/text.pdf" ] || zcat "$text_pdf" >"$data/text.pdf"
  text_pdf=$data/text.pdf
fi
render text "$text_pdf" "$text_pages" 8
render images "$image_pdf" "$image_pages" 5
# extract NAME PDF PAGELIST: those pages of the PDF into $data/NAME.pdf, for the end-to-end rows.
extract() {
  [ -s "$data/$1.pdf" ] && return
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sPageList="$3" -sOutputFile="$data/$1.pdf.tmp" \
    "$2" && mv "$data/$1.pdf.tmp" "$data/$1.pdf"
}
extract text-pages "$text_pdf" "$text_pages"
extract image-pages "$image_pdf" "$image_pages"
synthetic noise "$noise_pages" noise
synthetic blank "$blank_pages" white

sed 's/^KXMonoColor=.*/KXMonoColor=Mono/' "$printer/printer.rc" >"$data/mono.rc"
sed 's/^KXSkipBlank=.*/KXSkipBlank=ON/' "$printer/printer.rc" >"$data/skip.rc"
"$build/cups/velmora-ppd" -printers "$printers" -filter "$filter" -o "$data/bench.ppd" VelmoraSample

# --- measuring --------------------------------------------------------------------------------
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }
sum() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a + b }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
format='%-12s %5s %9s %8s %8s %8s %9s %7s %7s %7s %8s %10s\n'

wall_rows=()
cpu_rows=()
# row NAME PAGES FILTER CAT DEFLATE PIPELINE PEAK_KIB RASTER_BYTES: one line of a table.
row() {
  local floor
  floor=$(sum "$4" "$5")
  printf "$format" "$1" "$2" "$3" "$4" "$5" "$floor" "$6" "$(ratio "$3" "$floor")" \
    "$(ratio "$3" "$6")" "$(ratio "$3" "$4")" "$(mib "$7")" \
    "$(awk -v b="$8" 'BEGIN { printf "%.1f", b / 1048576 }')"
}

measure() { # NAME PAGES INPUT RC PIPELINE_ARGS...
  local name=$1 pages=$2 input=$3 rc=$4
  shift 4
  local job=$data/$name.prn
  # One run that keeps the printer job, for the floor; it also brings the input into the cache.
  TMPDIR=$data "$filter" -rc "$rc" -pi "$printer/paperinfo" <"$input" >"$job" 2>"$data/stderr" ||
    die "the filter failed on $name: $(tail -n 1 "$data/stderr")"
  grep -q 'INFO: The printer is ready to print.' "$data/stderr" ||
    die "the filter did not finish the job $name: $(tail -n 1 "$data/stderr")"
  rm -f "$data/stderr"
  # The pipeline must do the same work: the same pages in the same line records.
  if [ "$name" != blank ]; then
    "$pipeline_tool" "$@" <"$input" >"$data/$name.pipeline.gz" || die "the pipeline failed on $name"
    "$floor_tool" --check "$job" "$data/$name.pipeline.gz" >/dev/null ||
      die "the pipeline's pages differ from the filter's on $name"
    rm -f "$data/$name.pipeline.gz"
  fi
  local cat_w=() cat_c=() filter_w=() filter_c=() pipe_w=() pipe_c=() deflate_w=() deflate_c=()
  local peak=0 wall cpu rss raster_bytes
  for ((i = 0; i < runs; i++)); do
    read -r wall cpu rss < <("$run_tool" "$input" /dev/null cat) || die "cat failed"
    cat_w+=("$wall") cat_c+=("$cpu")
    read -r wall cpu rss < <(TMPDIR=$data "$run_tool" "$input" /dev/null "$filter" -rc "$rc" \
      -pi "$printer/paperinfo") || die "the filter failed on $name"
    filter_w+=("$wall") filter_c+=("$cpu")
    [ "$rss" -gt "$peak" ] && peak=$rss
    read -r wall cpu rss < <("$run_tool" "$input" /dev/null "$pipeline_tool" "$@") ||
      die "the pipeline failed on $name"
    pipe_w+=("$wall") pipe_c+=("$cpu")
    read -r wall cpu raster_bytes _ < <("$floor_tool" "$job" 1) || die "job_floor failed on $name"
    deflate_w+=("$wall") deflate_c+=("$cpu")
  done
  wall_rows+=("$(row "$name" "$pages" "$(printf '%s\n' "${filter_w[@]}" | median)" \
    "$(printf '%s\n' "${cat_w[@]}" | median)" "$(printf '%s\n' "${deflate_w[@]}" | median)" \
    "$(printf '%s\n' "${pipe_w[@]}" | median)" "$peak" "$raster_bytes")")
  cpu_rows+=("$(row "$name" "$pages" "$(printf '%s\n' "${filter_c[@]}" | median)" \
    "$(printf '%s\n' "${cat_c[@]}" | median)" "$(printf '%s\n' "${deflate_c[@]}" | median)" \
    "$(printf '%s\n' "${pipe_c[@]}" | median)" "$peak" "$raster_bytes")")
}

e2e_format='%-12s %5s %8s %8s %6s %8s %6s %8s %8s %6s %8s %6s %8s\n'
e2e_rows=()
# The references of the end-to-end rows: Ghostscript's PWG raster device into gzip -6, with the
# rendering options of the CUPS filter; RASTER_OPTIONS chooses the raster.
cat >"$data/gs-pwgraster-gzip.sh" <<'SCRIPT'
#!/bin/sh
# gs-pwgraster-gzip.sh PDF [RASTER_OPTIONS...]
pdf=$1
shift
gs -q -dSAFER -dBATCH -dNOPAUSE -dNOINTERPOLATE -sDEVICE=pwgraster "$@" -r600 -g4958x7017 \
  -dFIXEDMEDIA -dPDFFitPage -dPSFitPage -sOutputFile=- "$pdf" | gzip -6
SCRIPT
chmod +x "$data/gs-pwgraster-gzip.sh"
rgb_options=(-dcupsColorSpace=19 -dcupsBitsPerColor=8)

measure_end_to_end() { # NAME PAGES PDF
  local name=$1 pages=$2 pdf=$3
  PPD=$data/bench.ppd TMPDIR=$data "$cups_filter" 1 bench bench 1 "" "$pdf" >"$data/$name.prn" \
    2>"$data/stderr" || die "pdftovelmora failed on $name: $(grep ERROR "$data/stderr" | tail -n 1)"
  [ "$(grep -c '^PAGE: ' "$data/stderr")" -eq "$pages" ] || die "pdftovelmora did not print $pages pages of $name"
  rm -f "$data/stderr" "$data/$name.prn"
  local filter_w=() filter_c=() rgb_w=() rgb_c=() bw_w=() bw_c=() peak=0 wall cpu rss
  for ((i = 0; i < runs; i++)); do
    read -r wall cpu rss < <(PPD=$data/bench.ppd TMPDIR=$data "$run_tool" /dev/null /dev/null \
      "$cups_filter" 1 bench bench 1 "" "$pdf") || die "pdftovelmora failed on $name"
    filter_w+=("$wall") filter_c+=("$cpu")
    [ "$rss" -gt "$peak" ] && peak=$rss
    read -r wall cpu rss < <("$run_tool" /dev/null /dev/null "$data/gs-pwgraster-gzip.sh" "$pdf" \
      "${rgb_options[@]}") || die "Ghostscript's pwgraster device failed on $name"
    rgb_w+=("$wall") rgb_c+=("$cpu")
    read -r wall cpu rss < <("$run_tool" /dev/null /dev/null "$data/gs-pwgraster-gzip.sh" "$pdf") ||
      die "Ghostscript's pwgraster device failed on $name"
    bw_w+=("$wall") bw_c+=("$cpu")
  done
  local fw fc rw rc bw bc
  fw=$(printf '%s\n' "${filter_w[@]}" | median)
  fc=$(printf '%s\n' "${filter_c[@]}" | median)
  rw=$(printf '%s\n' "${rgb_w[@]}" | median)
  rc=$(printf '%s\n' "${rgb_c[@]}" | median)
  bw=$(printf '%s\n' "${bw_w[@]}" | median)
  bc=$(printf '%s\n' "${bw_c[@]}" | median)
  e2e_rows+=("$(printf "$e2e_format" "$name" "$pages" "$fw" "$rw" "$(ratio "$fw" "$rw")" "$bw" \
    "$(ratio "$fw" "$bw")" "$fc" "$rc" "$(ratio "$fc" "$rc")" "$bc" "$(ratio "$fc" "$bc")" \
    "$(mib "$peak")")")
}

say "measuring, $runs runs each"
load_before=$(cut -d ' ' -f 1-3 /proc/loadavg)
measure text 8 "$data/text.ppm" "$printer/printer.rc"
measure images 5 "$data/images.ppm" "$printer/printer.rc"
measure images-mono 5 "$data/images.ppm" "$data/mono.rc" --gray
measure noise "$noise_pages" "$data/noise.ppm" "$printer/printer.rc"
measure blank "$blank_pages" "$data/blank.ppm" "$data/skip.rc"
measure_end_to_end text-pdf 8 "$data/text-pages.pdf"
measure_end_to_end images-pdf 5 "$data/image-pages.pdf"

echo "Whole-job benchmark: 600-dpi A4 pages (4958 x 7017, $((page_bytes / 1000000)) MB each), median of $runs runs"
echo "load average before: $load_before, after: $(cut -d ' ' -f 1-3 /proc/loadavg) ($(nproc) cores)"
echo
echo "Wall time, ms"
printf "$format" workload pages filter cat deflate floor pipeline f/floor f/pipe f/cat "peak MiB" \
  "raster MiB"
printf '%s\n' "${wall_rows[@]}"
echo
echo "CPU time (user + system), ms: less disturbed by other work on the machine"
printf "$format" workload pages filter cat deflate floor pipeline f/floor f/pipe f/cat "peak MiB" \
  "raster MiB"
printf '%s\n' "${cpu_rows[@]}"
echo
echo "End to end, PDF to printer job, ms: pdftovelmora against gs -sDEVICE=pwgraster | gzip -6,"
echo "with the printer's raster (rgb: 8-bit sRGB) and with the device's default (bw: 1-bit black)"
printf "$e2e_format" workload pages wall "rgb" "f/rgb" "bw" "f/bw" CPU "rgb" "f/rgb" "bw" "f/bw" \
  "peak MiB"
printf '%s\n' "${e2e_rows[@]}"
