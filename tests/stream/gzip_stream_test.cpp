// The gzip stream fed from spool files: input reaches deflate in whole 1024-byte chunks (a
// short tail is held and joined with the next file), output leaves in blocks of exactly 1024
// bytes plus one final block, the stream ends in the finishing feeding even from an empty
// file, the output inflates to the concatenation of the files, and a block that the writer
// refused is handed to it again first.
#include "stream/gzip_stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/support/raster_decode.h"

namespace velmora {
namespace {

using test::Gunzip;

// Records every block that the stream writes; refuses the blocks while `refuse` is set.
struct WriteLog {
  std::vector<std::size_t> sizes;
  std::string bytes;
  bool refuse = false;
};

int RecordWrite(void* context, const std::uint8_t* data, std::size_t size) {
  auto* log = static_cast<WriteLog*>(context);
  if (log->refuse) return ENOSPC;
  log->sizes.push_back(size);
  log->bytes.append(reinterpret_cast<const char*>(data), size);
  return 0;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes)
    byte = static_cast<char>(random());
  return bytes;
}

class CompressionTest : public testing::Test {
 protected:
  void SetUp() override {
    state_ = {};
    ASSERT_EQ(InitCompression(state_), GzipStatus::kOk);
  }
  void TearDown() override {
    if (!ended_) {
      EXPECT_EQ(EndCompression(state_), GzipStatus::kOk);
    }
  }

  // One feeding of a spool file holding `bytes`; it must come to `expected`.
  void Feed(const std::string& bytes, GzipStatus expected = GzipStatus::kOk) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::rewind(file);
    int error = 0;
    EXPECT_EQ(CompressSpoolFile(state_, file, Writer(), &error), expected);
    std::fclose(file);
    fed_ += bytes;
  }

  // The last feeding, as at the end of a job.
  void Finish(const std::string& bytes) {
    state_.finishStream = true;
    Feed(bytes);
    EXPECT_EQ(EndCompression(state_), GzipStatus::kOk);
    ended_ = true;
  }

  // The last feeding when there is no spool file to feed.
  void FinishWithoutFile() {
    state_.finishStream = true;
    int error = 0;
    EXPECT_EQ(CompressSpoolFile(state_, nullptr, Writer(), &error), GzipStatus::kOk);
    EXPECT_EQ(EndCompression(state_), GzipStatus::kOk);
    ended_ = true;
  }

  BlockWriter Writer() { return BlockWriter{&log_, RecordWrite}; }

  // Ends the stream in hand and starts a new one with nothing recorded.
  void Restart() {
    TearDown();
    log_ = {};
    fed_.clear();
    ended_ = false;
    SetUp();
  }

  // Checks the write sizes and that the output is one gzip stream of everything fed.
  void ExpectCompleteStream() {
    ASSERT_FALSE(log_.sizes.empty());
    for (std::size_t i = 0; i + 1 < log_.sizes.size(); ++i) {
      EXPECT_EQ(log_.sizes[i], kChunkSize) << "write " << i;
    }
    EXPECT_GE(log_.sizes.back(), 1u);
    EXPECT_LE(log_.sizes.back(), kChunkSize);
    std::string inflated;
    std::size_t consumed = 0;
    std::string error;
    ASSERT_TRUE(Gunzip(log_.bytes, &inflated, &consumed, &error)) << error;
    EXPECT_EQ(consumed, log_.bytes.size()) << "bytes after the end of the gzip stream";
    EXPECT_TRUE(inflated == fed_) << "inflated " << inflated.size() << " bytes, fed "
                                  << fed_.size();
  }

  CompressionState state_{};
  WriteLog log_;
  std::string fed_;

 private:
  bool ended_ = false;
};

TEST_F(CompressionTest, ShortFileIsHeldWithoutDeflatingAndJoinedWithTheNext) {
  Feed(std::string(100, 'a'));
  EXPECT_TRUE(state_.inputHeld);
  EXPECT_EQ(state_.stream.total_in, 0u) << "deflate saw the short chunk";
  EXPECT_EQ(state_.stream.avail_in, 100u);
  EXPECT_TRUE(log_.sizes.empty());

  // 100 held + 2000 new: two whole chunks go in, 52 bytes wait.
  Feed(RandomBytes(2000, 1));
  EXPECT_EQ(state_.stream.total_in, 2048u);
  EXPECT_TRUE(state_.inputHeld);
  EXPECT_EQ(state_.stream.avail_in, 52u);

  Finish("");
  ExpectCompleteStream();
}

TEST_F(CompressionTest, SeveralShortFilesMakeOneChunk) {
  for (int i = 0; i < 5; ++i) {
    Feed(std::string(300, static_cast<char>('a' + i)));
    EXPECT_EQ(state_.stream.total_in, i < 3 ? 0u : 1024u) << "after file " << i;
  }
  EXPECT_EQ(state_.stream.avail_in, 1500u - 1024u);
  Finish("");
  ExpectCompleteStream();
}

TEST_F(CompressionTest, ExactMultipleOfTheChunkIsConsumedEntirely) {
  Feed(RandomBytes(2048, 2));
  EXPECT_EQ(state_.stream.total_in, 2048u);
  EXPECT_EQ(state_.stream.avail_in, 0u);

  // The next feeding starts from nothing held: only its own 10 bytes wait.
  Feed(std::string(10, 'z'));
  EXPECT_EQ(state_.stream.total_in, 2048u);
  EXPECT_EQ(state_.stream.avail_in, 10u);

  Finish(RandomBytes(1024, 3));
  ExpectCompleteStream();
}

