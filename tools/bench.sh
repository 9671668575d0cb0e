#!/usr/bin/env bash
# Sets up, builds and runs the benchmarks: the function benchmarks of bench/raster_bench
# (Google Benchmark) and the whole-job benchmark bench/job_bench.sh. Figures are printed with
# their baselines from the same run; the machine may be shared, so compare ratios, not times.
#
#   bash tools/bench.sh [--job] [RASTER_BENCH_ARGS...]
#
# --job runs only the whole-job benchmark; other arguments go to raster_bench.
set -euo pipefail
cd "$(dirname "$0")/.."
job_only=0
if [ "${1:-}" = "--job" ]; then
  job_only=1
  shift
fi
bash tools/setup.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DVELMORA_BENCHMARKS=ON -DVELMORA_PRINTERS_DIR="$PWD/examples/printer" >/dev/null
if [ "$job_only" -eq 0 ]; then
  cmake --build build/bench -j2 --target raster_bench
  echo "== function benchmarks"
  build/bench/bench/raster_bench --benchmark_min_time=0.5 "$@"
fi
echo "== whole-job benchmark"
bash bench/job_bench.sh build/bench 5
