/*
 * Tests the zlib and gzip compression streams by writing into a recording target and unpacking the
 * result with zlib itself. The target notes the size of each write it accepts, so buffering and
 * progress events can be compared with what arrived, and its byte limit provokes write errors.
 * Compressed data waits in the stream until a buffer is full, a flush comes or the stream is
 * freed, so most tests free the stream before they read the target. Free lets an error of that
 * last write reach the caller, while reset passes it to the swallowed-exception handler.
 */
#include "base/io/CompressionStreams.h"

#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// A target that keeps what it gets and the size of every Write; after
// `limit` bytes in all it accepts nothing more.
class TRecordingStream : public TStream
{
    QS_CLASS(TRecordingStream, TStream)

    explicit TRecordingStream(size_t limit = SIZE_MAX) : limit_(limit) {}

    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* buffer, int32_t count) override
    {
        // The subtraction cannot wrap, as data never grows past limit_. With a limit of 12 and 10
        // bytes held, a write of 5 takes 2 and returns 2. A negative count is not handled.
        const size_t n = std::min(static_cast<size_t>(count), limit_ - data.size());
        data.append(static_cast<const char*>(buffer), n);
        // A refused write leaves no entry, so the size of writes counts just the calls that moved
        // bytes.
        if (n > 0)
            writes.push_back(static_cast<int32_t>(n));
        return static_cast<int32_t>(n);
    }

    std::string data;
    std::vector<int32_t> writes;

private:
    size_t limit_;
};

// Counts progress events and remembers their sender.
struct TProgressCounter
{
    void OnProgress(TObject* sender)
    {
        ++count;
        lastSender = sender;
    }
    int count = 0;
    // Kept for comparing addresses only; the sender may already be freed when a test looks at it.
    TObject* lastSender = nullptr;
};

std::string RandomBytes(size_t size, unsigned seed)
{
    // The standard fixes the sequence of mt19937, so a seed gives the same bytes everywhere.
    // Deflate can hardly shrink them, which makes the output about as long as the input.
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

// Inflates with zlib: windowBits 15 + 16 for gzip, 15 for zlib, -15 raw.
// `consumed` gets the compressed bytes used up to the stream end.
std::string Inflate(const std::string& packed, int windowBits, size_t* consumed = nullptr)
{
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, windowBits), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    std::string out;
    char chunk[65536];
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        // avail_out is the part of the chunk left unused, so the difference is what this round
        // produced.
        out.append(chunk, sizeof chunk - z.avail_out);
    } while (rc == Z_OK);
    // The loop also ends on errors. Input that is cut short leaves inflate without progress and
    // ends in Z_BUF_ERROR, which fails here.
    EXPECT_EQ(rc, Z_STREAM_END);
    // What is left in avail_in lies behind the stream end, so callers can tell whether more data
    // follows.
    if (consumed)
        *consumed = packed.size() - z.avail_in;
    inflateEnd(&z);
    return out;
}

uint32_t LittleEndian32(const std::string& s, size_t at)
{
    uint32_t v = 0;
    // Goes from the highest byte down: 03 00 00 00 gives 3. The uint8_t cast keeps bytes from 0x80
    // up from being sign-extended, and at + 3 must lie inside the string.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    return v;
}

class CompressionStreamsFiles : public qs_test::TTempFolderTest
{
protected:
    CompressionStreamsFiles() : TTempFolderTest("qs-compress") {}

    // True when the system gzip accepts the member.
    bool GzipAccepts(const std::string& member)
    {
        WriteRaw("member.gz", member);
        // -t checks the member without unpacking it to disk. If no gzip program is found the shell
        // reports an error, which also gives false.
        const std::string command = "gzip -t '" + Raw("member.gz") + "' 2>/dev/null";
        return std::system(command.c_str()) == 0;
    }
};

} // namespace

