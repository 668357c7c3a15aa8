// The start record and the container's Start.
#include "MemoryHost.h"

#include "updatelib/Container.h"

#include <gtest/gtest.h>

#include <cstring>

extern "C" int MendraApiHeaderIsC(void);

namespace mendra_test {
namespace {

TEST(ApiHeader, CompilesAsC)
{
    // The C file fills Size from the shared constant, so 148 pins the record size as a C compiler
    // sees it.
    EXPECT_EQ(MendraApiHeaderIsC(), 148);
}

TEST(ApiHeader, StartTakesOnlyAWellFormedRecord)
{
    MemoryHost host;
    CContainer container;
    SStartParams params = host.StartParams();
    // One byte less, one byte more and zero: the size has to match exactly, so a longer record is
    // refused like a shorter one.
    for (uint32_t size : {147u, 149u, 0u}) {
        params.Size = size;
        EXPECT_FALSE(container.Start(&params));
    }
    params.Size = MENDRA_START_PARAMS_SIZE;
    params.Root = nullptr;
    EXPECT_FALSE(container.Start(&params));
    EXPECT_FALSE(container.Start(nullptr));
    EXPECT_TRUE(container.Root.empty());
    EXPECT_EQ(container.Host.RenameFile, nullptr);

    params = host.StartParams();
    ASSERT_TRUE(container.Start(&params));
    EXPECT_EQ(container.Root, U"/opt/app/");
    // Fields of the packed record are copied out before comparing.
    TRenameFile rename = params.RenameFile;
    TCompareFileName compare = params.CompareFileName;
    EXPECT_EQ(container.Host.RenameFile, rename);
    EXPECT_EQ(container.Host.CompareFileName, compare);
}

// A null callback, a root that is not well-formed UTF-8: refused with
// nothing changed; any root that is taken ends in "/".
TEST(ApiHeader, StartChecksEveryCallbackAndTheRoot)
{
    MemoryHost host;
    CContainer container;
    SStartParams good = host.StartParams();
    ASSERT_TRUE(container.Start(&good));
    // Offsets 12, 20 and so on up to 140 are seventeen 8-byte slots, and 12 + 17 * 8 is 148, so
    // the walk ends exactly at the end of the record.
    for (size_t offset = 12; offset < MENDRA_START_PARAMS_SIZE; offset += 8) {
        SCOPED_TRACE(offset);
        SStartParams params = host.StartParams();
        // A root other than the current one would show in the check below if Start stored it
        // before it had looked at the callbacks.
        params.Root = "/elsewhere/";
        std::memset(reinterpret_cast<char*>(&params) + offset, 0, 8);
        EXPECT_FALSE(container.Start(&params));
        EXPECT_EQ(container.Root, U"/opt/app/");
    }
    // A lead byte without its continuation, an encoded surrogate, a 5-byte form and a sequence cut
    // off by the end. Utf8ToWidestring keeps the text before such a sequence, so its result alone
    // would pass for the root "/opt/".
    for (const char* root :
         {"/opt/\xC3(/", "/opt/\xED\xA0\x80/", "/opt/\xF8\x88\x80\x80\x80/", "/opt/\xC3"}) {
        SCOPED_TRACE(root);
        SStartParams params = host.StartParams();
        params.Root = root;
        EXPECT_FALSE(container.Start(&params));
        EXPECT_EQ(container.Root, U"/opt/app/");
    }
    // A missing final slash is added and an existing one is not doubled; the empty root is taken
    // and stays empty.
    struct Case
    {
        const char* Given;
        std::u32string Taken;
    } cases[] = {{"/opt/app", U"/opt/app/"}, {"/", U"/"}, {"", U""}, {"/caf\xC3\xA9/", U"/caf\u00E9/"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Given);
        SStartParams params = host.StartParams();
        params.Root = c.Given;
        EXPECT_TRUE(container.Start(&params));
        EXPECT_EQ(container.Root, c.Taken);
    }
}

} // namespace
} // namespace mendra_test
