// Dialog placement in the settings file installed through the dialog hook:
// the five keys, centring without a stored size, rescaling from another
// DPI, the sanity limits of a user-edited file, and writes that happen only
// when a value changed.
#include "ui/widgets/dialogs/FormPlacement.h"
#include "base/formats/IniFiles.h"
#include "tests/base/TestSupport.h"
#include "tests/ui/widgets/DialogFormFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace qs_test {
namespace {

// Counts the writes that reach the settings file.
class TCountingDialog : public TDialogForm
{
    QS_CLASS(TCountingDialog, TDialogForm)
    using TDialogForm::TDialogForm;

    int32_t Writes = 0;
    // Each call is counted and then passed on, so the settings file still receives the value.
    void WriteFormSetting(const UnicodeString& section, const UnicodeString& key, int32_t value) override
    {
        ++Writes;
        TDialogForm::WriteFormSetting(section, key, value);
    }
};

class FormPlacementTest : public DialogFormFixture
{
protected:
    void SetUp() override
    {
        DialogFormFixture::SetUp();
        dir_ = MakeTempFolder("qs-placement");
        // A fatal failure here keeps the test body from running, so no test works with an empty
        // folder path.
        ASSERT_FALSE(dir_.empty());
        path_ = dir_ + "/main.ini";
    }
    void TearDown() override
    {
        // The hook was given a plain pointer to the object ini_ owns, so it is cleared before that
        // object is freed.
        SetDialogSettingsIni(nullptr);
        ini_.reset();
        std::remove(path_.c_str());
        // The folder can only be removed once it is empty, so the file goes first.
        std::remove(dir_.c_str());
        DialogFormFixture::TearDown();
    }

    // Writes the file, loads it and installs it through the hook.
    void InstallIni(const std::string& text)
    {
        // The temporary stream closes at the end of this statement, so the whole text is on disk
        // before the next line loads it.
        std::ofstream(path_) << text;
        ini_ = New<TUnicodeIniFile>(Utf8ToStr(path_), false, ieAuto, false, false);
        SetDialogSettingsIni(ini_.get());
    }

