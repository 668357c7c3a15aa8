/*
 * Checks tar writing at three levels: the 512-byte header built from a TTarParam, the routines
 * that write a single entry, and TTarCreator, which strings entries together and closes the
 * archive. The tests write into a memory stream, take its bytes as one string and compare fields
 * at fixed offsets; some also hand the archive to the system's tar and gzip. Two special streams
 * create awkward conditions, one changing a file in the middle of an add and one claiming a size
 * it has no data for. A creator has to be freed before the finished archive is read, because
 * freeing it writes the closing zero blocks.
 */
#include "base/formats/TarArchive.h"

#include "base/debug/BaseDebug.h"
#include "base/io/CompressionStreams.h"
#include "base/text/Utf.h"
#include "base/time/DateTimeUtil.h"
#include "base/time/DateUtil.h"

#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// An offset beyond the archive makes substr throw, while a length that runs past the end gives a
// shorter string, so a cut archive shows as a mismatch.
std::string Field(const std::string& archive, size_t offset, size_t length)
{
    return archive.substr(offset, length);
}

// The value of an octal header field: blanks first, digits, then a blank or
// a zero byte.
uint64_t ParseOctal(const std::string& field)
{
    // from_chars accepts no leading blanks, so they are skipped by hand. The field must hold
    // something other than blanks, because the position found is used as it is.
    size_t i = field.find_first_not_of(' ');
    uint64_t value = 0;
    const auto r = std::from_chars(field.data() + i, field.data() + field.size(), value, 8);
    EXPECT_TRUE(r.ec == std::errc());
    // When digits fill the whole field, r.ptr stands at the end of the string, where std::string
    // keeps a zero byte, so the read is valid and the check passes.
    EXPECT_TRUE(*r.ptr == ' ' || *r.ptr == '\0');
    return value;
}

// The checksum a reader computes: the header with its checksum as blanks.
uint64_t HeaderSum(std::string header)
{
    // The sum counts its own eight bytes as blanks, since their final value is not known while it
    // is added up. The header is taken by value, so the caller's copy keeps its checksum.
    header.replace(148, 8, 8, ' ');
    uint64_t sum = 0;
    // Bytes are added as unsigned values: 0x80 counts as 128. As a signed char it would count as
    // -128, and the sums of headers with non-ASCII names would not agree.
    for (unsigned char c : header.substr(0, 512))
        sum += c;
    return sum;
}

std::string Contents(TMemoryStream* stream)
{
    return std::string(static_cast<const char*>(stream->Memory()), static_cast<size_t>(stream->GetSize()));
}

// Nothing rewinds the stream after the write. Tests that expect the whole data in the archive
// therefore also need the adding code to start at the stream's beginning by itself.
TOwned<TMemoryStream> StreamOf(const std::string& bytes)
{
    TOwned<TMemoryStream> s = New<TMemoryStream>();
    if (!bytes.empty())
        s->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    return s;
}

// A memory stream that runs a hook before its first write.
class THookedStream : public TMemoryStream
{
    QS_CLASS(THookedStream, TMemoryStream)

    explicit THookedStream(std::function<void()> hook) : hook_(std::move(hook)) {}

    int32_t Write(const void* buffer, int32_t count) override
    {
        if (hook_) {
            // The hook is moved out and the member cleared before the call, so a write made by the
            // hook itself, or any later write, goes straight to the memory stream. The clearing is
            // needed because a moved-from std::function has no specified content.
            auto hook = std::move(hook_);
            hook_ = nullptr;
            hook();
        }
        return TMemoryStream::Write(buffer, count);
    }

private:
    std::function<void()> hook_;
};

// A stream that claims a size and holds no data.
class TClaimedSizeStream : public TStream
{
    QS_CLASS(TClaimedSizeStream, TStream)

