// Stream copies, plain and reading ahead: every byte in order, a finished target only after a
// complete copy, and failures or cancellation from either side ending the copy without a hang.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/vfs.h"

namespace {

using platform::vfs::VfsError;
using platform::vfs::VfsStatus;

// A source of `size` bytes of a counting pattern, read in pieces of at most `piece` bytes, that
// fails with `failure` once `failAt` bytes were read. The reading thread is remembered.
class PatternSource final : public platform::vfs::ReadStream {
  public:
    PatternSource(std::uint64_t size, std::size_t piece, std::uint64_t failAt = UINT64_MAX,
                  VfsError failure = VfsError::kIo)
        : size_(size), piece_(piece), failAt_(failAt), failure_(failure) {}
    VfsStatus Read(char* buffer, std::size_t capacity, std::size_t& got) override {
        readingThread = std::this_thread::get_id();
        got = 0;
        if (read_ >= failAt_)
            return VfsStatus::Fail(failure_);
        const std::uint64_t left = size_ - read_;
        got = static_cast<std::size_t>(std::min<std::uint64_t>({capacity, piece_, left}));
        for (std::size_t i = 0; i < got; ++i)
            buffer[i] = static_cast<char>((read_ + i) % 251);
        read_ += got;
        return VfsStatus::Ok();
    }
    std::thread::id readingThread;

  private:
    std::uint64_t size_;
    std::size_t piece_;
    std::uint64_t read_ = 0;
    std::uint64_t failAt_;
    VfsError failure_;
};

class CollectingTarget final : public platform::vfs::WriteStream {
  public:
    explicit CollectingTarget(int failOnWrite = -1) : failOnWrite_(failOnWrite) {}
    VfsStatus Write(const char* data, std::size_t size) override {
        writingThread = std::this_thread::get_id();
        if (writes++ == failOnWrite_)
            return VfsStatus::Fail(VfsError::kConnectionLost);
        bytes.append(data, size);
        return VfsStatus::Ok();
    }
    VfsStatus Finish() override {
        finished = true;
        return VfsStatus::Ok();
    }
    std::string bytes;
    int writes = 0;
    bool finished = false;
    std::thread::id writingThread;

  private:
    int failOnWrite_;
};

bool IsPattern(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != static_cast<char>(i % 251))
            return false;
    }
    return true;
}

constexpr std::size_t kChunk = 4096;

enum class Copier { kPlain, kReadingAhead };

VfsStatus Copy(Copier copier, platform::vfs::ReadStream& in, platform::vfs::WriteStream& out,
               const platform::vfs::CopyProgress& progress = {}) {
    if (copier == Copier::kPlain)
        return platform::vfs::CopyStream(in, out, progress);
    return platform::vfs::CopyStreamReadingAhead(in, out, progress, kChunk);
}

struct SizeCase {
    const char* name;
    std::uint64_t size;
    std::size_t piece;
};

class ReadingAheadSizeTest : public testing::TestWithParam<SizeCase> {};

// Every byte arrives in order and the target is finished, whatever the sizes; the source is read
// on another thread than the one that writes, in whole chunks except the last.
TEST_P(ReadingAheadSizeTest, CopiesEveryByteInOrderAndFinishes) {
    const SizeCase& c = GetParam();
    PatternSource in(c.size, c.piece);
    CollectingTarget out;
    ASSERT_TRUE(platform::vfs::CopyStreamReadingAhead(in, out, {}, kChunk).ok());
    EXPECT_EQ(out.bytes.size(), c.size);
    EXPECT_TRUE(IsPattern(out.bytes));
    EXPECT_TRUE(out.finished);
    EXPECT_EQ(out.writes, static_cast<int>((c.size + kChunk - 1) / kChunk));
    if (c.size > 0) {
        EXPECT_NE(in.readingThread, out.writingThread);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReadingAheadSizeTest,
                         testing::Values(SizeCase{"empty", 0, 100}, SizeCase{"one_byte", 1, 100},
                                         SizeCase{"exactly_one_chunk", kChunk, 1000},
                                         SizeCase{"many_chunks_and_a_rest", 37 * kChunk + 123, 777},
                                         SizeCase{"pieces_larger_than_chunks", 5 * kChunk,
                                                  3 * kChunk}),
                         [](const auto& info) { return std::string(info.param.name); });

class StreamCopyFailureTest : public testing::TestWithParam<Copier> {};

// A failing source ends the copy with its failure; what was read before may be written, but the
// target is never finished.
TEST_P(StreamCopyFailureTest, AReadFailureIsReturnedAndLeavesTheTargetUnfinished) {
    PatternSource in(100 * kChunk, 1000, 10 * kChunk + 5, VfsError::kCancelled);
    CollectingTarget out;
    EXPECT_EQ(Copy(GetParam(), in, out).code, VfsError::kCancelled);
    EXPECT_FALSE(out.finished);
    EXPECT_TRUE(IsPattern(out.bytes));
}

// A failing target stops the copy even when the source never ends.
TEST_P(StreamCopyFailureTest, AWriteFailureStopsTheCopyOfAnEndlessSource) {
    PatternSource in(UINT64_MAX, 1 << 16);
    CollectingTarget out(/*failOnWrite=*/3);
    EXPECT_EQ(Copy(GetParam(), in, out).code, VfsError::kConnectionLost);
    EXPECT_FALSE(out.finished);
    EXPECT_EQ(out.writes, 4);
}

// Progress sees the running total after each chunk; returning false cancels.
TEST_P(StreamCopyFailureTest, ProgressCountsAndCanCancel) {
    PatternSource in(UINT64_MAX, 1 << 16);
    CollectingTarget out;
    std::vector<std::uint64_t> seen;
    const VfsStatus status = Copy(GetParam(), in, out, [&](std::uint64_t copied) {
        seen.push_back(copied);
        return seen.size() < 3;
    });
    EXPECT_EQ(status.code, VfsError::kCancelled);
    EXPECT_FALSE(out.finished);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_LT(seen[0], seen[1]);
    EXPECT_LT(seen[1], seen[2]);
    EXPECT_EQ(seen[2], out.bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Copiers, StreamCopyFailureTest,
                         testing::Values(Copier::kPlain, Copier::kReadingAhead),
                         [](const auto& info) {
                             return info.param == Copier::kPlain ? "plain" : "reading_ahead";
                         });

}  // namespace
