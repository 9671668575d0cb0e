#!/usr/bin/env bash
# The Debian package test (run by CTest): builds the package from the sources, unpacks it
# without root, checks its control fields and contents, runs lintian when it is installed,
# prints a job with the unpacked programs and follows the README's own-printer recipe with
# them.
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
admin=/etc/velmora/printers
package=printer-driver-velmora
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
[ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "the package is not named $package"
# The names in Depends, without versions: the libraries and what every CUPS job needs.
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*//; s/ //g')
for name in libc6 libstdc++6 zlib1g libpng16-16 libcups2 cups-daemon cups-filters ghostscript; do
  grep -qxF "$name" <<< "$depends" || fail "Depends lacks $name"
done

echo "== contents"
rm -rf "$root" "$scratch"
mkdir -p "$root" "$scratch"
dpkg-deb -x "$deb" "$root"
doc=usr/share/doc/$package
expected=(
  usr/bin/ppmtovelmora usr/bin/velmora-jobinfo usr/bin/velmora-ppd usr/bin/velmora-printer-app
  usr/lib/systemd/system/velmora-printer-app.service
  usr/lib/cups/filter/pdftovelmora usr/share/ppd/velmora/VelmoraSample.ppd
  "$doc/copyright" "$doc/changelog.gz" "$doc/README.md" "$doc/examples/README"
)
# The whole sample printer, in the printers folder and among the examples to copy.
for file in model.conf printer.rc paperinfo inf/ImagingArea inf/PaperDimension; do
  [ -f "$source_dir/examples/printer/VelmoraSample/$file" ] || fail "the sample has no $file"
  expected+=("${printers#/}/VelmoraSample/$file" "$doc/examples/VelmoraSample/$file")
done
for page in "$source_dir"/man/*.[1-8]; do
  name=$(basename "$page")
  expected+=("usr/share/man/man${name##*.}/$name.gz")
done
for path in "${expected[@]}"; do
  [ -f "$root/$path" ] || fail "the package lacks /$path"
done
[ ! -e "$root/opt" ] || fail "the package installs into /opt"
echo "all ${#expected[@]} expected files are there"
ppd=$root/usr/share/ppd/velmora/VelmoraSample.ppd
for line in '*ModelName: "Velmora Sample Color Laser"' \
  '*1284DeviceID: "MFG:Velmora;MDL:Sample Color Laser;CMD:PJL,PWGRaster;"' \
  "*VelmoraPrinters: \"$admin:$printers\""; do
  grep -qxF "$line" "$ppd" || fail "the sample PPD lacks the line $line"
done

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
rc=$root$printers/VelmoraSample/printer.rc
paperinfo=$root$printers/VelmoraSample/paperinfo
jobinfo=$root/usr/bin/velmora-jobinfo

# A user and mount namespace of the test's own (no root needed where the kernel allows such
# namespaces) shows the unpacked files in place of the system's.
namespaces=no
unshare --user --map-root-user --mount true 2>/dev/null && namespaces=yes

# Outside the package's root the unpacked filter cannot find its printer: it must say so,
# naming the administrator's folder, where a printer of one's own goes, and write nothing.
# Where the package is installed, empty folders hide the installed printers.
status=0
checked=yes
if [ ! -e "$printers/VelmoraSample" ] && [ ! -e "$admin/VelmoraSample" ]; then
  "$root/usr/bin/ppmtovelmora" -rc "$rc" -pi "$paperinfo" "$scratch/page.ppm" \
    > "$scratch/none.prn" 2> "$scratch/none.err" || status=$?
elif [ $namespaces = yes ]; then
  mkdir "$scratch/empty"
  unshare --user --map-root-user --mount bash -c \
    'for dir in "$2" "$3"; do [ ! -d "$dir" ] || mount --bind "$1" "$dir" || exit 99; done
     exec "$4" -rc "$5" -pi "$6" "$7"' \
    namespace "$scratch/empty" "$printers" "$admin" "$root/usr/bin/ppmtovelmora" "$rc" \
    "$paperinfo" "$scratch/page.ppm" > "$scratch/none.prn" 2> "$scratch/none.err" || status=$?
else
  checked=no
  echo "not checked: the package is installed here and no mount namespace can hide $printers"
fi
if [ $checked = yes ]; then
  want="Error: $admin/VelmoraSample/inf/ImagingArea :cannot open file !!"
  [ "$status" -eq 1 ] || fail "the unpacked filter ended with $status, not 1"
  [ "$(cat "$scratch/none.err")" = "$want" ] || fail "unexpected message: $(cat "$scratch/none.err")"
  [ ! -s "$scratch/none.prn" ] || fail "the failing filter wrote to standard output"
  echo "outside the package root the unpacked filter fails cleanly: $want"
fi

# The same sources built for the unpacked printers folder: the reference job.
"$reference" -rc "$rc" -pi "$paperinfo" "$scratch/page.ppm" > "$scratch/reference.prn" \
  2> "$scratch/reference.err" || fail "the reference build failed: $(cat "$scratch/reference.err")"
"$jobinfo" --check "$scratch/reference.prn" || fail "the reference job is not well-formed"

# The README's recipe for a printer of one's own, command by command as the README gives them
# (without sudo; the model.conf edit made with sed; cupsfilter running the PPD's filter chain
# where the README adds the queue and prints with lp).
recipe=(
  "mkdir -p $admin"
  "cp -r $printers/VelmoraSample $admin/Office"
  "sed -i 's/^\\[VelmoraSample\\]/[Office]/' $admin/Office/printer.rc"
  "velmora-ppd -o Office.ppd Office"
)
for command in "${recipe[@]}"; do
  grep -qF "$command" "$source_dir/README.md" || fail "the README's recipe lacks: $command"
done
grep -qF "sudo lpadmin -p Office -E -v socket://HOST:9100 -P Office.ppd" "$source_dir/README.md" ||
  fail "the README's recipe adds no queue with Office.ppd"

# The unpacked programs themselves, in a user and mount namespace of their own (no root
# needed where the kernel allows such namespaces): the unpacked /usr/share, /usr/bin and CUPS
# filter folder lie over the system's (overlays with the unpacked files on top), and /etc is
# writable in an overlay whose changes stay in the scratch folder.
cat > "$scratch/inside.sh" <<'INSIDE'
set -euo pipefail
root=$1 scratch=$2 rc=$3 paperinfo=$4 document=$5
shift 5
for dir in /usr/share /usr/bin /usr/lib/cups/filter; do
  mount -t overlay overlay -o "lowerdir=$root$dir:$dir" "$dir"
done
mkdir -p "$scratch/etc-upper" "$scratch/etc-work"
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$scratch/etc-upper,workdir=$scratch/etc-work" /etc
cd "$scratch"
ppmtovelmora -rc "$rc" -pi "$paperinfo" page.ppm > job.prn 2> job.err
for command in "$@"; do
  eval "$command"
done
sed -i 's/^Model: .*/Model: Office Laser/' /etc/velmora/printers/Office/model.conf
sed -i 's/^DeviceID: .*/DeviceID: MFG:Velmora;MDL:Office Laser;CMD:PJL,PWGRaster;/' \
  /etc/velmora/printers/Office/model.conf
velmora-ppd -o Office.ppd Office
cupsfilter -p Office.ppd -m printer/foo -e "$document" > office.prn 2> office.err
INSIDE
if unshare --user --map-root-user --mount true 2>/dev/null; then
  unshare --user --map-root-user --mount bash "$scratch/inside.sh" "$root" "$scratch" "$rc" \
    "$paperinfo" "$source_dir/tests/cups/document.ps" "${recipe[@]}" > "$scratch/inside.log" 2>&1 ||
    fail "the unpacked programs failed: $(cat "$scratch/inside.log" "$scratch"/*.err 2>/dev/null)"
  [ "$(tail -1 "$scratch/job.err")" = "INFO: The printer is ready to print." ] ||
    fail "unexpected messages: $(cat "$scratch/job.err")"
  "$jobinfo" --check "$scratch/job.prn" || fail "the unpacked filter's job is not well-formed"
  cmp "$scratch/job.prn" "$scratch/reference.prn" ||
    fail "the unpacked filter's job differs from the reference build's"
  echo "the unpacked filter printed the job in a mount namespace; it equals the reference build's"
  grep -qxF '*ModelName: "Velmora Office Laser"' "$scratch/Office.ppd" ||
    fail "the PPD of the administrator's printer is not the Office's: $(head -20 "$scratch/Office.ppd")"
  grep -qxF '*VelmoraPrinterName: "Office"' "$scratch/Office.ppd" || fail "the PPD names no Office"
  "$jobinfo" --check "$scratch/office.prn" ||
    fail "the job of the administrator's printer is not well-formed: $(cat "$scratch/office.err")"
  [ "$(grep -c '^PAGE: ' "$scratch/office.err")" -eq 3 ] ||
    fail "the job of the administrator's printer does not have 3 pages: $(cat "$scratch/office.err")"
  echo "the README's recipe made a printer of one's own whose PPD prints: $("$jobinfo" --check "$scratch/office.prn")"
else
  echo "no user and mount namespace here: the job was printed by the reference build only, and"
  echo "the README's recipe, which needs the unpacked programs in the system's folders, was not run"
fi
"$jobinfo" "$scratch/reference.prn" | grep -E "^pages:|page 1:"
rm -rf "$scratch"
echo "== package test passed in $((SECONDS - start)) s"