    explicit TClaimedSizeStream(int64_t size) : size_(size) {}
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void*, int32_t) override { return 0; }
    // A seek from the end reports the claimed size, so code that measures a stream this way sees
    // it without 8 GiB of data having to exist.
    int64_t Seek(int64_t, int origin) override { return origin == soFromEnd ? size_ : 0; }

private:
    int64_t size_;
};

class TarArchive : public qs_test::TTempFolderTest
{
protected:
    TarArchive() : TTempFolderTest("qs-tar") {}

    fs::path Dir() const { return dir_; }

    fs::path WriteFile(const std::string& name, const std::string& bytes)
    {
        WriteRaw(name, bytes);
        return Dir() / name;
    }

    std::string ReadFile(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Runs a shell command; its standard output, or "FAILED" on a non-zero
    // exit.
    std::string Run(const std::string& command)
    {
        const fs::path out = Dir() / "command.out";
        // Error output goes into the same file, so a test that expects an empty text also demands
        // that the command printed no warning. The file is overwritten by each run.
        const std::string full = command + " >'" + out.string() + "' 2>&1";
        const int rc = std::system(full.c_str());
        const std::string text = ReadFile(out);
        return rc == 0 ? text : "FAILED: " + text;
    }

    static UnicodeString Name(const fs::path& p) { return U(p.string()); }
};

} // namespace

TEST(TarHeader, FieldLayout)
{
    TTarParam param;
    param.Init("a.txt", 3, 1700000000);
    const std::string h = TarBuildHeader(param);
    ASSERT_EQ(h.size(), 512u);
    EXPECT_EQ(Field(h, 0, 100), std::string("a.txt") + std::string(95, '\0'));
    // The 8-byte number fields have six digit places filled from the left with blanks, then a
    // blank and a zero byte. The explicit length keeps that zero byte inside the expected string.
    EXPECT_EQ(Field(h, 100, 8), std::string("   777 \0", 8));
    EXPECT_EQ(Field(h, 108, 8), std::string("     0 \0", 8));
    EXPECT_EQ(Field(h, 116, 8), std::string("     0 \0", 8));
    // The 12-byte fields have eleven digit places and close with a blank alone, so no zero byte is
    // expected here.
    EXPECT_EQ(Field(h, 124, 12), "          3 ");
    EXPECT_EQ(Field(h, 136, 12), "14524770400 "); // 1700000000 in octal
    EXPECT_EQ(h[156], '0');
    // Nothing is set from the link name at 157 up to 512, so offset 257, where the ustar format
    // has its magic, stays zero as well.
    EXPECT_EQ(Field(h, 157, 355), std::string(355, '\0'));
    // Checksum: six digit places, a blank, a zero byte; a reader agrees.
    const std::string sum = Field(h, 148, 8);
    EXPECT_EQ(sum[6], ' ');
    EXPECT_EQ(sum[7], '\0');
    EXPECT_EQ(ParseOctal(sum), HeaderSum(h));
}

