// The browser dialog form's page header and title rules, the label with
// icons and the label panel, on forms of the application's skin library.
#include "AppFixture.h"
#include "StandInHooks.h"

#include "app/ChromeControlForm.h"
#include "app/LabelPanel.h"
#include "app/LabelWithIcon.h"
#include "base/text/LocaleUtil.h"
#include "base/text/Utf.h"
#include "browser/ChromeControl.h"
#include "services/PlatformSettings.h"
#include "texts/I18N.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/gfx/text/TextFormat.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/skins/SkinLibrary.h"
#include "ui/widgets/text/Label.h"
#include "ui/widgets/text/LinkCheck.h"

#include <gtest/gtest.h>

using namespace qs_test;

namespace {

class BrowserDialogWidgetsTest : public AppFixture
{
protected:
    void SetUp() override
    {
        // The base set-up must come first: it empties the folders and installs the clock that
        // StartApplication relies on.
        AppFixture::SetUp();
        StartApplication();
    }
    void TearDown() override
    {
        // The base TearDown stops the application again, which then finds nothing left to do.
        StopApplication();
        AppFixture::TearDown();
    }
    template <class T> T* MakeForm(TSkinId skin, int32_t width, int32_t height)
    {
        // Ownership is released here: the tests work with a plain pointer and do not delete the
        // form.
        T* form = New<T>(skin, nullptr).release();
        const TPoint position{100, 50};
        const TPoint size{width, height};
        form->SetWindowPlacement(&position, &size);
        // A fixed 96 DPI keeps the pixel sizes in the tests independent of the display.
        form->ApplyDPI(96, false);
        return form;
    }
};

} // namespace

TEST(PageHeaderTest, CommentLinesSetSizeAndTitle)
{
    struct Case
    {
        const char16_t* source;
        bool found;
        int32_t width;
        int32_t height;
        const char16_t* title;
    };
    // The cases fix the grammar. Lines may be indented and end in LF, CRLF or a lone CR; of two
    // heights the later one, 500, wins. A Width on the same line as the marker is ignored, and
    // neither "width: 600" nor "Width: 6o0" yields a width. A comment without its closing mark is
    // no header at all.
    const Case cases[] = {
        {u"<html><!--Quarrow\nWidth: 600\nTitle: Game page\n--></html>", true, 600, 0, u"Game page"},
        {u"<!-- Quarrow\r\n\t  Height: 480\r\nHeight: 500\r\n-->", true, 0, 500, u""},
        {u"<!--Quarrow Width: 500\nTitle: x\n-->", true, 0, 0, u"x"},
        {u"<!--Quarrow\nwidth: 600\nWidth: 6o0\nHeight:300\r-->", true, 0, 300, u""},
        {u"<p>no header</p>", false, 0, 0, u""},
        {u"<!--Quarrow\nWidth: 600\n", false, 0, 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.source));
        // A new header for each case, so the expected zeros and empty titles are its initial
        // values and nothing carries over.
        TPageHeader header;
        EXPECT_EQ(ParsePageHeader(c.source, header), c.found);
        EXPECT_EQ(header.Width, c.width);
        EXPECT_EQ(header.Height, c.height);
        EXPECT_EQ(header.Title, c.title);
    }
}

TEST_F(BrowserDialogWidgetsTest, PageHeaderSizesTheBrowserAreaAroundTheFormsCentre)
{
    auto* form = MakeForm<TTestBrowserForm>(siMainFormLinux, 500, 400);
    form->Element = New<TChromeControl>(form).release();
    // The browser area is 400 by 300 in a form 500 wide, which leaves 100 pixels of width around
    // it.
    form->Element->SetBounds(TRect{10, 40, 410, 340});
    const TRect before = form->GetWindowRect();
    form->ApplyPageHeader(u"<!--Quarrow\nWidth: 600\nTitle: Quarrow News\n-->");
    const TRect after = form->GetWindowRect();
    // The form grows by what the area lacks: 600 - 400 = 200, so it becomes 700 wide.
    EXPECT_EQ(RectWidth(after), 500 + 600 - 400);
    EXPECT_EQ(RectHeight(after), RectHeight(before)) << "no height given";
    // Half of the 200 pixels gained goes to the left side, which keeps the centre in place.
    EXPECT_EQ(after.Left, before.Left - 100);
    EXPECT_EQ(after.Top, before.Top);
    // The title names the product by the application's title.
    EXPECT_EQ(form->Caption, GetI18NString(iAppTitle) + u" News");

    // Nothing changes for a page without the comment.
    form->ApplyPageHeader(u"<!--Quarrow\nWidth: 300\n");
    // The last comment has a Width line but is never closed, so it does not count as a header.
    EXPECT_EQ(form->GetWindowRect(), after);
}

TEST_F(BrowserDialogWidgetsTest, PageTitlesReplaceBothProductNamesIgnoringCase)
{
    auto* form = MakeForm<TTestBrowserForm>(siMainFormLinux, 500, 400);
    const UnicodeString title = GetI18NString(iAppTitle);
    // Three spellings in one title: Latin capitals, the Russian name in capitals and Latin small
    // letters. The text between them has to survive unchanged.
    form->SetPageTitle(u"QUARROW: " + UnicodeUpperCase(kRussianProductName) + u" and quarrow");
    EXPECT_EQ(form->Caption, title + u": " + title + u" and " + title);
}

