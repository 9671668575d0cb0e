#!/usr/bin/env bash
# Builds the fuzz harnesses with clang and runs each for SECONDS (default 60), starting from
# the seeds in fuzz/seeds/<harness>/ and keeping what it finds in build/fuzz/corpus/<harness>/.
# An input that takes more than 10 s, a process over 1 GiB (the sanitizers' quarantine takes a
# quarter of it) or one allocation over 64 MiB is a finding, as a crash is: every reader of
# outside input must bound its time and memory.
# With --tsan the harnesses run under ThreadSanitizer (build/fuzz-tsan) instead of ASan + UBSan.
#   tools/fuzz.sh [--tsan] [SECONDS] [HARNESS...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/fuzz
tsan=OFF
if [ "${1:-}" = "--tsan" ]; then
  build=build/fuzz-tsan
  tsan=ON
  shift
fi
seconds=${1:-60}
shift || true
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=(ppm_header rc_file paper_info model_file line_encoder job job_check)

bash tools/setup.sh
if ! command -v clang++ >/dev/null 2>&1 || ! dpkg-query -W libclang-rt-14-dev >/dev/null 2>&1; then
  echo "fuzz: installing clang and its fuzzer runtime"
  ${SUDO:-} apt-get install -y --no-install-recommends clang libclang-rt-14-dev
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DBUILD_TESTING=OFF -DVELMORA_FUZZERS=ON -DVELMORA_TSAN="$tsan" >/dev/null
cmake --build "$build" --target "${harnesses[@]/%/_fuzz}"
for harness in "${harnesses[@]}"; do
  corpus=build/fuzz/corpus/$harness
  mkdir -p "$corpus"
  echo "== $harness: $seconds s"
  # The readers report every fault on standard error: close the harness's (-close_fd_mask=2).
  "$build/fuzz/${harness}_fuzz" -max_total_time="$seconds" -print_final_stats=1 -close_fd_mask=2 \
    -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=64 \
    -artifact_prefix="$build/$harness"- "$corpus" "fuzz/seeds/$harness"
done