TEST(TarHeader, NumbersNamesAndFlags)
{
    struct Case
    {
        const char* label;
        std::function<void(TTarParam&)> change;
        size_t offset;
        // Its length also decides how many header bytes are compared, so a case can span two
        // fields or include the zero byte after a text.
        std::string expected;
    };
    const std::string longName(120, 'n');
    // Eleven octal digits hold at most 8 GiB - 1, or 77777777777. Two more is 8^11 + 1, whose low
    // eleven digits leave 1; -1 has all its bits set and shows as sevens. A name keeps at most 99
    // bytes before a zero byte: 98 letters and a two-byte character need 100, so the whole
    // character goes and two zero bytes follow. After 97 letters the same character ends at byte
    // 99 and stays.
    const std::vector<Case> cases = {
        {"size 0", [](TTarParam& p) { p.Size = 0; }, 124, "          0 "},
        {"largest size", [](TTarParam& p) { p.Size = kTarMaxEntrySize; }, 124, "77777777777 "},
        {"size loses high digits", [](TTarParam& p) { p.Size = kTarMaxEntrySize + 2; }, 124, "          1 "},
        {"time before 1970", [](TTarParam& p) { p.ModificationTime = -1; }, 136, "77777777777 "},
        {"120-byte name", [&](TTarParam& p) { p.Name = longName; }, 0, std::string(99, 'n') + '\0'},
        // Longer names are cut at a character boundary, never inside one.
        {"two-byte character across the cut",
         [](TTarParam& p) { p.Name = std::string(98, 'n') + "\xC3\xA9x"; }, 0,
         std::string(98, 'n') + std::string(2, '\0')},
        {"four-byte character across the cut",
         [](TTarParam& p) { p.Name = std::string(97, 'n') + "\xF0\x9F\x98\x80"; }, 0,
         std::string(97, 'n') + std::string(3, '\0')},
        {"character ending at the cut", [](TTarParam& p) { p.Name = std::string(97, 'n') + "\xC3\xA9xyz"; },
         0, std::string(97, 'n') + "\xC3\xA9" + '\0'},
        {"malformed bytes are cut as they are", [](TTarParam& p) { p.Name = std::string(120, '\x80'); }, 0,
         std::string(99, '\x80') + '\0'},
        {"link name cut at a character boundary",
         [](TTarParam& p) { p.LinkName = std::string(96, 'l') + "\xE2\x82\xAC\xE2\x82\xAC"; }, 157,
         std::string(96, 'l') + "\xE2\x82\xAC" + '\0'},
        {"special and some permission bits",
         [](TTarParam& p) {
             // Set-uid is 4000 and sticky 1000 in octal; with owner read and write (600), group
             // read (40) and others execute (1) the digits are 5641.
             p.SpecialBits = tsmSetUid | tsmSticky;
             p.Permissions = tpmOwnerRead | tpmOwnerWrite | tpmGroupRead | tpmOthersExecute;
         },
         100, std::string("  5641 \0", 8)},
        {"uid and gid",
         [](TTarParam& p) {
             // 1000 is 1750 in octal and 8 is 10. The sixteen expected bytes cover the uid field
             // at 108 and the gid field at 116 together.
             p.Uid = 1000;
             p.Gid = 8;
         },
         108, std::string("  1750 \0    10 \0", 16)},
        {"type and link name",
         [](TTarParam& p) {
             // The number becomes the digit '2' at offset 156, and the link name follows directly
             // at 157.
             p.Type = 2;
             p.LinkName = "target";
         },
         156, std::string("2target\0", 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TTarParam param;
        param.Init("f", 3, 0);
        c.change(param);
        const std::string h = TarBuildHeader(param);
        EXPECT_EQ(Field(h, c.offset, c.expected.size()), c.expected);
        // The checksum is compared again for every case, because it has to follow each changed
        // byte, including the 0x80 bytes of the malformed name.
        EXPECT_EQ(ParseOctal(Field(h, 148, 8)), HeaderSum(h));
    }
}

TEST(TarRoutines, EntrySizesAndPadding)
{
    struct Case
    {
        size_t size;
        // Header plus data rounded up to whole 512-byte blocks: 513 bytes take two blocks, so 512
        // + 1024 = 1536, while an empty entry is the header alone.
        size_t total;
    };
    for (const Case c : {Case{0, 512}, Case{3, 1024}, Case{511, 1024}, Case{512, 1024}, Case{513, 1536},
                         Case{70000, 512 + 70144}}) {
        SCOPED_TRACE(c.size);
        std::string data(c.size, '\0');
        // The pattern repeats every 26 bytes, which does not divide 512, so neighbouring blocks
        // differ and a swapped or repeated one shows.
        for (size_t i = 0; i < c.size; ++i)
            data[i] = static_cast<char>('a' + i % 26);
        TOwned<TMemoryStream> source = StreamOf(data);
        TOwned<TMemoryStream> target = New<TMemoryStream>();
        TarAddStream(target.get(), source.get(), "a.txt", 0);
        const std::string out = Contents(target.get());
        ASSERT_EQ(out.size(), c.total);
        EXPECT_EQ(ParseOctal(Field(out, 124, 12)), c.size);
        EXPECT_EQ(out.substr(512, c.size), data);
        EXPECT_EQ(out.substr(512 + c.size), std::string(c.total - 512 - c.size, '\0'));
    }
}

TEST(TarRoutines, OversizedStreamRaisesBeforeWriting)
{
    // One byte over the limit is exactly 8 GiB, the first size that needs a twelfth octal digit.
    TOwned<TClaimedSizeStream> source = New<TClaimedSizeStream>(kTarMaxEntrySize + 1);
    TOwned<TMemoryStream> target = New<TMemoryStream>();
    EXPECT_THROW(TarAddStream(target.get(), source.get(), "big", 0), EWriteError);
    // Not even the header may be written: without its data it would put every later entry in the
    // wrong place.
    EXPECT_EQ(target->GetSize(), 0);
}

TEST(TarCreator, NamesTextsAndTimes)
{
    TOwned<TMemoryStream> target = New<TMemoryStream>();
    TOwned<TTarCreator> tar = New<TTarCreator>(target.get());
    TOwned<TMemoryStream> source = StreamOf("xyz");
    // UnixToLocal gives a local date-time, and the header must hold 1700000000 again whatever the
    // time zone of the machine. The backslashes of the name become slashes.
    tar->AddStream(source.get(), u"dir\\sub\\f.txt", UnixToLocal(1700000000));
    tar->AddText("", u"empty.txt", UnixToLocal(0));
    TOwned<TUnicodeStringList> list = New<TUnicodeStringList>();
    list->Add(u"one");
    list->Add(u"два");
    tar->AddStrings(*list, u"list.txt", UnixToLocal(0));
    Free(tar);

    const std::string out = Contents(target.get());
    // Each entry is a header and one padded data block, at 0, 1024 and 2048; the two closing zero
    // blocks start at 3072.
    ASSERT_EQ(out.size(), 3 * 1024 + 1024u);
    EXPECT_EQ(Field(out, 0, 14), std::string("dir/sub/f.txt\0", 14));
    // The local date-time becomes true Unix seconds.
    EXPECT_EQ(ParseOctal(Field(out, 136, 12)), 1700000000u);
    EXPECT_EQ(Field(out, 1024 + 124, 12), "          3 ");
    EXPECT_EQ(Field(out, 1024 + 136, 12), "          0 ");
    // Even the empty text gets a UTF-8 byte-order mark, hence the size of 3 above.
    EXPECT_EQ(Field(out, 1536, 4), std::string("\xEF\xBB\xBF\0", 4));
    // Lines are joined by CR LF, with none after the last: 3 bytes of mark, 3 for the first word,
    // 2 for the break and 6 for the Cyrillic word give 14.
    const std::string listText = "\xEF\xBB\xBFone\r\n" + StrToUtf8(u"два");
    EXPECT_EQ(ParseOctal(Field(out, 2048 + 124, 12)), listText.size());
    EXPECT_EQ(out.substr(2560, listText.size()), listText);
    EXPECT_EQ(out.substr(3072), std::string(1024, '\0'));
}

// Finish writes two zero blocks and leaves Finished false, so Free writes its own two as well:
// 2048 bytes with the call and 1024 without it.
TEST(TarCreator, EndBlocksFromFinishAndFree)
{
    for (const bool finishFirst : {false, true}) {
        SCOPED_TRACE(finishFirst);
        TOwned<TMemoryStream> target = New<TMemoryStream>();
        TOwned<TTarCreator> tar = New<TTarCreator>(target.get());
        if (finishFirst) {
            tar->Finish();
            EXPECT_FALSE(tar->Finished());
        }
        Free(tar);
        EXPECT_EQ(Contents(target.get()), std::string(finishFirst ? 2048 : 1024, '\0'));
    }
}

TEST_F(TarArchive, AddFileNamesTimesAndSkips)
{
    const fs::path file = WriteFile("own name.log", "log line\n");
    struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    fs::create_directory(Dir() / "folder");

    TOwned<TMemoryStream> target = New<TMemoryStream>();
    TOwned<TTarCreator> tar = New<TTarCreator>(target.get());
    tar->AddFile(Name(file), u"logs\\a.log");
    tar->AddFile(Name(Dir() / "missing.log"), u"missing.log");
    tar->AddFile(Name(Dir() / "folder"), u"folder");
    // One header and one padded block: the missing file and the folder have added nothing and
    // raised nothing.
    ASSERT_EQ(target->GetSize(), 1024);
    // An empty archive name stands for the file's own name without its folder.
    tar->AddFile(Name(file), u"");
    Free(tar);

    const std::string out = Contents(target.get());
    ASSERT_EQ(out.size(), 3072u);
    EXPECT_EQ(Field(out, 0, 11), std::string("logs/a.log\0", 11));
    EXPECT_EQ(ParseOctal(Field(out, 136, 12)), 1600000000u);
    EXPECT_EQ(out.substr(512, 9), "log line\n");
    EXPECT_EQ(Field(out, 1024, 13), std::string("own name.log\0", 13));
}

TEST_F(TarArchive, GnuTarListsAndExtractsPlainAndGzip)
{
    const std::string big(70000, 'b');
    const fs::path file = WriteFile("data.bin", big);
    for (const bool gzip : {false, true}) {
        SCOPED_TRACE(gzip);
        TOwned<TMemoryStream> archive = New<TMemoryStream>();
        {
            TOwned<TGZIPCompressionStream> gz;
            TStream* target = archive.get();
            if (gzip) {
                gz = New<TGZIPCompressionStream>(archive.get(), 9);
                target = gz.get();
            }
            TOwned<TTarCreator> tar = New<TTarCreator>(target);
            tar->AddText("hello", u"report\\hello.txt", Now());
            // Exactly one block of data, which must get no extra padding block.
            TOwned<TMemoryStream> exact = StreamOf(std::string(512, 'e'));
            tar->AddStream(exact.get(), u"report/exact.bin", Now());
            TOwned<TMemoryStream> empty = StreamOf("");
            tar->AddStream(empty.get(), u"report/empty.bin", Now());
            tar->AddFile(Name(Dir() / "nope"), u"nope");
            tar->AddFile(Name(file), u"report/data.bin");
            // The order matters: freeing the creator sends the closing blocks through the
            // compressor, and freeing the compressor then completes the gzip data. Only after both
            // can the archive be saved.
            Free(tar);
            if (gz)
                Free(gz);
        }
        const fs::path archiveFile = Dir() / (gzip ? "out.tar.gz" : "out.tar");
        archive->SaveToFile(Name(archiveFile));

        const std::string flags = gzip ? "z" : "";
        EXPECT_EQ(Run("tar -t" + flags + "f '" + archiveFile.string() + "'"),
                  "report/hello.txt\nreport/exact.bin\nreport/empty.bin\nreport/data.bin\n");
        // Each pass extracts into a folder of its own, so files left by the plain pass cannot
        // satisfy the gzip one.
        const fs::path into = Dir() / (gzip ? "x-gz" : "x-plain");
        fs::create_directory(into);
        EXPECT_EQ(Run("tar -x" + flags + "f '" + archiveFile.string() + "' -C '" + into.string() + "'"), "");
        EXPECT_EQ(ReadFile(into / "report/hello.txt"), "\xEF\xBB\xBFhello");
        EXPECT_EQ(ReadFile(into / "report/exact.bin"), std::string(512, 'e'));
        EXPECT_EQ(ReadFile(into / "report/empty.bin"), "");
        EXPECT_EQ(ReadFile(into / "report/data.bin"), big);
        if (gzip) {
            EXPECT_EQ(Run("gzip -t '" + archiveFile.string() + "'"), "");
        }
    }
}

TEST_F(TarArchive, FileChangingWhileAddedKeepsTheArchiveAligned)
{
    struct Case
    {
        const char* label;
        off_t newSize; // the file's size once its header is written
    };
    for (const Case c : {Case{"shrinks", 1000}, Case{"grows", 5000}, Case{"emptied", 0}}) {
        SCOPED_TRACE(c.label);
        std::string original(3000, 'o');
        const fs::path file = WriteFile("changing.log", original);
        // The first write to the archive is the header of the changing file. At that point its
        // size of 3000 is settled but no data has been copied, so the hook changes the file
        // between the two steps.
        TOwned<THookedStream> archive =
            New<THookedStream>([&] { ASSERT_EQ(::truncate(file.c_str(), c.newSize), 0); });
        TOwned<TTarCreator> tar = New<TTarCreator>(archive.get());
        tar->AddFile(Name(file), u"changing.log");
        TOwned<TMemoryStream> next = StreamOf("next");
        tar->AddStream(next.get(), u"next.txt", Now());
        Free(tar);

        const std::string out = Contents(archive.get());
        // 3000 bytes of data take six blocks, or 3072. The total also shows that the 2000 bytes a
        // growing file gains are left out.
        ASSERT_EQ(out.size(), 512 + 3072 + 1024 + 1024u);
        EXPECT_EQ(ParseOctal(Field(out, 124, 12)), 3000u);
        // The header's promise of 3000 bytes is kept: a file cut to 1000 gives those 1000 bytes
        // and 2072 zeros, a grown one gives 3000 and the usual 72 zeros of padding.
        const size_t kept = std::min<size_t>(3000, static_cast<size_t>(c.newSize));
        EXPECT_EQ(out.substr(512, 3072), std::string(kept, 'o') + std::string(3072 - kept, '\0'));
        EXPECT_EQ(Field(out, 3584, 9), std::string("next.txt\0", 9));

        const fs::path archiveFile = WriteFile("changing.tar", out);
        const fs::path into = Dir() / ("x-" + std::string(c.label));
        fs::create_directory(into);
        EXPECT_EQ(Run("tar -xf '" + archiveFile.string() + "' -C '" + into.string() + "'"), "");
        EXPECT_EQ(ReadFile(into / "changing.log"), out.substr(512, 3000));
        EXPECT_EQ(ReadFile(into / "next.txt"), "next");
    }
}

TEST_F(TarArchive, FilesOf8GiBAreSkippedWithAnErrorLine)
{
    const fs::path file = Dir() / "huge.bin";
    {
        const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // Extending an empty file leaves a hole and takes hardly any disk space; a file system
        // that refuses the size leads to a skip, not a failure.
        const bool sparse = ::ftruncate(fd, kTarMaxEntrySize + 1) == 0;
        ::close(fd);
        if (!sparse)
            GTEST_SKIP() << "no sparse 8 GiB file on this file system";
    }
    // The log has to exist before the file is added: it is not passed to the routine, yet the
    // error line is expected in it.
    TOwned<TBaseDebug> log = New<TBaseDebug>(Name(Dir() / "test.log"), true, false);
    TOwned<TMemoryStream> target = New<TMemoryStream>();
    TarAddFile(target.get(), Name(file), "huge.bin");
    // Unlike the oversized stream, the oversized file raises nothing; it is left out whole and
    // reported.
    EXPECT_EQ(target->GetSize(), 0);
    EXPECT_EQ(log->ErrorCount(), 1);
    EXPECT_NE(log->LastError().find(u"huge.bin"), UnicodeString::npos);
}