TEST(CompressionStreams, GzipHeaderAndTrailerOfAbc)
{
    TOwned<TRecordingStream> target = New<TRecordingStream>();
    // Taken before the stream exists and again after it is freed, so the header's time must lie
    // between the two whenever the stream reads the clock.
    const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
    TOwned<TGZIPCompressionStream> gz = New<TGZIPCompressionStream>(target.get(), 9);
    ASSERT_EQ(gz->Write("abc", 3), 3);
    // The trailer is written at the free, so the target is incomplete before it.
    Free(gz);
    const uint32_t after = static_cast<uint32_t>(std::time(nullptr));

    const std::string& out = target->data;
    // 12 header bytes and 8 trailer bytes make 20; more than that ensures some deflate data, and
    // that the subtraction below cannot wrap.
    ASSERT_GT(out.size(), 20u);
    // The gzip magic 1F 8B, method 8 for deflate, and flag 02, which announces a CRC of the
    // header.
    EXPECT_EQ(out.substr(0, 4), std::string("\x1F\x8B\x08\x02", 4));
    const uint32_t mtime = LittleEndian32(out, 4);
    EXPECT_GE(mtime, before);
    EXPECT_LE(mtime, after);
    // 02 marks the strongest compression and FF an unknown operating system.
    EXPECT_EQ(out.substr(8, 2), std::string("\x02\xFF", 2));
    // The header check covers the ten bytes before it and stores the low 16 bits of their CRC-32,
    // low byte first.
    const uLong headerCrc = crc32(0, reinterpret_cast<const Bytef*>(out.data()), 10);
    EXPECT_EQ(static_cast<uint8_t>(out[10]), headerCrc & 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(out[11]), (headerCrc >> 8) & 0xFF);
    // The CRC-32 of "abc", 0x352441C2, and the length 3, both low byte first. The explicit 8 is
    // needed because the literal contains zero bytes.
    EXPECT_EQ(out.substr(out.size() - 8), std::string("\xC2\x41\x24\x35\x03\x00\x00\x00", 8));

    // Between header and trailer: exactly one raw deflate stream of "abc".
    const std::string raw = out.substr(12, out.size() - 20);
    size_t consumed = 0;
    EXPECT_EQ(Inflate(raw, -15, &consumed), "abc");
    // Equal sizes mean that no stray bytes lie between the end of the deflate data and the
    // trailer.
    EXPECT_EQ(consumed, raw.size());
    // And any gzip reader takes the whole member, header CRC included.
    EXPECT_EQ(Inflate(out, 15 + 16), "abc");
}

