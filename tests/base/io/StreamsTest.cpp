/*
 * Checks the growth and bounds of memory streams, the read, write and copy loops shared by all
 * streams, file streams on disk, and the reading of a stream into a string. Small stream classes
 * at the top produce what is hard to get from real ones: short reads, a write limit, a missing
 * Seek and a refused copy. Put() leaves the position behind the text it wrote, so a test that
 * wants to read moves the position first or uses a routine that starts from the beginning.
 */
#include "base/io/Streams.h"
#include "base/io/FileUtil.h"
#include "base/text/Utf.h"

#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Exposes the growth rule without allocating.
class TGrowthProbe : public TMemoryStream
{
    QS_CLASS(TGrowthProbe, TMemoryStream)
    int64_t GrowFrom(int64_t capacity, int64_t needed)
    {
        capacity_ = capacity;
        const int64_t result = GrowCapacity(needed);
        // No block stands behind the pretended capacity, so it must not outlive the call; later
        // work on the stream would count on memory that is not there.
        capacity_ = 0;
        return result;
    }
};

// A read-only memory stream over a block the test owns.
class TFixedMemoryStream : public TCustomMemoryStream
{
    QS_CLASS(TFixedMemoryStream, TCustomMemoryStream)
    TFixedMemoryStream(void* memory, int64_t size) { SetPointer(memory, size); }
    int32_t Write(const void*, int32_t) override { return 0; }
};

// A stream that is not a memory stream and hands out at most `piece` bytes
// per Read (and accepts at most `writeLimit` bytes in all), counting calls.
class TPieceStream : public TStream
{
    QS_CLASS(TPieceStream, TStream)
    TPieceStream(std::string data, int32_t piece) : data_(std::move(data)), piece_(piece) {}

    int32_t Read(void* buffer, int32_t count) override
    {
        ++reads;
        // The smallest of the request, the piece size and the bytes left is taken. The lower bound
        // of 0 turns a negative count or a position past the end into an empty read, so memcpy()
        // is not given a negative size.
        const int64_t n = std::max<int64_t>(
            0, std::min<int64_t>({count, piece_, static_cast<int64_t>(data_.size()) - pos_}));
        std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
        pos_ += n;
        return static_cast<int32_t>(n);
    }
    int32_t Write(const void* buffer, int32_t count) override
    {
        // The limit is reduced by what earlier calls stored: with writeLimit 3, "abcdef" stores
        // "abc" and the next call returns 0. Written bytes are kept apart from data_ and do not
        // move pos_.
        const int32_t n = std::min(count, writeLimit - static_cast<int32_t>(written.size()));
        if (n <= 0)
            return 0;
        written.append(static_cast<const char*>(buffer), static_cast<size_t>(n));
        return n;
    }
    int64_t Seek(int64_t offset, int origin) override
    {
        // No bounds are checked, and an origin other than the first two counts from the end.
        pos_ = origin == soFromBeginning ? offset
               : origin == soFromCurrent ? pos_ + offset
                                         : static_cast<int64_t>(data_.size()) + offset;
        return pos_;
    }

    int reads = 0;
    int32_t writeLimit = INT32_MAX;
    std::string written;

private:
    std::string data_;
    int32_t piece_;
    int64_t pos_ = 0;
};

// A stream with neither Seek nor anything else.
class TBareStream : public TStream
{
    QS_CLASS(TBareStream, TStream)
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void*, int32_t) override { return 0; }
};

// Records CopyProgress calls and refuses the call with index refuseAt.
class TProgressStream : public TMemoryStream
{
    QS_CLASS(TProgressStream, TMemoryStream)
    bool CopyProgress(int64_t remaining) override
    {
        // The call is recorded before it is answered, so a refused call is in the list as well.
        // Its index is the size minus one, and the default refuseAt of -1 never matches.
        calls.push_back(remaining);
        return static_cast<int>(calls.size()) - 1 != refuseAt;
    }
    std::vector<int64_t> calls;
    int refuseAt = -1;
};

