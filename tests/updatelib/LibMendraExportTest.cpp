// The shared library exports exactly its C interface; nothing of the LZMA SDK
// or the C++ core is visible.
#include "updatelib/ConvertUTF.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

TEST(LibMendra, ExportsTheConversionRoutinesAndHidesTheCore)
{
    void* lib = dlopen(LIBMENDRA_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name :
         {"ConvertUTF8toUTF32", "ConvertUTF32toUTF8", "ConvertUTF8toUTF16", "ConvertUTF16toUTF8",
          "ConvertUTF16toUTF32", "ConvertUTF32toUTF16", "isLegalUTF8Sequence"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    for (const char* name : {"LzmaDecode", "LzmaEnc_Create", "LzmaDec_DecodeToDic", "MatchFinder_Init",
                             "_Z14lzmaDecompressPKhjPPhPj", "_Z5PatchPKhjS0_jPPhPj"})
        EXPECT_EQ(dlsym(lib, name), nullptr) << name;

    // The exported routine works through the library.
    using Fn = Boolean (*)(const UTF8*, const UTF8*);
    auto isLegal = reinterpret_cast<Fn>(dlsym(lib, "isLegalUTF8Sequence"));
    ASSERT_NE(isLegal, nullptr);
    const UTF8 good[] = {0xC3, 0xA9}, bad[] = {0xC0, 0x80};
    EXPECT_TRUE(isLegal(good, good + 2));
    EXPECT_FALSE(isLegal(bad, bad + 2));
    dlclose(lib);
}

} // namespace