TEST_F(CompressionStreamsFiles, GzipMembersPassGzipAndInflate)
{
    struct Case
    {
        const char* label;
        std::string input;
        int level;
        int32_t piece; // write size
    };
    const std::vector<Case> cases = {
        {"unused stream", "", 9, 1},
        {"abc", "abc", 9, 3},
        {"level 1 text", std::string(200000, 'x') + "tail", 1, 777},
        {"random over several buffers", RandomBytes(600000, 7), 6, 65536},
        {"level 0 stored", RandomBytes(150000, 8), 0, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TOwned<TRecordingStream> target = New<TRecordingStream>();
        TProgressCounter progress;
        TOwned<TGZIPCompressionStream> gz = New<TGZIPCompressionStream>(target.get(), c.level);
        gz->OnProgress = TNotifyEvent(&progress, &TProgressCounter::OnProgress);
        // Does not run for the empty input, so that case shows that a stream without a single
        // Write still gives a valid, empty member.
        for (size_t at = 0; at < c.input.size(); at += static_cast<size_t>(c.piece)) {
            const int32_t n = static_cast<int32_t>(std::min<size_t>(c.piece, c.input.size() - at));
            ASSERT_EQ(gz->Write(c.input.data() + at, n), n);
        }
        // Free sets gz to null, so the address is saved first for the comparison of the sender.
        TCompressionStream* sender = gz.get();
        Free(gz);

        const std::string& out = target->data;
        // The header's hint follows the level: 2 for level 9, 4 for level 1 and 0 for the others.
        EXPECT_EQ(static_cast<uint8_t>(out[8]), c.level == 9 ? 2 : c.level == 1 ? 4 : 0);
        EXPECT_EQ(LittleEndian32(out, out.size() - 4), static_cast<uint32_t>(c.input.size()));
        EXPECT_EQ(Inflate(out, 15 + 16), c.input);
        EXPECT_TRUE(GzipAccepts(out));
        // One event per output buffer of the deflater; the header and the
        // trailer are written without one.
        EXPECT_GE(progress.count, 1);
        // The header and the trailer each arrive as one write, so three recorded writes mean one
        // event.
        EXPECT_EQ(progress.count, static_cast<int>(target->writes.size()) - 2);
        EXPECT_EQ(progress.lastSender, sender);
    }
}

TEST(CompressionStreams, ZlibWritesWholeBuffersUntilTheFlush)
{
    const std::string input = RandomBytes(300000, 1);
    TOwned<TRecordingStream> target = New<TRecordingStream>();
    TOwned<TZLibCompressStream> z = New<TZLibCompressStream>(target.get(), 6);
    TProgressCounter progress;
    z->OnProgress = TNotifyEvent(&progress, &TProgressCounter::OnProgress);
    // Write reports the uncompressed count it took. The 300000 bytes fill the 131072-byte buffer
    // twice, and roughly 37900 stay inside.
    ASSERT_EQ(z->Write(input.data(), static_cast<int32_t>(input.size())), 300000);

    // Random data does not shrink: both full buffers are out, the rest waits.
    EXPECT_EQ(target->writes, (std::vector<int32_t>{131072, 131072}));
    EXPECT_EQ(progress.count, 2);

    const int64_t flushed = z->Flush();
    // Flush returns the compressed bytes it wrote itself, without the two buffers sent before.
    EXPECT_EQ(flushed, static_cast<int64_t>(target->data.size()) - 2 * 131072);
    EXPECT_GT(flushed, 0);
    EXPECT_EQ(progress.count, static_cast<int>(target->writes.size()));
    EXPECT_EQ(z->Flush(), 0); // a second flush adds nothing
    const size_t size = target->data.size();
    Free(z);
    // Flush has already finished the zlib stream, so the free must not add a second ending.
    EXPECT_EQ(target->data.size(), size);
    EXPECT_EQ(Inflate(target->data, 15), input);
}

TEST(CompressionStreams, ZlibSeekAnswersTheCountWritten)
{
    TOwned<TRecordingStream> target = New<TRecordingStream>();
    TOwned<TZLibCompressStream> z = New<TZLibCompressStream>(target.get(), 6);
    // Seeking is accepted only where it would not move: position 0 equals the count while nothing
    // is written. After ten bytes the same call raises.
    EXPECT_EQ(z->Seek(0, soFromBeginning), 0);
    EXPECT_EQ(z->Seek(0, soFromCurrent), 0);
    z->Write("0123456789", 10);
    // The answer counts uncompressed bytes; the target may not have received anything yet.
    EXPECT_EQ(z->Seek(0, soFromCurrent), 10);
    EXPECT_EQ(z->GetPosition(), 10);
    EXPECT_THROW(z->Seek(0, soFromBeginning), EStreamError);
    EXPECT_THROW(z->Seek(0, soFromEnd), EStreamError);
    EXPECT_THROW(z->Seek(3, soFromCurrent), EStreamError);
    char c;
    EXPECT_THROW(z->Read(&c, 1), EStreamError);
}

TEST(CompressionStreams, ZlibResetStartsANewStream)
{
    TOwned<TRecordingStream> target = New<TRecordingStream>();
    TOwned<TZLibCompressStream> z = New<TZLibCompressStream>(target.get(), 6);
    z->Write("first", 5);
    // Has to finish the first stream into the target before starting over, otherwise "first" would
    // be lost or left without an end.
    z->Reset();
    EXPECT_EQ(z->Seek(0, soFromCurrent), 0);
    z->Write("second", 6);
    Free(z);

    size_t consumed = 0;
    EXPECT_EQ(Inflate(target->data, 15, &consumed), "first");
    // The second stream begins right where the first ended, with a header of its own.
    EXPECT_EQ(Inflate(target->data.substr(consumed), 15), "second");
}

TEST(CompressionStreams, UnsupportedOperationsOfTheBaseClass)
{
    TOwned<TRecordingStream> target = New<TRecordingStream>();
    TOwned<TCompressionStream> s = New<TCompressionStream>(target.get());
    EXPECT_EQ(s->BufferSize(), 131072u);
    char c = 0;
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { s->Read(&c, 1); }, "read is not an supported operation."},
        {[&] { s->Write(&c, 1); }, "write is not an supported operation."},
        {[&] { s->Seek(0, soFromCurrent); }, "seek is not an supported operation."},
        {[&] { s->Reset(); }, "reset is not an supported operation."},
    };
    for (const auto& [call, message] : cases) {
        try {
            call();
            ADD_FAILURE() << "no exception for " << message;
        } catch (const EStreamError& e) {
            // The whole text is compared, so its wording is part of what callers may rely on.
            EXPECT_EQ(e.Message(), message);
        }
    }
    EXPECT_TRUE(target->data.empty());
}

