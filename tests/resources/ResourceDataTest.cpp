/*
 * Checks the embedded resources against the manifest that lists them, and the lookup that finds
 * them by name. One test walks the embedded table directly, while the others load streams by name
 * and compare their bytes. Overrides registered for tests go through the same lookup and come
 * before the table. They stay in force until they are freed, so a test that registers some must
 * free them before embedded content is expected again.
 */
#include "resources/ResourceData.h"
#include "resources/ResourceTable.h"

#include "base/core/Exceptions.h"

#include <gtest/gtest.h>

#include "base/text/Utf.h"

#include <cstring>
#include <fstream>
#include <set>
#include <string>

namespace {

std::vector<std::string> ManifestNames()
{
    std::ifstream in(QS_RESOURCE_MANIFEST);
    std::vector<std::string> names;
    // The name is the part of a line before its first space. A line without a space is taken
    // whole, since find then returns npos.
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        names.push_back(line.substr(0, line.find(' ')));
    }
    return names;
}

std::string Bytes(TResourceData* data)
{
    // The length is passed along, so zero bytes inside the data, as at the start of a TrueType
    // font, do not cut the string short.
    return std::string(static_cast<const char*>(data->Memory()), static_cast<size_t>(data->GetSize()));
}

bool IsImage(const std::string& name)
{
    for (const char* ext : {".PNG", ".SVG", ".WEBP"})
        if (name.size() > std::strlen(ext) && name.ends_with(ext))
            return true;
    return false;
}

} // namespace

TEST(ResourceTable, HoldsExactlyTheManifest)
{
    const std::vector<std::string> manifest = ManifestNames();
    // Sets ignore order and repeats, so a name embedded twice would not show in this comparison,
    // though a repeated image would raise the entry count below.
    std::set<std::string> expected(manifest.begin(), manifest.end());
    std::set<std::string> actual;
    std::set<std::string> distinctImages;
    int imageEntries = 0;
    for (const TEmbeddedResource& entry : EmbeddedResources()) {
        actual.insert(entry.Name);
        EXPECT_GT(entry.Size(), 0u) << entry.Name;
        const std::string name = entry.Name;
        if (IsImage(name)) {
            ++imageEntries;
            // BESTPING_CN.X200.PNG and BESTPING_CN.PNG are one image.
            distinctImages.insert(name.substr(0, name.find('.')));
        }
    }
    EXPECT_EQ(actual, expected);
    // These totals are fixed numbers: adding or removing a resource means changing them along with
    // the manifest. The table has 185 names, and 185 less 177 images leaves 8 others.
    EXPECT_EQ(imageEntries, 177);
    EXPECT_EQ(distinctImages.size(), 136u);
    EXPECT_EQ(actual.size() - static_cast<size_t>(imageEntries), 8u);
}

TEST(ResourceTable, ContentMatchesTheKind)
{
    auto head = [](const char16_t* name, size_t n) {
        TOwned<TResourceData> data = LoadResourceData(name);
        EXPECT_TRUE(data) << StrToUtf8(name);
        return data ? Bytes(data.get()).substr(0, n) : std::string();
    };
    EXPECT_EQ(head(u"Logo.png", 4), "\x89PNG");
    EXPECT_EQ(head(u"Waiting48.svg", 4), "<svg");
    EXPECT_EQ(head(u"Waiting24.webp", 4), "RIFF");
    // The explicit length is needed because a plain literal would end at its first zero byte and
    // compare as an empty string.
    EXPECT_EQ(head(u"PTSans-Reg.ttf", 4), std::string("\0\1\0\0", 4));
    EXPECT_EQ(head(u"CACERT.PEM", 27), "-----BEGIN CERTIFICATE-----");
    EXPECT_EQ(head(u"RUSSIAN_TRUSTED_ROOT_CA.CER", 27), "-----BEGIN CERTIFICATE-----");
    // The large limit in effect takes the whole page, as substr stops at the end of shorter data.
    const std::string about = head(u"about.html", 100000);
    for (const char* placeholder : {"%APP_TITLE%", "%APP_SUB_TITLE%", "%APP_VERSION%", "%CONTENT%"})
        EXPECT_NE(about.find(placeholder), std::string::npos) << placeholder;
}

