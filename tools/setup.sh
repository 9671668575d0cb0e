#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking the filter need, if
# they are missing. Needs root (or sudo) only when something has to be installed.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config      # build
  zlib1g-dev                            # the filter's gzip stream
  libgtest-dev libgmock-dev             # tests
  libcups2-dev                          # tests and benchmarks: reference PWG raster reader/writer
  ghostscript                           # tests and sample job: renders PostScript pages to PPM
  cups cups-daemon cups-client          # CUPS driver tests: cupsd, lp, lpadmin, cupsfilter, cupstestppd
  cups-filters                          # CUPS driver tests: the scheduler's PDF stage (pdftopdf, gstopdf)
  libbenchmark-dev                      # benchmarks
  clang-format                          # format check
  libpng-dev                            # velmora-jobinfo: PNG pages
  nlohmann-json3-dev                    # tests: reading velmora-jobinfo's JSON
  mandoc groff-base                     # tests: manual page lint
  dpkg-dev lintian                      # Debian package: dpkg-shlibdeps, dpkg-buildflags; its test
  libpappl-dev                          # the Printer Application (PAPPL 1.3, its headers and man pages)
  libavahi-client-dev                   # the Printer Application: whether an avahi daemon answers
  cups-ipp-utils                        # Printer Application tests: ipptool and its IPP Everywhere suites
  chromium chromium-driver              # Printer Application tests: its web interface, headless
  dbus-daemon avahi-daemon              # Printer Application tests: the web interface with a private avahi
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
  exit 1
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
  "${sudo[@]}" apt-get update
  "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