std::string Contents(TMemoryStream& s)
{
    // Takes the bytes from the start of the block, whatever the current position is.
    return std::string(static_cast<const char*>(s.Memory()), s.GetSize());
}

void Put(TMemoryStream& s, const std::string& text)
{
    s.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

class StreamFileTest : public qs_test::TTempFolderTest
{
protected:
    StreamFileTest() : TTempFolderTest("qs-streams") {}
};

} // namespace

TEST(StreamMemory, GrowthStepIsAnEighthBoundedTo128And10Million)
{
    // A full block grows by an eighth of its capacity, held between 128 and 10,000,000, or to the
    // needed size if that is larger. So 1024 gives 1024 + 128 = 1152, and 400 gives 400 + 128 =
    // 528, as its eighth is only 50.
    struct Case
    {
        int64_t capacity, needed, expected;
    };
    const Case cases[] = {
        {0, 1, 128},                       // first byte
        {1024, 1025, 1152},                // one eighth
        {1024, 5000, 5000},                // the needed size when larger
        {1000, 500, 1000},                 // already covered
        {100000000, 100000001, 110000000}, // 12.5 million capped at 10 million
        {400, 401, 528},                   // 50 raised to 128
    };
    TGrowthProbe probe;
    for (const Case& c : cases)
        EXPECT_EQ(probe.GrowFrom(c.capacity, c.needed), c.expected) << c.capacity << " " << c.needed;
}

TEST(StreamMemory, WritesGrowCapacityAndKeepData)
{
    TMemoryStream s;
    Put(s, "x");
    EXPECT_EQ(s.Capacity(), 128);
    // SetSize() allocates exactly the size asked for and no reserve. The next byte therefore needs
    // 1025 and makes the block grow by an eighth, to 1152.
    s.SetSize(1024);
    s.SetPosition(1024);
    Put(s, "y");
    EXPECT_EQ(s.Capacity(), 1152);
    EXPECT_EQ(s.GetSize(), 1025);
    EXPECT_EQ(static_cast<const char*>(s.Memory())[0], 'x');
    EXPECT_EQ(static_cast<const char*>(s.Memory())[1024], 'y');
}

TEST(StreamMemory, SetSizeMovesPositionOnlyWhenCut)
{
    TMemoryStream s;
    Put(s, std::string(60, 'a'));
    s.SetPosition(50);
    // The cut pulls the position back from 50 to 10, the new end, and gives up the spare capacity
    // too.
    s.SetSize(10);
    EXPECT_EQ(s.GetPosition(), 10);
    EXPECT_EQ(s.GetSize(), 10);
    EXPECT_EQ(s.Capacity(), 10);

    s.SetPosition(5);
    // Growing leaves the position at 5. Only the first 10 bytes are compared below, since nothing
    // has been written to the 90 new ones.
    s.SetSize(100);
    EXPECT_EQ(s.GetPosition(), 5);
    EXPECT_EQ(s.GetSize(), 100);
    EXPECT_EQ(s.Capacity(), 100);
    EXPECT_EQ(std::string(static_cast<const char*>(s.Memory()), 10), std::string(10, 'a'));

    s.Clear();
    EXPECT_EQ(s.Memory(), nullptr);
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.GetPosition(), 0);
}

TEST(StreamMemory, ShrinkKeepingCapacityLeavesTheBlock)
{
    TMemoryStream s;
    Put(s, "abcdefgh");
    // Capacity and address are noted to show that the same block is used again. SetSize() would
    // have cut the capacity to the new size, as the test above shows.
    const int64_t capacity = s.Capacity();
    const void* block = s.Memory();
    s.ShrinkKeepingCapacity(3);
    EXPECT_EQ(s.GetSize(), 3);
    EXPECT_EQ(s.GetPosition(), 3);
    EXPECT_EQ(s.Capacity(), capacity);
    EXPECT_EQ(s.Memory(), block);
    // Refilled in place, without growing.
    Put(s, "XY");
    EXPECT_EQ(std::string(static_cast<const char*>(s.Memory()), 5), "abcXY");
    EXPECT_EQ(s.Memory(), block);
    // Never grows the size, and ignores a negative one.
    s.ShrinkKeepingCapacity(50);
    s.ShrinkKeepingCapacity(-1);
    // The refill made the size 5, so 50 lies above it and -1 below zero, and neither call has an
    // effect.
    EXPECT_EQ(s.GetSize(), 5);
}

