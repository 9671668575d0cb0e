// The floor of the whole-job benchmark, the compression part: one zlib deflate call with the
// filter's parameters (level -1, method 8, window bits 31, memLevel 8, default strategy) over
// the filter's own uncompressed raster stream, taken from a printer job the filter wrote.
//
//   job_floor JOB [RUNS]
//
// The job's gzip stream is inflated once; then deflateInit2, one deflate(Z_FINISH) over the
// whole stream in memory and deflateEnd are timed RUNS times (default 5) into an output buffer
// of deflateBound bytes that is touched beforehand. Prints, on one line, the median wall time
// and the median CPU time (of this thread) in milliseconds, the raster stream's size and the
// compressed size in bytes.
//
//   job_floor --check JOB PIPELINE_GZ
//
// Checks that the pipeline baseline (bench/job_pipeline.cpp) did the filter's work: the raster
// stream in PIPELINE_GZ has the job's pages, each with the same size and colour space, as many
// line records in as many bytes, and the same pixels. Prints the number of pages compared.
#include <zlib.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/printer_job.h"

namespace {

double ThreadCpuMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "ERROR: job_floor: %s\n", message.c_str());
  return 1;
}

bool ReadFile(const char* path, std::string* data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

int Check(const char* jobPath, const char* pipelinePath) {
  namespace jr = velmora::jobreader;
  std::string data;
  std::string gzip;
  if (!ReadFile(jobPath, &data)) return Fail(std::string("cannot open ") + jobPath);
  if (!ReadFile(pipelinePath, &gzip)) return Fail(std::string("cannot open ") + pipelinePath);
  jr::Job job;
  std::string error;
  if (!jr::ReadJob(data, &job, &error)) return Fail(jobPath + (": " + error));
  std::string raster;
  std::size_t consumed = 0;
  std::vector<jr::Page> pages;
  if (!jr::Inflate(gzip, &raster, &consumed) || consumed != gzip.size())
    return Fail(std::string(pipelinePath) + ": not one whole gzip stream");
  if (!jr::ReadRasterStream(raster, &pages, &error)) return Fail(pipelinePath + (": " + error));
  if (pages.size() != job.pages.size())
    return Fail("the pipeline wrote " + std::to_string(pages.size()) + " pages, the filter " +
                std::to_string(job.pages.size()));
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const jr::Page& a = job.pages[i];
    const jr::Page& b = pages[i];
    if (a.width != b.width || a.height != b.height || a.bitsPerPixel != b.bitsPerPixel ||
        a.bytesPerLine != b.bytesPerLine || a.colorSpace != b.colorSpace ||
        a.records != b.records || a.encodedBytes != b.encodedBytes || a.pixels != b.pixels)
      return Fail("page " + std::to_string(i + 1) + " differs between the filter and the pipeline");
  }
  std::printf("%zu\n", pages.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--check") == 0) return Check(argv[2], argv[3]);
  if (argc < 2 || argc > 3) return Fail("usage: job_floor JOB [RUNS]");
  const int runs = argc == 3 ? std::atoi(argv[2]) : 5;
  if (runs < 1) return Fail("RUNS must be at least 1");

  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return Fail(std::string("cannot open ") + argv[1]);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  velmora::jobreader::Job job;
  std::string error;
  if (!velmora::jobreader::SplitJob(data, &job, &error)) return Fail(argv[1] + (": " + error));
  const std::string& raster = job.raster;
  if (raster.size() > 0xffffffffu) return Fail("raster stream too large for one deflate call");

  std::vector<double> times;
  std::vector<double> cpuTimes;
  std::size_t compressedSize = 0;
  for (int run = 0; run < runs; ++run) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      return Fail("deflateInit2 failed");
    std::vector<unsigned char> out(deflateBound(&stream, raster.size()), 1);
    deflateEnd(&stream);

    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ThreadCpuMilliseconds();
    stream = z_stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      return Fail("deflateInit2 failed");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raster.data()));
    stream.avail_in = static_cast<uInt>(raster.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    compressedSize = stream.total_out;
    deflateEnd(&stream);
    const double cpuEnd = ThreadCpuMilliseconds();
    const auto end = std::chrono::steady_clock::now();
    if (status != Z_STREAM_END) return Fail("deflate did not finish the stream in one call");
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    cpuTimes.push_back(cpuEnd - cpuStart);
  }
  std::printf("%.1f %.1f %zu %zu\n", Median(times), Median(cpuTimes), raster.size(),
              compressedSize);
  return 0;
}
