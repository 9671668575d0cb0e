#!/usr/bin/env bash
# Where the filter's time goes on a workload of the whole-job benchmark: samples one run with
# perf (the cpu-clock software event, which works without hardware counters, and DWARF call
# chains) and sorts the samples into the filter's cost classes by their call chains.
#
#   bash bench/job_profile.sh WORKLOAD [BUILD_DIR]
#
# WORKLOAD is text, images, images-mono, noise or blank; its input must have been rendered by
# bench/job_bench.sh (build/job-bench/), whose Release filter in BUILD_DIR (default
# build/bench) is profiled, both its threads (the job's and the deflate thread). The perf data
# stays in build/job-bench/profile/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
workload=${1:?usage: job_profile.sh WORKLOAD [BUILD_DIR]}
build=${2:-$root/build/bench}
data=$root/build/job-bench
printer=$root/examples/printer/VelmoraSample
filter=$build/ppmtovelmora

case $workload in
  text | images | noise) input=$data/$workload.ppm rc=$printer/printer.rc ;;
  images-mono) input=$data/images.ppm rc=$data/mono.rc ;;
  blank) input=$data/blank.ppm rc=$data/skip.rc ;;
  *) echo "ERROR: job_profile: unknown workload $workload" >&2 && exit 1 ;;
esac
[ -s "$input" ] && [ -s "$rc" ] && [ -x "$filter" ] ||
  { echo "ERROR: job_profile: run bench/job_bench.sh first" >&2 && exit 1; }
if ! command -v perf >/dev/null; then
  [ "$(id -u)" -eq 0 ] && sudo=() || sudo=(sudo)
  "${sudo[@]}" apt-get install -y --no-install-recommends linux-perf >&2
fi

out=$data/profile
mkdir -p "$out"
cat "$input" >/dev/null # into the page cache, as in the benchmark
TMPDIR=$data perf record -q -e cpu-clock -F 999 --call-graph dwarf,16384 -o "$out/$workload.data" \
  -- "$filter" -rc "$rc" -pi "$printer/paperinfo" <"$input" >/dev/null 2>&1
perf script -i "$out/$workload.data" 2>/dev/null >"$out/$workload.txt"

python3 - "$out/$workload.txt" <<'EOF'
import collections, re, sys

def frames(block):
    found = []
    for line in block.split("\n")[1:]:
        m = re.match(r"\s*[0-9a-f]+ (.*?)(\+0x[0-9a-f]+)? \(([^()]*)\)$", line)
        if m:
            found.append((m.group(1), m.group(3)))
    return found

def classify(chain):
    if not chain:
        return "unknown"
    names = [name for name, _ in chain]
    leaf, dso = chain[0]
    has = lambda *parts: any(part in name for name in names for part in parts)
    worker = has("DeflateWorker")
    if has("asm_exc_page_fault"):
        return "page faults"
    if "kernel" in dso:
        if has("PageInput"):
            return "read(2) of the input (kernel copy from the page cache)"
        if has("CompressedHold"):
            return "compressed hold's file (kernel)"
        if has("ksys_write", "vfs_write", "__x64_sys_write"):
            if has("PageEncoder", "EncodeLines", "CompleteSpoolFile", "StopWaitingForBlank"):
                return "spool file write(2) (kernel)"
            return "write(2) of the output"
        if has("ksys_read", "vfs_read"):
            return "spool file read(2) (kernel)"
        return "kernel: other (open, thread, futex, exit, ...)"
    if "libz" in dso:
        return "crc32" if "crc32" in leaf else "deflate"
    if "memmove" in leaf or "memcpy" in leaf:
        if has("PageInput"):
            return "memcpy: the input's header buffer -> band"
        if has("CompressedHold"):
            return "memcpy: compressed hold"
        if has("fwrite", "fread", "_IO_"):
            return "memcpy: stdio (spool files, output)"
        return "memcpy: other"
    if "memcmp" in leaf:
        return "line compare (memcmp)"
    if "EncodeLine" in leaf or "EncodeRuns" in leaf or "EncodePage" in leaf:
        return "line encoding"
    if "Convert" in leaf or "Gray" in leaf:
        return "gray conversion"
    if "AllWhite" in leaf or "Scan" in leaf:
        return "blank test"
    if worker:
        return "user: other, deflate thread"
    return "user: other"

counts = collections.Counter()
for block in open(sys.argv[1]).read().split("\n\n"):
    if block.strip():
        counts[classify(frames(block))] += 1
total = sum(counts.values())
for name, count in counts.most_common():
    print("%5.1f %%  %s" % (100.0 * count / total, name))
print("%d samples at 999 Hz" % total)
EOF