TEST(LoadResourceData, NamesMatchWithoutRegardToAsciiCase)
{
    TOwned<TResourceData> lower = LoadResourceData(u"fonts.xml");
    TOwned<TResourceData> upper = LoadResourceData(u"FONTS.XML");
    ASSERT_TRUE(lower);
    ASSERT_TRUE(upper);
    // Equal addresses show that both streams look at the same embedded bytes, in contrast to
    // overrides, where each stream has its own copy.
    EXPECT_EQ(lower->Memory(), upper->Memory());
    EXPECT_EQ(Bytes(lower.get()), Bytes(upper.get()));
    EXPECT_NE(Bytes(lower.get()).find("<Fonts>"), std::string::npos);
    // Only a to z fold: a non-ASCII letter never matches.
    EXPECT_FALSE(LoadResourceData(u"L\u00d6GO.PNG"));
}

TEST(LoadResourceData, UnknownAndEmptyNamesAnswerNone)
{
    EXPECT_FALSE(LoadResourceData(u"NoSuch.png"));
    EXPECT_FALSE(LoadResourceData(u""));
    // The whole name has to match: neither a name without its extension nor one with an extra
    // letter is found.
    EXPECT_FALSE(LoadResourceData(u"LOGO"));
    EXPECT_FALSE(LoadResourceData(u"LOGO.PNGX"));
}

TEST(LoadResourceData, WritingIsRefused)
{
    TOwned<TResourceData> data = LoadResourceData(u"Logo.png");
    ASSERT_TRUE(data);
    const std::string before = Bytes(data.get());
    const char bytes[4] = {1, 2, 3, 4};
    // The two calls refuse differently: Write reports -1, while WriteBuffer throws.
    EXPECT_EQ(data->Write(bytes, 4), -1);
    EXPECT_THROW(data->WriteBuffer(bytes, 4), EWriteError);
    EXPECT_EQ(Bytes(data.get()), before);
    // Reading and seeking are those of a memory stream.
    char magic[4] = {};
    data->SetPosition(0);
    EXPECT_EQ(data->Read(magic, 4), 4);
    EXPECT_EQ(std::string(magic, 4), "\x89PNG");
}

TEST(ResourceOverrides, TakePrecedenceAndAreCopied)
{
    RegisterResourceOverrideForTests(u"Logo.png", "override");
    RegisterResourceOverrideForTests(u"only-here.txt", "abc");
    {
        TOwned<TResourceData> a = LoadResourceData(u"LOGO.PNG");
        TOwned<TResourceData> b = LoadResourceData(u"logo.png");
        ASSERT_TRUE(a && b);
        EXPECT_EQ(Bytes(a.get()), "override");
        EXPECT_NE(a->Memory(), b->Memory()) << "each stream owns a copy";
        EXPECT_NE(dynamic_cast<TCustomResourceData*>(a.get()), nullptr);
        ASSERT_TRUE(LoadResourceData(u"Only-Here.TXT"));
        // An override never reaches the embedded table.
        EXPECT_FALSE(FindEmbeddedResource("ONLY-HERE.TXT"));
    }
    // From here the embedded logo is found again, and the name that existed only as an override is
    // unknown.
    FreeResourceOverrides();
    TOwned<TResourceData> embedded = LoadResourceData(u"Logo.png");
    ASSERT_TRUE(embedded);
    EXPECT_EQ(Bytes(embedded.get()).substr(0, 4), "\x89PNG");
    EXPECT_FALSE(LoadResourceData(u"only-here.txt"));
}