TEST(StreamMemory, FailedAllocationRaisesAndChangesNothing)
{
    TMemoryStream s;
    Put(s, "abc");
    try {
        s.SetSize(-1);
        // FAIL() returns from the test and does not throw, so the handler below sees only what the
        // stream raised.
        FAIL() << "no exception";
    } catch (const EStreamError& e) {
        EXPECT_STREQ(e.what(), "Out of memory while expanding memory stream");
    }
    EXPECT_EQ(Contents(s), "abc");
    EXPECT_EQ(s.Capacity(), 128);
    EXPECT_EQ(s.GetPosition(), 3);
}

TEST(StreamMemory, NegativePositionReadsAndWritesNothing)
{
    TMemoryStream s;
    Put(s, "abcd");
    // Seek() stores a negative position as it is; refusing to work from there is left to Read()
    // and Write().
    EXPECT_EQ(s.Seek(-5, soFromBeginning), -5);
    char buffer[4] = {};
    EXPECT_EQ(s.Read(buffer, 4), 0);
    // Two bytes from -5 would end at -3, still before the start of the block, so nothing is stored
    // and the position stays.
    EXPECT_EQ(s.Write("zz", 2), 0);
    EXPECT_EQ(s.GetPosition(), -5);
    EXPECT_EQ(Contents(s), "abcd");
    // A write that ends at or before 0 is refused as well.
    s.SetPosition(0);
    EXPECT_EQ(s.Write("q", 0), 0);
    // With 4 bytes in the stream, -1 from the end is position 3.
    EXPECT_EQ(s.Seek(-1, soFromEnd), 3);
    EXPECT_EQ(s.Seek(2, 7), 3); // unknown origin keeps the position
}

TEST(StreamMemory, WriteAfterGapExtendsSize)
{
    TMemoryStream s;
    Put(s, "ab");
    // Position 6 lies past the two bytes written, so one more byte makes the size 7. Bytes 2 to 5
    // were never written, which is why only the first and the last are checked.
    s.SetPosition(6);
    Put(s, "z");
    EXPECT_EQ(s.GetSize(), 7);
    s.SetPosition(0);
    char buffer[7];
    s.ReadBuffer(buffer, 7);
    EXPECT_EQ(buffer[0], 'a');
    EXPECT_EQ(buffer[6], 'z');
}