TEST_F(CompressionTest, StreamEndsInTheFinalFeedingOfAnEmptyFile) {
  Feed(RandomBytes(5000, 4));
  Feed("");
  const std::size_t before = log_.bytes.size();
  Finish("");
  EXPECT_GT(log_.bytes.size(), before) << "the final feeding wrote nothing";
  ExpectCompleteStream();
}

TEST_F(CompressionTest, StreamEndsWithoutAnyFeedFile) {
  // EndJob when no spool file was ever created: nothing is fed, the stream is still ended.
  FinishWithoutFile();
  ASSERT_EQ(log_.sizes.size(), 1u);
  ExpectCompleteStream();
  EXPECT_EQ(fed_, "");
}

TEST_F(CompressionTest, UsesTheGzipWrapperAtTheDefaultLevel) {
  const std::string data = std::string(3000, 'q') + RandomBytes(3000, 5);
  Finish(data);
  ExpectCompleteStream();
  ASSERT_GE(log_.bytes.size(), 10u);
  EXPECT_EQ(static_cast<unsigned char>(log_.bytes[0]), 0x1Fu);
  EXPECT_EQ(static_cast<unsigned char>(log_.bytes[1]), 0x8Bu);
  EXPECT_EQ(log_.bytes[2], 8) << "deflate method";
  EXPECT_EQ(log_.bytes[3], 0) << "no header fields";
  // The library with level -1, window 15 + 16, memory level 8, default strategy, in one call.
  EXPECT_TRUE(log_.bytes == test::Gzip(data));
}

// The deflate thread's hold may refuse a block (its file cannot be written): the block stays
// in the compressor, the feeding stops, and the next feeding (on the job's thread, into the
// printer stream) hands that block on first and goes on where the first one stopped. The
// stream is the one an uninterrupted feeding makes.
TEST_F(CompressionTest, ARefusedBlockIsHandedOnFirstByTheNextFeeding) {
  const std::string page = RandomBytes(20000, 6);
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(page.data(), 1, page.size(), file), page.size());
  std::rewind(file);
  int error = 0;
  log_.refuse = true;
  EXPECT_EQ(CompressSpoolFile(state_, file, Writer(), &error), GzipStatus::kWriteFailed);
  EXPECT_EQ(error, ENOSPC);
  EXPECT_TRUE(state_.outputPending);
  EXPECT_LT(std::ftell(file), static_cast<long>(page.size())) << "the feeding went on";
  log_.refuse = false;
  EXPECT_EQ(CompressSpoolFile(state_, file, Writer(), &error), GzipStatus::kOk);
  std::fclose(file);
  fed_ = page;
  Finish("");
  ExpectCompleteStream();
  const std::string resumed = log_.bytes;

  Restart();
  Finish(page);
  EXPECT_TRUE(log_.bytes == resumed) << "the resumed stream differs";
}

// Many sequences of spool file sizes: the write rule holds, the output inflates to the
// files' concatenation, and it does not depend on where the files' boundaries fall.
struct SizesCase {
  std::vector<std::size_t> sizes;  // spool files fed without the finish flag, then the last one
  bool random;                     // incompressible content (many output blocks)
};

void PrintTo(const SizesCase& c, std::ostream* os) {
  *os << (c.random ? "random" : "runs");
  for (std::size_t size : c.sizes)
    *os << " " << size;
}

class CompressionSizesTest : public CompressionTest,
                             public testing::WithParamInterface<SizesCase> {};

TEST_P(CompressionSizesTest, OutputIsIndependentOfFileBoundaries) {
  const SizesCase& c = GetParam();
  std::string all;
  unsigned seed = 10;
  for (std::size_t size : c.sizes) {
    all += c.random ? RandomBytes(size, seed++)
                    : std::string(size, static_cast<char>('A' + seed++ % 26));
  }
  std::size_t at = 0;
  for (std::size_t i = 0; i + 1 < c.sizes.size(); ++i) {
    Feed(all.substr(at, c.sizes[i]));
    at += c.sizes[i];
    for (std::size_t size : log_.sizes)
      ASSERT_EQ(size, kChunkSize);
  }
  Finish(all.substr(at));
  ExpectCompleteStream();
  const std::string split = log_.bytes;

  // The same bytes as one file in one final feeding.
  Restart();
  Finish(all);
  EXPECT_TRUE(log_.bytes == split) << "the stream depends on the spool file boundaries";
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, CompressionSizesTest,
    testing::Values(SizesCase{{0}, false}, SizesCase{{1}, false}, SizesCase{{1023, 1}, false},
                    SizesCase{{1024}, true}, SizesCase{{1024, 0}, true}, SizesCase{{1025}, true},
                    SizesCase{{0, 0, 0}, false}, SizesCase{{1023, 1023, 1023, 3}, true},
                    SizesCase{{4096, 1, 4095, 0}, true}, SizesCase{{7000, 3000, 50}, false},
                    SizesCase{{20000, 0, 13, 20000}, true},
                    SizesCase{{100, 200, 300, 400, 500, 600}, true}));

}  // namespace
}  // namespace velmora
