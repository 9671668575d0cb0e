// The job checker's work on files that offer many places to a search: it reads the file a few
// times at most, however many runs of zero bytes could be a cancelled job's padding, and says
// what a cancelled job with a damaged stream would show.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/filter_run.h"
#include "tests/support/test_printer.h"
#include "tools/job_check.h"

namespace velmora::test {
namespace {

// The passes a check may make over the file: the stream, the search for places that may hold
// the padding and a few of them tried, finding a raster problem's byte, the trailer.
constexpr std::uint64_t kMostPasses = 8;

// Deflate data that never end: stored blocks of 65535 zero bytes each.
std::string StoredZeroBlocks(int blocks) {
  std::string data;
  for (int i = 0; i < blocks; ++i) {
    data += std::string("\0\xff\xff\0\0", 5);
    data += std::string(65535, '\0');
  }
  return data;
}

const std::string kGzipHeader("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10);

class CheckJobWork : public testing::Test {
 protected:
  jobreader::CheckedJob Check(const std::string& job) {
    const std::string path = dir_ + "/job.prn";
    WriteFile(path, job);
    std::string error;
    EXPECT_TRUE(file_.Open(path.c_str(), &error)) << error;
    jobreader::CheckedJob checked = jobreader::CheckJob(&file_);
    EXPECT_EQ(checked.readError, "");
    EXPECT_LE(file_.bytesRead(), kMostPasses * job.size());
    return checked;
  }

  ~CheckJobWork() override { RemoveTree(dir_); }

  std::string dir_ = MakeScratchDir("job_check");
  jobreader::JobFile file_;
  const std::string header_ = std::string(kUel) + std::string(kEnterLanguage);
};

TEST_F(CheckJobWork, ZeroBytesAfterTheGzipHeaderAreCorruptData) {
  const jobreader::CheckedJob checked = Check(header_ + kGzipHeader + std::string(8 << 20, '\0'));
  ASSERT_TRUE(checked.problem);
  EXPECT_EQ(checked.problem->offset, header_.size() + 15);
  EXPECT_EQ(checked.problem->message,
            "the compressed data are corrupt (zlib: invalid stored block lengths)");
  EXPECT_FALSE(checked.cancelOffset);
}

TEST_F(CheckJobWork, AStreamOfZeroBlocksIsReadAsACancelledJobAtItsFirstBlock) {
  // Every block boundary starts 5768 zero bytes: the first is tried as a cancelled job's
  // padding and names the problem, and the search stops after a few.
  const jobreader::CheckedJob checked = Check(header_ + kGzipHeader + StoredZeroBlocks(128));
  ASSERT_TRUE(checked.problem);
  ASSERT_TRUE(checked.cancelOffset);
  EXPECT_EQ(*checked.cancelOffset, header_.size() + jobreader::kCompressedBlock);
  EXPECT_NE(checked.problem->message.find("(read with the 5768 zero bytes at byte " +
                                          std::to_string(*checked.cancelOffset) +
                                          " taken out, as in a cancelled job)"),
            std::string::npos)
      << checked.problem->message;
}

}  // namespace
}  // namespace velmora::test