TEST(StreamMemory, CustomReadBoundsAndClamp)
{
    char block[16] = "0123456789";
    TFixedMemoryStream s(block, 10);
    char buffer[16] = {};
    s.SetPosition(3);
    EXPECT_EQ(s.Read(buffer, -1), 0);
    EXPECT_EQ(s.GetPosition(), 3);
    // The stream was told of 10 bytes although the block has 16, so from position 3 a request for
    // 16 is cut to 10 - 3 = 7.
    EXPECT_EQ(s.Read(buffer, 16), 7);
    EXPECT_EQ(std::string(buffer, 7), "3456789");
    EXPECT_EQ(s.Read(buffer, 1), 0);
    s.SetPosition(20);
    EXPECT_EQ(s.Read(buffer, 1), 0);

    // A block of 4 GiB offers the largest 32-bit count, not its size cut to
    // 32 bits (which would be 0). Only the first bytes are touched.
    TFixedMemoryStream huge(block, int64_t(1) << 32);
    EXPECT_EQ(huge.Read(buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "01234");
}

TEST(StreamBase, SeekNotImplementedNamesTheClass)
{
    TBareStream s;
    try {
        // GetPosition() goes through Seek(), which TBareStream does not override, so the call ends
        // in the base class, and its message names the actual class.
        s.GetPosition();
        FAIL() << "no exception";
    } catch (const EStreamError& e) {
        EXPECT_STREQ(e.what(), "TBareStream.Seek not implemented");
    }
}

TEST(StreamBase, ReadBufferStoresWhatArrivedThenRaises)
{
    TPieceStream s("abcd", 3);
    char buffer[10] = {};
    try {
        // The reads bring 3 bytes, then 1, then 0. The 0 ends the loop, and as 10 bytes were asked
        // for it raises, but the four that arrived are already in the buffer.
        s.ReadBuffer(buffer, 10);
        FAIL() << "no exception";
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
    EXPECT_EQ(std::string(buffer, 4), "abcd");

    TPieceStream empty("xyz", 1);
    // A count of 0 still makes one call of Read(), so an implementation has to cope with a request
    // for no bytes.
    empty.ReadBuffer(buffer, 0);
    EXPECT_EQ(empty.reads, 1);

    TPieceStream pieces("0123456789", 3);
    // Ten bytes in pieces of 3 take four reads: 3 + 3 + 3 + 1. A short read alone is no error as
    // long as something arrives.
    pieces.ReadBuffer(buffer, 10);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_EQ(pieces.reads, 4);
}

TEST(StreamBase, WriteBufferRaisesOnShortWrite)
{
    TPieceStream s("", 1);
    s.writeLimit = 3;
    try {
        // Three of the six bytes are accepted. The exception does not take them back, so the
        // target keeps a partial write.
        s.WriteBuffer("abcdef", 6);
        FAIL() << "no exception";
    } catch (const EWriteError& e) {
        EXPECT_STREQ(e.what(), "Stream write error");
    }
    EXPECT_EQ(s.written, "abc");
}

TEST(StreamCopy, CountZeroCopiesWholeSourceFromItsStart)
{
    // A count of 0 means the whole source, so the source is first put back to its start and the
    // position 7 does not matter. Both kinds of source are tried, because CopyFrom() treats a
    // memory stream differently from other streams.
    TMemoryStream memorySource;
    Put(memorySource, "0123456789");
    memorySource.SetPosition(7);
    TPieceStream otherSource("abcdefghij", 3);
    otherSource.SetPosition(7);

    for (TStream* source : std::initializer_list<TStream*>{&memorySource, &otherSource}) {
        TMemoryStream target;
        EXPECT_EQ(target.CopyFrom(source, 0, 4), 10) << source->ClassName();
        EXPECT_EQ(target.GetSize(), 10);
        EXPECT_EQ(source->GetPosition(), 10);
    }
}

TEST(StreamCopy, ProgressCallsAndCancel)
{
    struct Case
    {
        const char* name;
        int refuseAt;
        int64_t copied;
        std::vector<int64_t> calls;
    };
    // Progress is reported before each chunk with the bytes still to come: 10, 6 and 2 for chunks
    // of 4, and 0 at the end. A refusal stops before its chunk is copied, so refusing the second
    // call leaves 4 bytes in the target, and no closing 0 follows.
    const Case cases[] = {
        {"all", -1, 10, {10, 6, 2, 0}},
        {"refuse second chunk", 1, 4, {10, 6}},
        {"refuse first chunk", 0, 0, {10}},
    };
    for (const Case& c : cases) {
        TPieceStream source("0123456789", 100);
        TProgressStream target;
        target.refuseAt = c.refuseAt;
        EXPECT_EQ(target.CopyFrom(&source, 10, 4), c.copied) << c.name;
        EXPECT_EQ(target.calls, c.calls) << c.name;
        EXPECT_EQ(target.GetSize(), c.copied) << c.name;
    }
}

TEST(StreamCopy, FromMemoryWritesDirectlyAndReportsOnlyTheEnd)
{
    TMemoryStream source;
    Put(source, "0123456789");
    source.SetPosition(4);
    TProgressStream target;
    // Six bytes are left from position 4, so the count of 100 is cut to 6 instead of raising an
    // error. The chunk size of 2 plays no part, and the only progress call is the one with 0.
    EXPECT_EQ(target.CopyFrom(&source, 100, 2), 6); // more than available
    EXPECT_EQ(Contents(target), "456789");
    EXPECT_EQ(target.calls, std::vector<int64_t>{0});
    EXPECT_EQ(source.GetPosition(), 10);

    source.SetPosition(-3);
    // A source position before the start offers no bytes, so nothing is copied and nothing is
    // raised.
    EXPECT_EQ(target.CopyFrom(&source, 5), 0);
}

TEST(StreamCopy, ShortSourceRaises)
{
    TPieceStream source("abc", 100);
    TMemoryStream target;
    // For a source that is not a memory stream the count has to be met in full: 3 bytes where 10
    // were asked for is a read error.
    EXPECT_THROW(target.CopyFrom(&source, 10), EReadError);
}

TEST(StreamCopy, NegativeCountCopiesNothing)
{
    TPieceStream source("abc", 100);
    TMemoryStream target;
    // Only 0 asks for the whole source; a negative count must not be taken for it.
    EXPECT_EQ(target.CopyFrom(&source, -4), 0);
    EXPECT_EQ(target.GetSize(), 0);
}

TEST_F(StreamFileTest, FileStreamReadWriteSeekAndSize)
{
    const UnicodeString name = Name("data.bin");
    {
        // The inner scope closes the stream before the file is looked up by name below.
        TOwned<TUnicodeFileStream> f = OpenFileStream(name, fomCreate);
        ASSERT_TRUE(f);
        f->WriteBuffer("hello world", 11);
        EXPECT_EQ(f->GetSize(), 11);
        EXPECT_EQ(f->GetPosition(), 11);
        f->SetSize(5);
        EXPECT_EQ(f->GetSize(), 5);
        EXPECT_EQ(f->GetPosition(), 5);
        EXPECT_GT(f->GetFileDate(), 40000.0);
        f->SetPosition(1);
        char buffer[8] = {};
        // Behind position 1 only four bytes of "hello" are left. Read() answers with that shorter
        // count, and with 0 at the end, and leaves it to ReadBuffer() to raise.
        EXPECT_EQ(f->Read(buffer, 8), 4);
        EXPECT_EQ(std::string(buffer, 4), "ello");
        EXPECT_EQ(f->Read(buffer, 8), 0);
        EXPECT_EQ(f->Read(buffer, -1), 0);
    }
    int64_t size = 0;
    EXPECT_TRUE(TryGetFileSize(name, size));
    EXPECT_EQ(size, 5);
}

TEST_F(StreamFileTest, FailedTruncationRaises)
{
    const UnicodeString name = Name("ro.bin");
    TMemoryStream m;
    Put(m, "keep");
    m.SaveToFile(name);
    TOwned<TUnicodeFileStream> f = OpenFileStream(name, fomRead);
    ASSERT_TRUE(f);
    // The file is open for reading only, so even the valid size 1 cannot be set; -1 has to end in
    // the same exception.
    for (int64_t size : {int64_t(1), int64_t(-1)}) {
        try {
            f->SetSize(size);
            FAIL() << "no exception for " << size;
        } catch (const EStreamError& e) {
            EXPECT_STREQ(e.what(), "Error setting stream size");
        }
    }
    EXPECT_EQ(f->GetSize(), 4);

    // A handle of -1 stands for no file. Reading and writing then answer 0, and so does
    // GetFileDate() below, without an exception.
    THandleStream closed(-1);
    EXPECT_EQ(closed.Write("x", 1), 0);
    char c;
    EXPECT_EQ(closed.Read(&c, 1), 0);
    TUnicodeFileStream none(-1);
    EXPECT_EQ(none.GetFileDate(), 0);
}

TEST_F(StreamFileTest, SaveToFileWritesOrRaises)
{
    TMemoryStream m;
    Put(m, "payload");
    const UnicodeString name = Name("saved.txt");
    m.SaveToFile(name);
    // Saving again empties the file first.
    m.SetSize(3);
    // The second text is shorter on purpose. "pay" written over the old file without emptying it
    // would leave "payload" in place and hide the mistake.
    m.SaveToFile(name);
    RawByteString text;
    TOwned<TUnicodeFileStream> f = OpenFileStream(name, fomRead);
    ReadStreamToRawString(text, f.get());
    EXPECT_EQ(text, "pay");

    const UnicodeString bad = Name("missing/saved.txt");
    try {
        m.SaveToFile(bad);
        FAIL() << "no exception";
    } catch (const EStreamError&) {
        // Handlers are tried in order, so the one for EStreamError has to stand before the general
        // one, which would otherwise accept the wrong class.
        FAIL() << "wrong class";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Unable to create file " + StrToUtf8(bad));
    }
}

TEST(StreamReadAll, ReadsWholeStreamFromStart)
{
    RawByteString s = "old";
    // A null stream empties the string; the old text must not remain as if it had been read.
    ReadStreamToRawString(s, nullptr);
    EXPECT_EQ(s, "");

    TMemoryStream m;
    Put(m, "abcdef");
    ReadStreamToRawString(s, &m);
    EXPECT_EQ(s, "abcdef");

    TPieceStream pieces(std::string(1000, 'p') + "end", 7);
    pieces.SetPosition(500);
    // The stream stands at 500 and gives at most 7 bytes at a time, and still all 1003 bytes have
    // to arrive, so the routine goes back to the start and keeps reading.
    ReadStreamToRawString(s, &pieces);
    EXPECT_EQ(s, std::string(1000, 'p') + "end");
}

TEST(StreamReadAll, ReadsRestFromCurrentPosition)
{
    EXPECT_EQ(ReadStreamRest(nullptr), "");

    TMemoryStream m;
    Put(m, "abcdef");
    m.SetPosition(2);
    EXPECT_EQ(ReadStreamRest(&m), "cdef");
    EXPECT_EQ(m.GetPosition(), 6);
    EXPECT_EQ(ReadStreamRest(&m), "") << "nothing left at the end";

    // A stream that answers fewer bytes than asked is still read to its end.
    TPieceStream pieces(std::string(1000, 'p') + "end", 7);
    pieces.SetPosition(990);
    // From 990 there are ten "p" and the three letters of "end" left. These 13 bytes need more
    // than one read of 7.
    EXPECT_EQ(ReadStreamRest(&pieces), std::string(10, 'p') + "end");
}

TEST(StreamReadAll, ReadsPipeDeliveredInPieces)
{
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    std::string expected;
    for (int i = 0; i < 30000; ++i)
        expected += std::to_string(i % 10);
    expected += expected; // 60,000 bytes plus more below: beyond one read piece
    expected += std::string(5000, 'z');
    // The writer needs a thread of its own: a pipe holds only a limited amount, and write() waits
    // when it is full until the other side reads.
    std::thread writer([&] {
        for (size_t done = 0; done < expected.size();) {
            const size_t n = std::min<size_t>(777, expected.size() - done);
            const ssize_t w = ::write(fds[1], expected.data() + done, n);
            if (w <= 0)
                break;
            // write() may take fewer than n bytes, so the loop moves on by what was really
            // accepted. The write end is closed after the loop, which is how the reader learns
            // that no more will come; left open, the reading would wait for ever.
            done += static_cast<size_t>(w);
        }
        ::close(fds[1]);
    });
    THandleStream pipe(fds[0]);
    RawByteString s;
    // A pipe has no position and no size to ask for, so the routine has to read on until a read
    // returns 0.
    ReadStreamToRawString(s, &pipe);
    // The thread must be joined before its object is destroyed, because the destructor of a thread
    // that is still joinable ends the program.
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(s.size(), expected.size());
    EXPECT_EQ(s, expected);
}
