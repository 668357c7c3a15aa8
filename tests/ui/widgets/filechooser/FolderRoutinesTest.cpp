// The routines the folder and file choosers share: quoting, the
// install-folder check with its messages on temporary folders, and the size
// of an image fitted into a box.
#include "ui/widgets/filechooser/FolderRoutines.h"

#include "base/io/FileUtil.h"
#include "base/text/Utf.h"
#include "tests/base/TestSupport.h"
#include "texts/I18N.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qs_test;

namespace {

TEST(FolderRoutinesTest, QuotesRoundTrip)
{
    for (const UnicodeString& text : {UnicodeString(u"a b"), UnicodeString(), UnicodeString(u"x\"y")}) {
        UnicodeString quoted = AddQuotes(text);
        EXPECT_EQ(quoted, u"\"" + text + u"\"");
        StripQuotes(quoted);
        EXPECT_EQ(quoted, text);
    }
    // One quote at each end at most, and each end on its own.
    UnicodeString s = u"\"\"a\"\"";
    StripQuotes(s);
    EXPECT_EQ(s, u"\"a\"");
    s = u"\"lead";
    StripQuotes(s);
    EXPECT_EQ(s, u"lead");
    s = u"trail\"";
    StripQuotes(s);
    EXPECT_EQ(s, u"trail");
    s = u"\"";
    StripQuotes(s);
    EXPECT_EQ(s, u"");
}

TEST(FolderRoutinesTest, FitImageSizeTable)
{
    struct TCase
    {
        int32_t Width, Height;
        TPoint Box, Expected;
    };
    // clang-format off
    const TCase cases[] = {
        {0, 0, {100, 100}, {0, 0}},       // empty image
        {0, 50, {100, 100}, {0, 50}},     // one side 0: its own size
        {10, 10, {100, 100}, {20, 20}},   // enlarged at most twice
        {40, 20, {100, 100}, {80, 40}},   // twice, still inside
        {200, 100, {100, 100}, {100, 50}},// shrunk to the width
        {100, 300, {100, 100}, {33, 100}},// shrunk to the height, rounded
        {3, 2, {5, 5}, {5, 3}},           // 3·5/3 = 5, 2·5/3 = 3.33
        {1000, 999, {10, 10}, {10, 10}},  // 9.99 rounds up, never beyond the box
        {50, 50, {0, 0}, {0, 0}},         // empty box
    };
    // clang-format on
    for (const TCase& c : cases) {
        const TPoint size = FitImageSize(c.Width, c.Height, c.Box);
        EXPECT_EQ(size, c.Expected) << c.Width << "x" << c.Height << " in " << c.Box.X << "x" << c.Box.Y
                                    << " gave " << size.X << "x" << size.Y;
        if (c.Width > 0 && c.Height > 0) {
            EXPECT_LE(size.X, c.Box.X);
            EXPECT_LE(size.Y, c.Box.Y);
        }
    }
    EXPECT_EQ(FitImageSize(nullptr, TPoint{10, 10}), (TPoint{0, 0}));
}

class ValidateInstallFolderTest : public TTempFolderTest
{
protected:
    ValidateInstallFolderTest() : TTempFolderTest("qs-validate-folder") {}
};

TEST_F(ValidateInstallFolderTest, NormalizesThePathAndNamesItWhenMissing)
{
    const UnicodeString base = Utf8ToStr(dir_);
    UnicodeString path = u"  " + base + u"//x  ";
    UnicodeString message = u"stale";
    EXPECT_FALSE(ValidateInstallFolder(path, message, false, 1));
    EXPECT_EQ(path, base + u"/x");
    EXPECT_EQ(message, FormatI18NString(iSpecifiedFolderNotFound, {base + u"/x"}));

    // The folder as it is, written to by the probe.
    path = u" " + base + u" ";
    EXPECT_TRUE(ValidateInstallFolder(path, message, false, 3));
    EXPECT_EQ(path, base);
    EXPECT_EQ(message, u"");
}

TEST_F(ValidateInstallFolderTest, ForbiddenCharacters)
{
    const UnicodeString base = Utf8ToStr(dir_);
    for (const UnicodeString& bad :
         {base + u"/a?b", base + u"/a\tb/c", base + u"/x*", base + u"/p|q", UnicodeString(u"  ")}) {
        UnicodeString path = bad;
        UnicodeString message;
        EXPECT_FALSE(ValidateInstallFolder(path, message, true, 1)) << StrToUtf8(bad);
        EXPECT_EQ(message, GetI18NString(iForbiddenPathChars)) << StrToUtf8(bad);
    }
    // Nothing was made for a refused path.
    EXPECT_FALSE(UnicodeDirectoryExists(base + u"/a?b"));
    EXPECT_FALSE(UnicodeDirectoryExists(base + u"/x*"));
}

TEST_F(ValidateInstallFolderTest, FoldersMadeForTheProbeAreGoneAfterwards)
{
    const UnicodeString base = Utf8ToStr(dir_);
    UnicodeString path = base + u"/new/deeper/leaf";
    UnicodeString message;
    EXPECT_TRUE(ValidateInstallFolder(path, message, true, 1));
    EXPECT_EQ(message, u"");
    EXPECT_FALSE(UnicodeDirectoryExists(base + u"/new/deeper/leaf"));
    EXPECT_FALSE(UnicodeDirectoryExists(base + u"/new"));
    EXPECT_TRUE(UnicodeDirectoryExists(base));
}

TEST_F(ValidateInstallFolderTest, UncreatableAndUnwritableFolders)
{
    // A name too long for the file system: the parents made before it
    // failed are gone again too.
    const UnicodeString base = Utf8ToStr(dir_);
    const UnicodeString tooLong = base + u"/made/" + UnicodeString(300, u'n');
    UnicodeString longPath = tooLong;
    UnicodeString longMessage;
    EXPECT_FALSE(ValidateInstallFolder(longPath, longMessage, true, 1));
    EXPECT_EQ(longMessage, FormatI18NString(iFormatUnableToCreateDirectory, {tooLong}));
    EXPECT_FALSE(UnicodeDirectoryExists(base + u"/made"));

    // Nobody, root included, can make a folder under /proc.
    UnicodeString path = u"/proc/qs-no-such-folder/x";
    UnicodeString message;
    EXPECT_FALSE(ValidateInstallFolder(path, message, true, 1));
    EXPECT_EQ(message, FormatI18NString(iFormatUnableToCreateDirectory, {u"/proc/qs-no-such-folder/x"}));
    EXPECT_FALSE(UnicodeDirectoryExists(path));

    // An existing folder that cannot be written: /proc itself.
    path = u"/proc";
    EXPECT_FALSE(ValidateInstallFolder(path, message, false, 3));
    EXPECT_EQ(message, FormatI18NString(iFormatUnableToWriteDirectory, {u"/proc"}));
}

} // namespace