    // This reads the disk and not the loaded settings, so values written through the hook show up
    // only after UpdateFile.
    std::string FileText()
    {
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TFormPlacement Read(TBaseDialogForm* dialog, const char16_t* prefix = u"")
    {
        TFormPlacement placement;
        ReadFormPlacement(dialog, placement, u"MainForm", prefix);
        return placement;
    }

    std::string dir_;
    std::string path_;
    TOwned<TUnicodeIniFile> ini_;
};

TEST_F(FormPlacementTest, StoredValuesAndCentringWithoutASize)
{
    // Work area 1280 x 1000: centre (640, 500); the dialog is 400 x 300.
    struct TCase
    {
        const char* Name;
        std::string Ini;
        // The values are left, top, width, height and whether a usable size was stored.
        TFormPlacement Expected;
    };
    // Centring takes half the size from the centre: 640 - 200 = 440 and 500 - 150 = 350 for the
    // dialog's own size, or 340 and 250 for 600 x 500. Left and top fall back separately, so a
    // stored left of 0x10 gives 16 beside a centred top. At 192 dpi, 800 x 640 becomes 400 x 320,
    // while 72 dpi does not enlarge it. A 1 x 1 size at 960 dpi shrinks to 0 and counts as not
    // stored, but its position is kept.
    const TCase cases[] = {
        {"nothing stored", "", {440, 350, 400, 300, false}},
        {"stored 0 x 0", "[MainForm]\nForm_Width=0\nForm_Height=0\n", {440, 350, 400, 300, false}},
        {"stored size centred", "[MainForm]\nForm_Width=600\nForm_Height=500\n", {340, 250, 600, 500, true}},
        {"all five",
         "[MainForm]\nForm_Left=10\nForm_Top=20\nForm_Width=600\nForm_Height=500\nForm_ScaleDPI=96\n",
         {10, 20, 600, 500, true}},
        {"hexadecimal values",
         "[MainForm]\nForm_Left=0x10\nForm_Width=0x190\nForm_Height=0x12C\n",
         {16, 350, 400, 300, true}},
        {"192 dpi halves the size",
         "[MainForm]\nForm_Left=5\nForm_Top=6\nForm_Width=800\nForm_Height=640\n"
         "Form_ScaleDPI=192\n",
         {5, 6, 400, 320, true}},
        // Only a stored size is rescaled; the window's own size stays.
        {"DPI without a size", "[MainForm]\nForm_ScaleDPI=192\n", {440, 350, 400, 300, false}},
        {"96 dpi or less keeps it",
         "[MainForm]\nForm_Width=800\nForm_Height=640\nForm_ScaleDPI=72\n",
         {240, 180, 800, 640, true}},
        // A user-edited file: out-of-range sizes count as not stored and a
        // huge DPI is ignored.
        {"negative width", "[MainForm]\nForm_Width=-5\nForm_Height=500\n", {440, 350, 400, 300, false}},
        {"only a height", "[MainForm]\nForm_Height=500\n", {440, 350, 400, 300, false}},
        {"huge width", "[MainForm]\nForm_Width=40000\nForm_Height=500\n", {440, 350, 400, 300, false}},
        {"largest side kept",
         "[MainForm]\nForm_Left=0\nForm_Top=0\nForm_Width=32767\nForm_Height=500\n",
         {0, 0, 32767, 500, true}},
        {"DPI above 960 ignored",
         "[MainForm]\nForm_Width=800\nForm_Height=640\nForm_ScaleDPI=2000\n",
         {240, 180, 800, 640, true}},
        {"rescaled to nothing",
         "[MainForm]\nForm_Left=1\nForm_Top=2\nForm_Width=1\nForm_Height=1\n"
         "Form_ScaleDPI=960\n",
         {1, 2, 400, 300, false}},
    };
    // One dialog serves all cases, since Read fills a separate TFormPlacement and the window keeps
    // its 400 x 300.
    TDialogForm* dialog = MakeDialog<TDialogForm>();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        InstallIni(c.Ini);
        const TFormPlacement p = Read(dialog);
        EXPECT_EQ(p.Left, c.Expected.Left);
        EXPECT_EQ(p.Top, c.Expected.Top);
        EXPECT_EQ(p.Width, c.Expected.Width);
        EXPECT_EQ(p.Height, c.Expected.Height);
        EXPECT_EQ(p.SizeStored, c.Expected.SizeStored);
    }
}

TEST_F(FormPlacementTest, KeyPrefixAndSection)
{
    // The prefix goes in front of the whole key, so "Sub_" reads Sub_Form_Width. The 900 x 900 in
    // the other section would show up if the section name were ignored.
    InstallIni("[MainForm]\nForm_Width=600\nForm_Height=500\nSub_Form_Width=700\nSub_Form_Height=520\n"
               "[Other]\nForm_Width=900\nForm_Height=900\n");
    TDialogForm* dialog = MakeDialog<TDialogForm>();
    EXPECT_EQ(Read(dialog).Width, 600);
    EXPECT_EQ(Read(dialog, u"Sub_").Width, 700);
    EXPECT_EQ(Read(dialog, u"Sub_").Height, 520);
}

TEST_F(FormPlacementTest, WriteStoresTheWindowAndOnlyChanges)
{
    // The stored top equals the window's own, so only four of the five keys need writing. It also
    // stays first in the file, with the new keys added after it.
    InstallIni("[MainForm]\nForm_Top=50\n");
    TCountingDialog* dialog = MakeDialog<TCountingDialog>();
    WriteFormPlacement(dialog, u"MainForm", u"");
    // Top was stored already.
    EXPECT_EQ(dialog->Writes, 4);
    // The values reach the disk here. The save also clears the modified state, which gives the
    // IsModified check after the second write its meaning.
    ini_->UpdateFile();
    // The settings file is saved with CR LF line ends.
    EXPECT_EQ(FileText(),
              "[MainForm]\r\nForm_Top=50\r\nForm_Left=100\r\nForm_Width=400\r\nForm_Height=300\r\n"
              "Form_ScaleDPI=96\r\n");

    // Nothing has moved since the first write, so the count stays at 4.
    WriteFormPlacement(dialog, u"MainForm", u"");
    EXPECT_EQ(dialog->Writes, 4);
    EXPECT_FALSE(ini_->IsModified());

    // The two corners still span 400 x 300, so only left and top differ and the count goes from 4
    // to 6.
    dialog->WindowMoved(TPoint{30, 40}, TPoint{430, 340});
    WriteFormPlacement(dialog, u"MainForm", u"");
    EXPECT_EQ(dialog->Writes, 6);
    EXPECT_EQ(ini_->ReadInteger(u"MainForm", u"Form_Left", 0), 30);
    EXPECT_EQ(ini_->ReadInteger(u"MainForm", u"Form_Top", 0), 40);

    // What was written reads back as the window's placement.
    const TFormPlacement p = Read(dialog);
    EXPECT_EQ(p.Left, 30);
    EXPECT_EQ(p.Top, 40);
    EXPECT_EQ(p.Width, 400);
    EXPECT_TRUE(p.SizeStored);
}

TEST_F(FormPlacementTest, WithoutTheHookNothingIsWrittenAndReadsAnswerDefaults)
{
    InstallIni("[MainForm]\nForm_Left=7\nForm_Top=8\nForm_Width=600\nForm_Height=500\n");
    // Only the hook is cleared, and the loaded settings stay alive with all their values. The
    // centred 440 and 350 below therefore show that the stored 7 and 8 were not read.
    SetDialogSettingsIni(nullptr);
    TDialogForm* dialog = MakeDialog<TDialogForm>();
    WriteFormPlacement(dialog, u"MainForm", u"");
    EXPECT_FALSE(ini_->IsModified());
    const TFormPlacement p = Read(dialog);
    EXPECT_EQ(p.Left, 440);
    EXPECT_EQ(p.Top, 350);
    EXPECT_FALSE(p.SizeStored);
}

// The base form's hooks store nothing and read 0.
TEST_F(FormPlacementTest, BaseHooksReadZero)
{
    InstallIni("[MainForm]\nForm_Left=7\nForm_Top=8\nForm_Width=600\nForm_Height=500\n");
    TBaseDialogForm* dialog = MakeDialog<TBaseDialogForm>();
    const TFormPlacement p = Read(dialog);
    // The 0 read for left and top is taken as a stored position, so the dialog is not centred. A
    // size of 0 counts as not stored, so width and height come from the window.
    EXPECT_EQ(p.Left, 0);
    EXPECT_EQ(p.Top, 0);
    EXPECT_EQ(p.Width, 400);
    EXPECT_EQ(p.Height, 300);
    EXPECT_FALSE(p.SizeStored);
    WriteFormPlacement(dialog, u"MainForm", u"");
    EXPECT_FALSE(ini_->IsModified());
}

} // namespace
} // namespace qs_test
