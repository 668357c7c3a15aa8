/*
 * Drives the two memory streams through direct calls. The input stream reads from a buffer the
 * caller owns; the output stream grows a block and publishes it through the caller's pointer and
 * capacity variables, and the caller frees that block with std::free. Streams on the stack are
 * used without AddRef or Release, while heap streams live by their reference count.
 */
#include "updatelib/MemoryStreams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

const GUID AnyInterface = {0x23170F69, 0x40C1, 0x278A, {0, 0, 0, 3, 0, 1, 0, 0}};

TEST(InMemoryStream, ReadsInPiecesUntilTheEnd)
{
    const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    CInMemoryStream stream(data, sizeof(data));
    uint8_t buf[4];
    uint32_t got = 99;
    // Ten bytes read in pieces of 4 give 4, 4 and 2; the end of the data is a successful read of 0
    // bytes, not an error.
    uint32_t expected[] = {4, 4, 2, 0};
    uint8_t next = 0;
    for (uint32_t want : expected) {
        ASSERT_EQ(stream.Read(buf, 4, &got), S_OK);
        ASSERT_EQ(got, want);
        for (uint32_t i = 0; i < got; ++i)
            EXPECT_EQ(buf[i], next++);
    }
}

TEST(MemoryStreams, QueryInterfaceRefusesEveryInterface)
{
    uint8_t byte = 0;
    CInMemoryStream in(&byte, 1);
    uint8_t* block = nullptr;
    uint32_t capacity = 0;
    COutMemoryStream out(&block, &capacity);
    // Starts non-null so that the checks can tell that a refused query clears the caller's
    // pointer.
    void* object = &byte;
    EXPECT_EQ(in.QueryInterface(AnyInterface, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    object = &byte;
    EXPECT_EQ(out.QueryInterface(AnyInterface, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(uint32_t(E_NOINTERFACE), 0x80004002u);
}

// Heap streams are deleted by the last Release (the sanitizer reports a leak
// or a double free otherwise).
TEST(MemoryStreams, ReleaseDeletesAtZero)
{
    uint8_t byte = 0;
    auto* in = new CInMemoryStream(&byte, 1);
    // A new stream counts 0 references, so its creator needs an AddRef before the matching
    // Release.
    EXPECT_EQ(in->AddRef(), 1u);
    EXPECT_EQ(in->AddRef(), 2u);
    EXPECT_EQ(in->Release(), 1u);
    EXPECT_EQ(in->Release(), 0u);

    uint8_t* block = nullptr;
    uint32_t capacity = 0;
    auto* out = new COutMemoryStream(&block, &capacity);
    out->AddRef();
    uint32_t written = 0;
    ASSERT_EQ(out->Write("abc", 3, &written), S_OK);
    EXPECT_EQ(out->Release(), 0u);
    // The block belongs to the caller and outlives the stream.
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block, "abc", 3), 0);
    std::free(block);
}

TEST(OutMemoryStream, GrowsExactlyAndPublishesTheBlock)
{
    uint8_t* block = nullptr;
    uint32_t capacity = 0;
    COutMemoryStream out(&block, &capacity);
    uint32_t written = 0;
    ASSERT_EQ(out.Write("header--", 8, &written), S_OK);
    EXPECT_EQ(written, 8u);
    // The capacity is the exact end of the data, 8 and then 8 + 4 = 12, with no spare room.
    EXPECT_EQ(capacity, 8u);
    ASSERT_EQ(out.Write("body", 4, &written), S_OK);
    EXPECT_EQ(capacity, 12u);
    uint8_t* published = block;

    // A rewrite at position 0 stays within the capacity: no growth, same block.
    out.SetPosition(0);
    ASSERT_EQ(out.Write("HEADER", 6, &written), S_OK);
    EXPECT_EQ(written, 6u);
    EXPECT_EQ(capacity, 12u);
    EXPECT_EQ(block, published);
    EXPECT_EQ(out.Position(), 6u);
    EXPECT_EQ(std::memcmp(block, "HEADER--body", 12), 0);
    std::free(block);
}

TEST(OutMemoryStream, WritePastFourGiBFailsWithNothingWritten)
{
    uint8_t* block = nullptr;
    uint32_t capacity = 0;
    COutMemoryStream out(&block, &capacity);
    uint32_t written = 7;
    ASSERT_EQ(out.Write("abcd", 4, &written), S_OK);
    // Two bytes from here would end at UINT32_MAX - 1 + 2 = 2^32, one more than a uint32_t holds.
    // The write must fail as a whole: the count drops from 4 to 0, while capacity and position
    // keep their values.
    out.SetPosition(UINT32_MAX - 1);
    EXPECT_NE(out.Write("xy", 2, &written), S_OK);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(capacity, 4u);
    EXPECT_EQ(out.Position(), UINT32_MAX - 1);
    std::free(block);
}

} // namespace
