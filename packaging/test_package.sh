#!/usr/bin/env bash
# The Debian package test (run by CTest): builds the package from the sources, unpacks it
# without root, checks its control fields and contents, runs lintian when it is installed,
# and prints a job with the unpacked programs.
#
#   test_package.sh WORK_DIR REFERENCE_FILTER
#
# WORK_DIR is a folder of the build tree for this test; REFERENCE_FILTER is a build of the
# same sources whose printers folder is WORK_DIR/unpacked/usr/share/velmora/printers.
set -euo pipefail
work=$1
reference=$2
source_dir=$(cd "$(dirname "$0")/.." && pwd)
printers=/usr/share/velmora/printers
root=$work/unpacked
scratch=$work/scratch
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$work"

echo "== building the package"
start=$SECONDS
bash "$source_dir/tools/package.sh" "$work/build" > "$work/package.log" 2>&1 ||
  { tail -30 "$work/package.log"; fail "tools/package.sh failed"; }
debs=("$work/build"/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one package, found ${debs[*]}"
deb=${debs[0]}
echo "built $(basename "$deb") in $((SECONDS - start)) s"

echo "== control fields"
dpkg-deb -f "$deb" Package Version Architecture Depends Recommends Section
# The names in Depends, without versions.
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*//; s/ //g')
for package in libc6 libstdc++6 zlib1g libpng16-16 ghostscript; do
  grep -qxF "$package" <<< "$depends" || fail "Depends lacks $package"
done

echo "== contents"
rm -rf "$root" "$scratch"
mkdir -p "$root" "$scratch"
dpkg-deb -x "$deb" "$root"
doc=usr/share/doc/ppmtovelmora
expected=(
  usr/bin/ppmtovelmora usr/bin/velmora-jobinfo usr/bin/velmora-ppd
  usr/lib/cups/filter/pdftovelmora usr/share/ppd/velmora/VelmoraSample.ppd
  "$doc/copyright" "$doc/changelog.gz" "$doc/README.md" "$doc/examples/sample.rc"
  "${printers#/}/VelmoraSample/inf/ImagingArea" "${printers#/}/VelmoraSample/inf/PaperDimension"
  "${printers#/}/VelmoraSample/paperinfo"
)
for page in "$source_dir"/man/*.[1-8]; do
  name=$(basename "$page")
  expected+=("usr/share/man/man${name##*.}/$name.gz")
done
for path in "${expected[@]}"; do
  [ -f "$root/$path" ] || fail "the package lacks /$path"
done
[ ! -e "$root/opt" ] || fail "the package installs into /opt"
echo "all ${#expected[@]} expected files are there"

echo "== lintian"
command -v lintian >/dev/null || fail "lintian is not installed (bash tools/setup.sh installs it)"
# lintian leaves files in TMPDIR and may keep a cache in the home folder: both go to the
# scratch folder.
HOME=$scratch TMPDIR=$scratch lintian --fail-on error --display-info "$deb" ||
  fail "lintian reports errors"
echo "lintian: no errors"

echo "== printing a job with the unpacked programs"
gs -q -dNOPAUSE -dBATCH -dSAFER -dLastPage=1 -sDEVICE=ppmraw -r600 -sPAPERSIZE=a4 -dFIXEDMEDIA \
  -sOutputFile="$scratch/page.ppm" "$source_dir/examples/documents/sample.ps"
rc=$root/$doc/examples/sample.rc
paperinfo=$root$printers/VelmoraSample/paperinfo
jobinfo=$root/usr/bin/velmora-jobinfo

# A user and mount namespace of the test's own (no root needed where the kernel allows such
# namespaces) shows the unpacked files in place of the system's.
namespaces=no
unshare --user --map-root-user --mount true 2>/dev/null && namespaces=yes

# Outside the package's root the unpacked filter cannot find its printer: it must say so,
# naming the packaged folder, and write nothing. Where the package is installed, an empty
# folder hides the installed printers.
status=0
checked=yes
if [ ! -e "$printers/VelmoraSample" ]; then
  "$root/usr/bin/ppmtovelmora" -rc "$rc" -pi "$paperinfo" "$scratch/page.ppm" \
    > "$scratch/none.prn" 2> "$scratch/none.err" || status=$?
elif [ $namespaces = yes ]; then
  mkdir "$scratch/empty"
  unshare --user --map-root-user --mount bash -c \
    'mount --bind "$1" "$2" && exec "$3" -rc "$4" -pi "$5" "$6"' \
    namespace "$scratch/empty" "$printers" "$root/usr/bin/ppmtovelmora" "$rc" "$paperinfo" \
    "$scratch/page.ppm" > "$scratch/none.prn" 2> "$scratch/none.err" || status=$?
else
  checked=no
  echo "not checked: the package is installed here and no mount namespace can hide $printers"
fi
if [ $checked = yes ]; then
  want="Error: $printers/VelmoraSample/inf/ImagingArea :cannot open file !!"
  [ "$status" -eq 1 ] || fail "the unpacked filter ended with $status, not 1"
  [ "$(cat "$scratch/none.err")" = "$want" ] || fail "unexpected message: $(cat "$scratch/none.err")"
  [ ! -s "$scratch/none.prn" ] || fail "the failing filter wrote to standard output"
  echo "outside the package root the unpacked filter fails cleanly: $want"
fi

# The same sources built for the unpacked printers folder: the reference job.
"$reference" -rc "$rc" -pi "$paperinfo" "$scratch/page.ppm" > "$scratch/reference.prn" \
  2> "$scratch/reference.err" || fail "the reference build failed: $(cat "$scratch/reference.err")"
"$jobinfo" --check "$scratch/reference.prn" || fail "the reference job is not well-formed"

# The unpacked filter itself, with the unpacked /usr/share bound over /usr/share.
if [ $namespaces = yes ]; then
  unshare --user --map-root-user --mount bash -c \
    'mount --bind "$1/usr/share" /usr/share && exec "$1/usr/bin/ppmtovelmora" -rc "$2" -pi "$3" "$4"' \
    namespace "$root" "$rc" "$paperinfo" "$scratch/page.ppm" \
    > "$scratch/job.prn" 2> "$scratch/job.err" || fail "the unpacked filter failed: $(cat "$scratch/job.err")"
  [ "$(tail -1 "$scratch/job.err")" = "INFO: The printer is ready to print." ] ||
    fail "unexpected messages: $(cat "$scratch/job.err")"
  "$jobinfo" --check "$scratch/job.prn" || fail "the unpacked filter's job is not well-formed"
  cmp "$scratch/job.prn" "$scratch/reference.prn" ||
    fail "the unpacked filter's job differs from the reference build's"
  echo "the unpacked filter printed the job in a mount namespace; it equals the reference build's"
else
  echo "no user and mount namespace here (unshare --user --mount is refused): the job was" \
    "printed by the reference build only"
fi
"$jobinfo" "$scratch/reference.prn" | grep -E "^pages:|page 1:"
rm -rf "$scratch"
echo "== package test passed in $((SECONDS - start)) s"
