// The named skins as a user sees them, painted at 96 dpi with the real skin
// library and the embedded art: dialog forms with their caption text, frame
// and caption buttons on either side; the marks, boxes and arrows that must
// tell two states apart; a panel of the controls; a message box; the file
// chooser; an advice balloon. With QS_SCREENS_DIR set, every painted form is
// also written there as a PNG (scripts/render-screens.sh makes the README's
// pictures this way).
#include "base/text/Utf.h"
#include "tests/base/TestSupport.h"
#include "tests/ui/widgets/BalloonLook.h"
#include "tests/ui/widgets/BufferPixels.h"
#include "tests/ui/widgets/DialogFormFixture.h"
#include "texts/I18N.h"
#include "ui/gfx/canvas/PixelOps.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/Button.h"
#include "ui/widgets/controls/Gauges.h"
#include "ui/widgets/dialogs/MessageForms.h"
#include "ui/widgets/filechooser/FileChooseForm.h"
#include "ui/widgets/panels/ImageElements.h"
#include "ui/widgets/panels/Panel.h"
#include "ui/widgets/text/Edit.h"
#include "ui/widgets/text/Label.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace qs_test {
namespace {

int32_t Distance(TBGRAColor a, TBGRAColor b)
{
    int32_t d = 0;
    for (int32_t i = 0; i < 3; ++i)
        d += std::abs(ColorByte(a, i) - ColorByte(b, i));
    return d;
}

// Opaque pixels of the rect within a small distance of the colour.
int32_t PixelsNear(const TImage* image, const TRect& r, TBGRAColor colour)
{
    int32_t n = 0;
    for (TBGRAColor p : RectPixels(image, r))
        n += ColorAlpha(p) == 255 && Distance(p, colour) < 40;
    return n;
}

size_t DistinctColours(const TImage* image, const TRect& r)
{
    const std::vector<TBGRAColor> pixels = RectPixels(image, r);
    return std::set<TBGRAColor>(pixels.begin(), pixels.end()).size();
}

// Writes the form's painted buffer as QS_SCREENS_DIR/name when that is set.
void Snapshot(TForm* form, const char* name)
{
    const char* dir = std::getenv("QS_SCREENS_DIR");
    if (!dir || !*dir)
        return;
    TOwned<TMemoryStream> stream = New<TMemoryStream>();
    ASSERT_TRUE(form->Buffer->SaveToStream(stream.get(), ifPng, TImageSaveOptions{}));
    std::ofstream out(std::string(dir) + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(stream->Memory()), std::streamsize(stream->GetSize()));
}

// An element of the kind in the named skin, placed in its parent.
template <class T> T* Place(TVisualElement* parent, TSkinId skin, const TRect& bounds)
{
    T* element = New<T>(parent).release();
    element->SetSkinId(skin);
    element->SetBounds(bounds);
    return element;
}

void Paint(TForm* form)
{
    form->NeedsFullPaint = true;
    form->Invalidate();
    form->PaintBuffer();
}

class NamedSkinLookTest : public DialogFormFixture
{
protected:
    TButtonsDialog* ShowDialog(TSkinId skin, uint32_t buttons)
    {
        TButtonsDialog* dialog = New<TButtonsDialog>(skin, nullptr).release();
        dialog->Buttons = dialog->Style = buttons;
        dialog->WindowMoved(TPoint{100, 50}, TPoint{100 + kDialogWidth, 50 + kDialogHeight});
        dialog->ApplyDPI(96, false);
        // A shown window: the maximize button shows in the normal state only.
        dialog->SetFormState(fsVisible);
        dialog->SetCaption(u"Settings");
        dialog->CreateCaptionButtons();
        dialog->SetActive(true);
        Paint(dialog);
        return dialog;
    }
};

TEST_F(NamedSkinLookTest, DialogFormsShowCaptionFrameAndCaptionButtonsThatDifferFromEachOther)
{
    constexpr uint32_t kAll = cbClose | cbMaximize | cbMinimize;
    struct TCase
    {
        TSkinId Skin;
        uint32_t Buttons;
        bool Left;
        const char* Screen;
    };
    const TCase cases[] = {
        {siAboutForm, cbClose, true, nullptr},
        {siLoginForm, cbClose, true, nullptr},
        {siSimpleForm, cbClose, true, "dialog-buttons-left.png"},
        {siAboutFormLinux, kAll, false, nullptr},
        {siLoginFormLinux, kAll, false, nullptr},
        {siSimpleFormLinux, kAll, false, "dialog-buttons-right.png"},
        {siStdDialogFormLinux, kAll, false, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(NamedSkinClassInfo(c.Skin)->Name);
        TButtonsDialog* dialog = ShowDialog(c.Skin, c.Buttons);
        const TImage* buffer = dialog->Buffer.get();
        TDialogFormSkin* skin = SkinOf(dialog);
        // The caption in its colour inside the caption rect.
        const TRect caption = dialog->GetCaptionRect();
        EXPECT_GT(PixelsNear(buffer, caption, skin->CaptionTextColor), 5);
        // An opaque frame: the caption row beside the text and the body.
        EXPECT_EQ(ColorAlpha(buffer->GetPixel(kDialogWidth / 2, 6)), 255);
        EXPECT_EQ(ColorAlpha(buffer->GetPixel(kDialogWidth / 2, kDialogHeight / 2)), 255);
        EXPECT_EQ(ColorAlpha(buffer->GetPixel(kDialogWidth / 2, kDialogHeight - 8)), 255);

        ASSERT_NE(dialog->CloseButton, nullptr);
        const TRect close = dialog->CloseButton->Bounds;
        EXPECT_EQ(close.Right <= kDialogWidth / 2, c.Left);
        EXPECT_GE(DistinctColours(buffer, close), 3u) << "a drawn mark, not a flat tile";
        if (c.Buttons == kAll) {
            ASSERT_NE(dialog->MaximizeButton, nullptr);
            ASSERT_NE(dialog->MinimizeButton, nullptr);
            const auto closePixels = RectPixels(buffer, close);
            const auto maxPixels = RectPixels(buffer, dialog->MaximizeButton->Bounds);
            const auto minPixels = RectPixels(buffer, dialog->MinimizeButton->Bounds);
            EXPECT_NE(closePixels, maxPixels);
            EXPECT_NE(closePixels, minPixels);
            EXPECT_NE(maxPixels, minPixels);
            EXPECT_TRUE(dialog->MaximizeButton->Visible);
            for (TButton* button : {dialog->MaximizeButton, dialog->MinimizeButton})
                EXPECT_GE(DistinctColours(buffer, button->Bounds), 3u);
        }
        if (c.Screen)
            Snapshot(dialog, c.Screen);
    }
}

template <class TKind> TKind& Skin(TSkinId id)
{
    return *dynamic_cast<TKind*>(SkinLibrary->GetSkin(id));
}

// Two images of skins drawn side by side on the fixture's form: each is a
// drawn mark and the two differ.
TEST_F(NamedSkinLookTest, MarksBoxesAndArrowsTellTheirStatesApart)
{
    using TValue = TSkinImage& (*)();
    struct TCase
    {
        const char* Name;
        TValue A;
        TValue B;
    };
    // clang-format off
    const TCase cases[] = {
        {"check box",
         []() -> TSkinImage& { return Skin<TCheckBoxSkin>(siCheckBox).CheckedImage; },
         []() -> TSkinImage& { return Skin<TCheckBoxSkin>(siCheckBox).UncheckedImage; }},
        {"dark check box",
         []() -> TSkinImage& { return Skin<TCheckBoxSkin>(siDarkThemeCheckBox).CheckedImage; },
         []() -> TSkinImage& { return Skin<TCheckBoxSkin>(siDarkThemeCheckBox).UncheckedImage; }},
        {"files view marks",
         []() -> TSkinImage& { return Skin<TGridSkin>(siFolderFilesView).CheckedImage; },
         []() -> TSkinImage& { return Skin<TGridSkin>(siFolderFilesView).UncheckedImage; }},
        {"sort arrows",
         []() -> TSkinImage& { return Skin<TGridSkin>(siFolderFilesView).SortAscendingImage; },
         []() -> TSkinImage& { return Skin<TGridSkin>(siFolderFilesView).SortDescendingImage; }},
        {"tree boxes",
         []() -> TSkinImage& { return Skin<TFolderTreeViewSkin>(siFolderTree).ExpandedImage; },
         []() -> TSkinImage& { return Skin<TFolderTreeViewSkin>(siFolderTree).CollapsedImage; }},
        {"back and up",
         []() -> TSkinImage& { return Skin<TButtonSkin>(siIconBackButton).Icon; },
         []() -> TSkinImage& { return Skin<TButtonSkin>(siIconUpperButton).Icon; }},
        {"close and maximize",
         []() -> TSkinImage& { return Skin<TButtonSkin>(siCaptionButtonClose).Icon; },
         []() -> TSkinImage& { return Skin<TButtonSkin>(siCaptionButtonMaximize).Icon; }},
        {"maximize and minimize",
         []() -> TSkinImage& { return Skin<TButtonSkin>(siCaptionButtonMaximize).Icon; },
         []() -> TSkinImage& { return Skin<TButtonSkin>(siCaptionButtonMinimize).Icon; }},
        {"maximize and restore, hovered",
         []() -> TSkinImage& { return Skin<TButtonSkin>(siCaptionButtonMaximize).HoverIcon; },
         []() -> TSkinImage& { return Skin<TButtonSkin>(siCaptionButtonRestore).HoverIcon; }},
        {"close and minimize, vector",
         []() -> TSkinImage& { return Skin<TButtonSkin>(siCaptionButtonCloseLinux).Icon; },
         []() -> TSkinImage& { return Skin<TButtonSkin>(siCaptionButtonMinimizeLinux).Icon; }},
        {"maximize and restore, vector",
         []() -> TSkinImage& { return Skin<TButtonSkin>(siCaptionButtonMaximizeLinux).Icon; },
         []() -> TSkinImage& { return Skin<TButtonSkin>(siCaptionButtonRestoreLinux).Icon; }},
    };
    // clang-format on
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TImage* a = form_->GetScaledImage(c.A());
        TImage* b = form_->GetScaledImage(c.B());
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(a->Width(), b->Width());
        ASSERT_EQ(a->Height(), b->Height());
        TImageElement* left = New<TImageElement>(form_).release();
        TImageElement* right = New<TImageElement>(form_).release();
        left->Image = a;
        right->Image = b;
        left->SetBounds(TRect{10, 10, 10 + a->Width(), 10 + a->Height()});
        right->SetBounds(TRect{60, 10, 60 + b->Width(), 10 + b->Height()});
        form_->Buffer->Fill(0);
        Paint(form_);
        const auto leftPixels = RectPixels(form_->Buffer.get(), left->Bounds);
        const auto rightPixels = RectPixels(form_->Buffer.get(), right->Bounds);
        EXPECT_NE(leftPixels, rightPixels);
        EXPECT_GE(DistinctColours(form_->Buffer.get(), left->Bounds), 3u);
        EXPECT_GE(DistinctColours(form_->Buffer.get(), right->Bounds), 3u);
        Free(left);
        Free(right);
    }
}

TEST_F(NamedSkinLookTest, AMessageBoxShowsItsCaptionTextAndButton)
{
    TYesNoForm* box =
        New<TYesNoForm>(u"Delete", u"Delete the saved games of this account?", u"", u"", 0, 0, form_, false)
            .release();
    box->ApplyDPI(96, false);
    box->SetFormState(fsShadowActVisible);
    box->SetActive(true);
    Paint(box);
    const TImage* buffer = box->Buffer.get();
    TDialogFormSkin* skin = SkinOf(box);
    EXPECT_GT(PixelsNear(buffer, box->GetCaptionRect(), skin->CaptionTextColor), 5);
    ASSERT_NE(box->TextLabel, nullptr);
    EXPECT_GT(PixelsNear(buffer, box->TextLabel->Bounds, box->TextLabel->LabelSkin()->TextColor), 5);
    for (TButton* button : {box->YesButton, box->NoButton}) {
        ASSERT_NE(button, nullptr);
        EXPECT_GT(PixelsNear(buffer, button->Bounds, button->ButtonSkin()->TextColor), 5);
        EXPECT_GE(DistinctColours(buffer, button->Bounds), 3u);
    }
    Snapshot(box, "message-box.png");
    box->Release();
}

// A panel of the dialog controls in their named skins: every caption is
// drawn in its skin's text colour over its skin's background.
TEST_F(NamedSkinLookTest, APanelOfControlsDrawsEveryCaptionInItsColour)
{
    TPanel* back = Place<TPanel>(form_, siDialogPanel, TRect{0, 0, kFormWidth, kFormHeight});
    struct TItem
    {
        TSkinId Skin;
        const char16_t* Caption;
        TRect Bounds;
    };
    const TItem buttons[] = {
        {siDialogButton, u"Install", {20, 20, 140, 52}},
        {siMsgButtonGray, u"Cancel", {150, 20, 270, 52}},
        {siMsgButtonYellow, u"Update", {280, 20, 390, 52}},
        {siMessageFormButton, u"Retry", {20, 64, 140, 96}},
        {siButtonGreen, u"Play", {150, 64, 270, 96}},
        {siDarkThemeWhiteButton, u"Buy", {280, 64, 390, 96}},
        {siActionBtnDkGray, u"Details", {20, 108, 140, 140}},
        {siButtonBlue, u"Sign in", {150, 108, 270, 140}},
        {siMsgButtonWhite, u"Close", {280, 108, 390, 140}},
    };
    std::vector<TButton*> made;
    for (const TItem& item : buttons) {
        TButton* button = Place<TButton>(back, item.Skin, item.Bounds);
        button->SetCaption(item.Caption);
        made.push_back(button);
    }
    const TItem labels[] = {
        {siHeader1, u"Library", {20, 152, 390, 184}},
        {siDialogLabel, u"Install folder", {20, 190, 200, 212}},
        {siGraySmallText, u"12.4 GB free", {210, 190, 390, 212}},
    };
    std::vector<TLabel*> texts;
    for (const TItem& item : labels) {
        TLabel* label = Place<TLabel>(back, item.Skin, item.Bounds);
        label->SetText(item.Caption);
        texts.push_back(label);
    }
    TEdit* edit = Place<TEdit>(back, siEdit, TRect{20, 222, 390, 252});
    edit->SetText(u"/home/player/Games");
    TGauge* gauge = Place<TGauge>(back, siGauge, TRect{20, 266, 390, 276});
    gauge->SetMax(100);
    gauge->SetPosition(60);
    Paint(form_);
    const TImage* buffer = form_->Buffer.get();
    for (TButton* button : made) {
        SCOPED_TRACE(StrToUtf8(button->Caption));
        EXPECT_GT(PixelsNear(buffer, button->Bounds, button->ButtonSkin()->TextColor), 3);
        EXPECT_GE(DistinctColours(buffer, button->Bounds), 3u);
    }
    for (TLabel* label : texts) {
        SCOPED_TRACE(StrToUtf8(label->Text));
        EXPECT_GT(PixelsNear(buffer, label->Bounds, label->LabelSkin()->TextColor), 3);
    }
    EXPECT_GT(PixelsNear(buffer, edit->Bounds, 0xFFABABAE), 3);
    // The bar: filled on the left, empty on the right.
    EXPECT_NE(buffer->GetPixel(40, 271), buffer->GetPixel(370, 271));
    Snapshot(form_, "controls.png");
}

// Hovering and pressing a button in a named skin changes what is drawn; the
// caption buttons of the Linux forms show it through their backgrounds only.
TEST_F(NamedSkinLookTest, HoverAndPressShowOnTheButtons)
{
    const TSkinId skins[] = {siCaptionButtonCloseLinux,
                             siCaptionButtonMaximizeLinux,
                             siCaptionButtonMinimizeLinux,
                             siCaptionButtonRestoreLinux,
                             siMsgButtonGray,
                             siDialogButton,
                             siButtonGreen,
                             siLinkButton1,
                             siIconBackButton,
                             siShardItem,
                             siMainMenuButton,
                             siComboboxSmall1};
    const TRect bounds{100, 100, 220, 132};
    const TPoint centre{160, 116};
    for (TSkinId id : skins) {
        SCOPED_TRACE(NamedSkinClassInfo(id)->Name);
        TPanel* back = Place<TPanel>(form_, siDialogPanel, TRect{0, 0, kFormWidth, kFormHeight});
        TButton* button = Place<TButton>(back, id, bounds);
        button->SetCaption(u"Apply");
        Move(TPoint{10, 10});
        Paint(form_);
        const auto normal = RectPixels(form_->Buffer.get(), bounds);
        Move(centre);
        Paint(form_);
        const auto hovered = RectPixels(form_->Buffer.get(), bounds);
        Press(centre);
        Paint(form_);
        const auto down = RectPixels(form_->Buffer.get(), bounds);
        Release(centre);
        EXPECT_NE(normal, hovered);
        EXPECT_NE(normal, down);
        Free(back);
    }
}

TEST_F(NamedSkinLookTest, AnAdviceBalloonInTheDefaultSkinCanBeRead)
{
    TButton* button = New<TButton>(form_).release();
    button->SetSkinId(siDialogButton);
    button->SetBounds(TRect{40, 130, 160, 162});
    button->ShowAdviceText(u"The folder must be empty", -1);
    ExpectVisibleBalloon(button->Advice);
    Snapshot(button->Advice, "advice-balloon.png");
}

// A game's folder in a private temporary folder, between enough sibling
// folders that the tree, which centres the chosen folder, shows none of the
// machine's own folders: "Game 13" of "Game 01" to "Game 25", holding three
// folders and readme.txt. Answers the game's folder; the private folder is
// removed with the object.
class TChooserFolder
{
public:
    TChooserFolder()
    {
        root_ = MakeTempFolder("qs-look");
        if (root_.empty())
            return;
        for (int i = 1; i <= 25; ++i)
            std::filesystem::create_directories(root_ + "/Games/Game " + (i < 10 ? "0" : "") +
                                                std::to_string(i));
        game_ = root_ + "/Games/Game 13";
        for (const char* leaf : {"/Saves", "/Screenshots", "/Mods"})
            std::filesystem::create_directories(game_ + leaf);
        std::ofstream(game_ + "/readme.txt") << "data";
    }
    ~TChooserFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    const std::string& Game() const { return game_; }

private:
    std::string root_, game_;
};

// The chooser on readme.txt of the folder, painted at 96 dpi, with the
// texts the launcher gives it for a page's file input that names no types
// (the caption "Открыть", the one filter "Все файлы (*.*)").
TFileChooseForm* PaintedChooser(TForm* owner, const std::string& folder)
{
    TFileChooseOptions request;
    request.Caption = GetI18NString(iTitle_Open);
    request.FileName = Utf8ToStr(folder + "/readme.txt");
    request.Filters = {GetI18NString(iAllFilesFilter) + u" (*.*)|*"};
    TFileChooseForm* dialog = ShowFileChooseForm(request, owner);
    dialog->ApplyDPI(96, false);
    dialog->SetActive(true);
    Paint(dialog);
    return dialog;
}

// WCAG's contrast ratio of two colours (1 to 21).
double ContrastRatio(TBGRAColor a, TBGRAColor b)
{
    auto luminance = [](TBGRAColor c) {
        double sum = 0;
        const double weights[3] = {0.0722, 0.7152, 0.2126}; // blue, green, red
        for (int32_t i = 0; i < 3; ++i) {
            const double v = ColorByte(c, i) / 255.0;
            sum += weights[i] * (v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        return sum;
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(NamedSkinLookTest, TheFileChooserShowsItsBackAndUpArrowsApart)
{
    TChooserFolder folder;
    ASSERT_FALSE(folder.Game().empty());
    TFileChooseForm* dialog = PaintedChooser(form_, folder.Game());
    const TImage* buffer = dialog->Buffer.get();
    ASSERT_NE(dialog->BackButton, nullptr);
    ASSERT_NE(dialog->UpButton, nullptr);
    const TRect back = dialog->BackButton->Bounds;
    const TRect up = dialog->UpButton->Bounds;
    EXPECT_GE(DistinctColours(buffer, back), 3u);
    EXPECT_NE(RectPixels(buffer, back), RectPixels(buffer, TRect{up.Left, up.Top, up.Left + RectWidth(back),
                                                                 up.Top + RectHeight(back)}));
    EXPECT_EQ(ColorAlpha(buffer->GetPixel(RectWidth(dialog->Bounds) / 2, 10)), 255);
    Snapshot(dialog, "file-chooser.png");
    dialog->Close(mrCancel);
}

// The files pane's names keep the cells' dark grey and stand on a light
// ground, as the folder tree's do: the pane's ground and the names' colour
// reach WCAG's contrast for body text (4.5:1), and the names' strokes are
// there in that colour.
TEST_F(NamedSkinLookTest, TheFileChoosersNamesContrastWithTheirGround)
{
    TChooserFolder folder;
    ASSERT_FALSE(folder.Game().empty());
    TFileChooseForm* dialog = PaintedChooser(form_, folder.Game());
    const TImage* buffer = dialog->Buffer.get();
    const TRect pane = dialog->FilesView->Bounds;
    std::map<TBGRAColor, int32_t> counts;
    for (TBGRAColor p : RectPixels(buffer, pane))
        ++counts[p];
    const TBGRAColor ground = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                                  return a.second < b.second;
                              })->first;
    const TBGRAColor names = 0xFF333333;
    EXPECT_GE(ContrastRatio(ground, names), 4.5) << std::hex << ground;
    EXPECT_GT(PixelsNear(buffer, pane, names), 30) << "the names' strokes";
    dialog->Close(mrCancel);
}

} // namespace
} // namespace qs_test