TEST_F(BrowserDialogWidgetsTest, LabelIconsSitBesideTheText)
{
    auto* form = MakeForm<TForm>(siMainFormLinux, 400, 300);
    // Composite with IconWidth 0: every icon at its natural size.
    auto* row = New<TLabelWithIcon>(form, siDistribSizeLabel).release();
    row->SetBounds(TRect{10, 10, 300, 40});
    row->IconMode = kLabelIconComposite;
    row->IconSkinIds = {siPing5Image, siPing4Image};
    row->IconSpacing = 3;
    TImage* composite = row->GetIcon();
    ASSERT_NE(composite, nullptr);
    // Fetched through the form, so that it has the form's scaling and its width can be compared
    // with the composite's.
    TImage* ping =
        form->GetScaledImage(dynamic_cast<TImageSkin*>(GetSkinLibrary()->GetSkin(siPing5Image))->Image);
    // Two icons have one gap of 3 between them, with none at the ends. The sum takes both icons to
    // be as wide as the first.
    EXPECT_EQ(composite->Width(), 2 * ping->Width() + 3);
    // The composite is as high as the label, not as the icons.
    EXPECT_EQ(composite->Height(), row->GetHeight());

    // A right-aligned label: the icon ends one gap before the first
    // character.
    auto* label = New<TLabelWithIcon>(form, siDistribSizeLabel).release();
    // Set before the text and the first paint, so that the layout measured below is already
    // right-aligned.
    label->LabelSkin()->TextFormat |= TextDrawBit(tdfAlignRight);
    label->SetBounds(TRect{10, 50, 300, 80});
    label->SetText(u"12.5 GB");
    // The positions and the buffer are checked after a paint; UpdateWindow makes it happen at once
    // instead of in a later loop pass.
    form->ShowNormal();
    form->Invalidate();
    form->UpdateWindow();
    const TRect icon = label->IconRect();
    ASSERT_GT(RectWidth(icon), 0);
    // The gap is 4 pixels, with one pixel of tolerance for rounding.
    EXPECT_NEAR(icon.Right + 4, label->TextRect.Left, 1);
    EXPECT_EQ(label->TextRect.Right <= 300, true);
    // The icon's pixels are in the buffer where it says.
    TImage* image = label->GetIcon();
    const TPoint middle{icon.Left + image->Width() / 2, icon.Top + image->Height() / 2};
    // Both limits are asserted first, because GetPixel below must be given a point inside the
    // buffer.
    ASSERT_LT(middle.X, form->Buffer->Width());
    ASSERT_LT(middle.Y, form->Buffer->Height());
    // Only the top byte of the pixel is compared, so the check does not depend on the icon's
    // colours.
    EXPECT_EQ(form->Buffer->GetPixel(middle.X, middle.Y) >> 24, 0xFFu)
        << icon.Left << "," << icon.Top << " " << image->Width() << "x" << image->Height();
    // Measuring counts gap and icon.
    label->SetAutoSizeMode(kLabelAutoSizeWidthHysteresis);
    // A lower bound only: the width need not equal the measured content.
    EXPECT_GE(label->GetWidth(), label->MeasureText(0).X);
}

TEST_F(BrowserDialogWidgetsTest, LabelPanelFitsItsCaptionWithAutoWidth)
{
    auto* form = MakeForm<TForm>(siMainFormLinux, 400, 300);
    auto* badge = New<TLabelPanel>(form, siMarketDiscountLabelPanel).release();
    badge->SetName(u"Badge");
    badge->SetBounds(TRect{20, 20, 200, 44});
    EXPECT_EQ(badge->Caption()->Name, u"Badge_Caption");
    // The margins are taken off the panel's own bounds: 20 + 6 = 26, 20 + 2 = 22, 200 - 6 = 194
    // and 44 - 2 = 42.
    EXPECT_EQ(badge->Caption()->Bounds, (TRect{26, 22, 194, 42})) << "the skin's margins 6, 2, 6, 2";

    badge->FitToCaption(u"-15%");
    EXPECT_EQ(badge->GetWidth(), 180) << "without AutoWidth the panel keeps its width";
    badge->SetAutoWidth(true);
    badge->FitToCaption(u"-50%");
    // The 12 is the left and right margin of 6 each around the caption.
    EXPECT_EQ(badge->GetWidth(), badge->Caption()->GetWidth() + 12);
    EXPECT_EQ(badge->Caption()->GetWidth(), badge->Caption()->MeasureText(0).X);
}

TEST_F(BrowserDialogWidgetsTest, LabelLinksFollowTheLaunchersUrlPolicy)
{
    // Start-up may have recorded events already; clearing them makes front() below the first one
    // from these link checks.
    AppTestRecord().StatEvents.clear();
    EXPECT_TRUE(IsLinkAllowed(u"https://www." + UnicodeString(kPlatformDomain) + u"/help"));
    EXPECT_TRUE(IsLinkAllowed(u"https://elsewhere.test/"));
    EXPECT_FALSE(IsLinkAllowed(u"file:///etc/passwd"));
    std::vector<std::string> events;
    // Joins the first, third and fourth tag with the text, so one comparison covers them; the
    // second tag is not checked.
    for (const TRecordedStatEvent& e : AppTestRecord().StatEvents)
        if (e.EventId == 1088)
            events.push_back(std::to_string(e.Tags[0]) + " " + std::to_string(e.Tags[2]) + " " +
                             std::to_string(e.Tags[3]) + " " + StrToUtf8(e.Text));
    // The platform's own link was tested first, so finding the other address at the front shows
    // that the platform link recorded no such event.
    EXPECT_EQ(events.front(), "1 1 30 https://elsewhere.test/");
    // Without the application the default policy is back.
    StopApplication();
    // The mail link passes the default policy, while the launcher's own scheme is refused once the
    // application is gone.
    EXPECT_TRUE(IsLinkAllowed(u"mailto:a@b.test"));
    EXPECT_FALSE(IsLinkAllowed(u"orvelplay://show/0.1"));
}