TEST(CompressionStreams, ZlibErrorTexts)
{
    const std::vector<std::pair<int, std::string>> cases = {
        {Z_ERRNO, "zlib returned: ERRNO"},
        {Z_STREAM_ERROR, "zlib returned: Stream error"},
        {Z_DATA_ERROR, "zlib returned: data error"},
        {Z_MEM_ERROR, "zlib returned: memory error"},
        {Z_BUF_ERROR, "zlib returned: buffer error"},
        {Z_VERSION_ERROR, "zlib returned: version error"},
        {-7, "zLib returned: unknown error (-7)"},
        {-1000, "zLib returned: unknown error (-1000)"},
    };
    for (const auto& [code, message] : cases) {
        try {
            CheckZLibResult(code);
            ADD_FAILURE() << "no exception for " << code;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), message);
        }
    }
    // Codes from 0 up are results, not errors, and come back unchanged so that callers can go on
    // testing them.
    EXPECT_EQ(CheckZLibResult(Z_OK), Z_OK);
    EXPECT_EQ(CheckZLibResult(Z_STREAM_END), Z_STREAM_END);
    EXPECT_EQ(CheckZLibResult(Z_NEED_DICT), Z_NEED_DICT);

    // A level zlib refuses comes back as the stream error at the first write.
    TOwned<TRecordingStream> target = New<TRecordingStream>();
    // zlib knows levels up to 9. The constructor does not raise for 10, as zlib is not asked
    // before the first write.
    TOwned<TZLibCompressStream> z = New<TZLibCompressStream>(target.get(), 10);
    EXPECT_THROW(z->Write("x", 1), Exception);
}

TEST(CompressionStreams, RefusingTargetRaisesWriteError)
{
    const std::string input = RandomBytes(200000, 3);
    {
        // A full buffer cannot be written.
        TOwned<TRecordingStream> target = New<TRecordingStream>(1000);
        TOwned<TZLibCompressStream> z = New<TZLibCompressStream>(target.get(), 6);
        // The target takes 1000 bytes of the first 131072-byte buffer; a write taken in part
        // counts as failed.
        EXPECT_THROW(z->Write(input.data(), static_cast<int32_t>(input.size())), EWriteError);
        z.reset(); // the failure is reported, not fatal
    }
    {
        // The gzip header is refused at once.
        TOwned<TRecordingStream> target = New<TRecordingStream>(5);
        TOwned<TGZIPCompressionStream> gz = New<TGZIPCompressionStream>(target.get(), 9);
        EXPECT_THROW(gz->Write("abc", 3), EWriteError);
        // Five of the twelve header bytes were accepted before the error; they stay in the target.
        EXPECT_EQ(target->data.size(), 5u);
        gz.reset();
    }
}

namespace {

int g_swallowed = 0;
std::string g_swallowedWhat;

// The handler is a plain function pointer without room for state, so the results go into globals,
// and it must not let an exception out.
void CountSwallowed(const char*, std::exception_ptr e) noexcept
{
    ++g_swallowed;
    g_swallowedWhat = ExceptionClassName(e);
}

} // namespace

TEST(CompressionStreams, FreeingFlushesAndReportsAFailingTarget)
{
    // The header goes out, the compressed rest only at the free: the target
    // takes 12 bytes and then refuses.
    {
        TOwned<TRecordingStream> target = New<TRecordingStream>(12);
        TOwned<TGZIPCompressionStream> gz = New<TGZIPCompressionStream>(target.get(), 9);
        // Succeeds because the 12-byte header just fits and the three bytes of data wait in the
        // stream.
        ASSERT_EQ(gz->Write("abc", 3), 3);
        EXPECT_EQ(target->data.size(), 12u);
        EXPECT_THROW(Free(gz), EWriteError);
        // The pointer is cleared although Free raised, so the stream cannot be freed twice.
        EXPECT_EQ(gz, nullptr);
    }
    {
        TOwned<TRecordingStream> target = New<TRecordingStream>(0);
        TOwned<TZLibCompressStream> z = New<TZLibCompressStream>(target.get(), 9);
        // Does not raise even with a limit of 0: the zlib stream sends nothing ahead, so the
        // refusal shows at the free.
        z->Write("abc", 3);
        EXPECT_THROW(Free(z), EWriteError);
    }

    g_swallowed = 0;
    SetSwallowedExceptionHandler(&CountSwallowed);
    {
        TOwned<TRecordingStream> target = New<TRecordingStream>(12);
        TOwned<TGZIPCompressionStream> gz = New<TGZIPCompressionStream>(target.get(), 9);
        gz->Write("abc", 3);
        // Destroying through the owner does not raise; the same write error has to arrive at the
        // handler instead.
        gz.reset();
    }
    // Removed before the checks, so that later tests do not report into these globals.
    SetSwallowedExceptionHandler(nullptr);
    EXPECT_EQ(g_swallowed, 1);
    EXPECT_EQ(g_swallowedWhat, "EWriteError");
}
