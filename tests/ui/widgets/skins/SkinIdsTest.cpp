/*
 * Checks the named skins at three levels: ids and the class names tied to them, the lookup from a
 * kind name to its default id, and the field values an object holds once created. SkinClasses() is
 * indexed by id and creates named skins, while SkinKinds() lists the kinds with their reflected
 * fields. Creating from the id table gives a kind's defaults overlaid with the named values; New
 * on a kind gives the defaults alone. The colour shifts are the one piece of global state changed
 * here, and the test that changes them puts them back itself.
 */
#include "ui/widgets/skins/SkinIds.h"

#include "ui/framework/skins/SkinColorShifts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// A kind name resolves to the first id whose class belongs to that kind, so "TFormSkin" gives
// siMainFormNano. Kinds without any named skin, such as TControlSkin, resolve to siNull.
TEST(SkinIdsTest, DefaultSkinOfEveryKindIsItsFirstNamedSkin)
{
    struct TCase
    {
        const char* Kind;
        TSkinId Expected;
    };
    // clang-format off
    const TCase cases[] = {
        {"TAdviceFormSkin", siAdviceForm},           {"TAnimatedGaugeSkin", siGauge},
        {"TBaseUserAvatarPanelSkin", siUserAvatarPanel}, {"TBlurControlSkin", siMainBlurControl},
        {"TButtonSkin", siActionBtnDkGray},          {"TCheckBoxSkin", siCheckBox},
        {"TComboBoxSkin", siComboBox},               {"TCommonSkin", siCommon},
        {"TDialogFormSkin", siAboutForm},            {"TFileChooseFormSkin", siFileChoose},
        {"TFilterEditSkin", siEdit},                 {"TFolderFilesViewSkin", siFolderFilesView},
        {"TFolderTreeViewSkin", siFolderTree},       {"TFormSkin", siMainFormNano},
        {"TFoundListBoxSkin", siFoundGamesListBox},  {"TGridCellSkin", siFolderFilesViewFixedCell},
        {"THintFormSkin", siHintForm},               {"THtmlLabelSkin", siCenteredTextHtml},
        {"TImageSkin", siBestPingCNImage},           {"TLabelPanelSkin", siMarketDiscountLabelPanel},
        {"TLabelSkin", siAbstractSelectText},        {"TLabelWithIconSkin", siDistribSizeLabel},
        {"TListboxSkin", siComboBoxListBox},         {"TLtGrayButtonSkin", siIconBackButton},
        {"TMarketButtonSkin", siActionButtonNano},   {"TMenuItemSkin", siFileListLargeMenuItem},
        {"TPanelSkin", siAuthIconPanel},             {"TPopupMenuFormSkin", siPopupForm},
        {"TRightMarketSubButtonSkin", siBlueMarketButtonRight}, {"TScrollbarSkin", siHScrollbar},
        {"TUISchemeSkin", siUISchemeQwBlue},
        {"TChromeControlSkin", siNull},  {"TControlSkin", siNull},    {"TDialogControlSkin", siNull},
        {"TEditSkin", siNull},           {"TGaugeSkin", siNull},      {"TGridSkin", siNull},
        {"TTabbedPanelSkin", siNull},    {"TVisualEffectSkin", siNull},
    };
    // clang-format on
    std::set<std::string> kinds;
    for (const TSkinKindInfo& kind : SkinKinds())
        kinds.insert(kind.Class.ClassName());
    // Equal sizes plus the count() check on each row mean the two lists hold the same kinds. A
    // kind added to SkinKinds() without a row in the table stops the test here.
    ASSERT_EQ(kinds.size(), std::size(cases));
    for (const TCase& c : cases) {
        EXPECT_TRUE(kinds.count(c.Kind)) << c.Kind;
        EXPECT_EQ(FindDefaultSkinId(c.Kind), c.Expected) << c.Kind;
    }
    // Pins the numbers themselves: an id inserted ahead of one of these shifts it and fails the
    // check.
    EXPECT_EQ(siAdviceForm, 11);
    EXPECT_EQ(siMainFormNano, 152);
    // A prefix of a class name is no kind; the name must be followed by "_".
    EXPECT_EQ(FindDefaultSkinId("TButton"), siNull);
    // The lookup adds its own underscore, so this text would need a class name starting with
    // "TButtonSkin__".
    EXPECT_EQ(FindDefaultSkinId("TButtonSkin_"), siNull);
    EXPECT_EQ(FindDefaultSkinId(""), siNull);
}

TEST(SkinIdsTest, SkinClassTableHoldsOneNamedClassPerIdAndNoneForNull)
{
    const auto& classes = SkinClasses();
    // Slot 0 stands for siNull and stays empty; the named skins fill slots 1 to 248.
    ASSERT_EQ(classes.size(), 249u);
    EXPECT_FALSE(classes[siNull]);
    EXPECT_STREQ(SkinClassName(siNull), "");
    EXPECT_TRUE(NamedSkinAssignments(siNull).empty());

    std::set<std::string> names;
    for (int id = 1; id < kSkinIdCount; ++id) {
        const TSkinClass& skinClass = classes[id];
        // Has to stop the test on an empty entry, because Info() is dereferenced just below.
        ASSERT_TRUE(skinClass) << id;
        const std::string name = skinClass.ClassName();
        // The kind is read from the direct parent, so a named class must derive from its kind with
        // no class in between.
        const std::string kind = skinClass.Info()->Parent->Name;
        EXPECT_EQ(name, SkinClassName(static_cast<TSkinId>(id)));
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test: "TButtonSkin_HomeButton" begins with "TButtonSkin_".
        EXPECT_EQ(name.rfind(kind + "_", 0), 0u) << name;
        // insert() reports false in second when the name is already there, so two ids sharing a
        // class name fail at the later id.
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_TRUE(skinClass.InheritsFrom(TSkin::StaticClass())) << name;
    }
    // Compares addresses, not names: both routes must lead to the same type record, since class
    // checks rely on identity.
    EXPECT_EQ(classes[siHomeButton].Info(), NamedSkinClassInfo(siHomeButton));
    EXPECT_EQ(NamedSkinClassInfo(siNull), nullptr);
    EXPECT_EQ(classes[siHomeButton].ClassName(), "TButtonSkin_HomeButton");
    EXPECT_TRUE(classes[siHomeButton].InheritsFrom(TDialogControlSkin::StaticClass()));
    EXPECT_FALSE(classes[siHomeButton].InheritsFrom(TLabelSkin::StaticClass()));
    EXPECT_EQ(classes[siIconBackButton].Info()->Parent, TLtGrayButtonSkin::StaticClass());
    EXPECT_EQ(siCommon, 73);
    EXPECT_EQ(siHomeButton, 122);
    EXPECT_EQ(siWhitePanelWithBorder, 248);
}

TEST(SkinIdsTest, SkinIdTextIsDecimal)
{
    EXPECT_EQ(GetSkinIdText(siCommon), u"73");
    EXPECT_EQ(GetSkinIdText(siNull), u"0");
    EXPECT_EQ(GetSkinIdText(siWhitePanelWithBorder), u"248");
}

TEST(SkinIdsTest, NamedSkinMadeFromTheTableRunsItsKindThenItsValues)
{
    // The argument becomes the object's Shared() flag. The kind's constructor runs first and the
    // named values overwrite it: IconSpacing goes from 6 to 12 and IconPlacement from 1 to 4,
    // while Cursor keeps the kind's value.
    const TOwned<TSkin> skin = SkinClasses()[siHomeButton].Create(true);
    EXPECT_TRUE(skin->Shared());
    EXPECT_EQ(skin->ClassType(), SkinClasses()[siHomeButton].Info());
    EXPECT_EQ(skin->ClassName(), "TButtonSkin_HomeButton");
    EXPECT_TRUE(skin->Is<TDialogControlSkin>());
    EXPECT_FALSE(skin->Is<TLtGrayButtonSkin>());
    // Guards the static_cast below, which would be undefined on an object of another class.
    ASSERT_TRUE(skin->Is<TButtonSkin>());
    const auto& button = static_cast<const TButtonSkin&>(*skin);
    // The top byte is alpha: 0x99 is 153 of 255, or 60 percent. The pressed text uses the same
    // colour fully opaque.
    EXPECT_EQ(button.TextColor, 0x99F5F5F7u);
    EXPECT_EQ(button.DownTextColor, 0xFFF5F5F7u);
    EXPECT_EQ(button.Icon.Value, u"IconHome.png|TrWhiteToNormal");
    EXPECT_EQ(button.TextMargins.Rect.Left, 48);
    EXPECT_EQ(button.TextMargins.Rect.Right, 5);
    EXPECT_EQ(button.IconSpacing.Value, 12);
    EXPECT_EQ(button.IconPlacement, 4);
    EXPECT_EQ(button.Cursor, crHandPoint);
    EXPECT_EQ(button.AdviceFormSkinId, siAdviceForm); // the kind chain's default
    // A new object starts at -1, which matches no real DPI.
    EXPECT_EQ(button.HoverImage.CachedDpi, -1);
    EXPECT_EQ(button.TextMargins.CachedDpi, -1);

    // A private object of the kind carries only the kind's defaults.
    const TOwned<TButtonSkin> plain = New<TButtonSkin>(false);
    EXPECT_FALSE(plain->Shared());
    EXPECT_EQ(plain->TextColor, 0u);
    EXPECT_EQ(plain->Cursor, crHandPoint);
    EXPECT_EQ(plain->IconSpacing.Value, 6);
    EXPECT_EQ(plain->IconPlacement, 1);
}

// The reflection tables drive every assignment; each field must name its own
// member, so a kind's fields lie at distinct places inside the object.
TEST(SkinIdsTest, EveryFieldOfEveryKindNamesItsOwnMember)
{
    for (const TSkinKindInfo& kind : SkinKinds()) {
        // The fields need a live object of exactly this kind: the member pointers are applied
        // through TSkin although the members belong to derived classes.
        const TOwned<TSkin> skin = kind.Class.Create(false);
        const auto* begin = reinterpret_cast<const char*>(skin.get());
        // Starts empty for each kind, as addresses are only comparable within one object.
        std::set<const void*> places;
        // Climbs from the kind to the root so that inherited fields are checked together with its
        // own. A class on the way that has no entry in SkinKinds() adds no fields.
        for (TClass c = kind.Class.Info(); c; c = c->Parent)
            for (const TSkinKindInfo& k : SkinKinds())
                if (k.Class.Info() == c)
                    for (const TSkinField& f : k.Fields) {
                        const TSkinMember& m = f.Member;
                        // Stays null for a field type without a case below, which then fails the
                        // comparison with begin.
                        const void* place = nullptr;
                        // Type decides which member pointer of TSkinMember may be used. Text
                        // formats are stored as plain 32-bit integers, so they share the sftInt32
                        // case.
                        switch (f.Type) {
                        case sftInt32:
                        case sftTextFormat:
                            place = &(skin.get()->*m.Int32);
                            break;
                        case sftBool:
                            place = &(skin.get()->*m.Bool);
                            break;
                        case sftColor:
                            place = &(skin.get()->*m.Color);
                            break;
                        case sftSkinId:
                            place = &(skin.get()->*m.SkinId);
                            break;
                        case sftCursor:
                            place = &(skin.get()->*m.Cursor);
                            break;
                        case sftImage:
                            place = &(skin.get()->*m.Image);
                            break;
                        case sftFont:
                            place = &(skin.get()->*m.Font);
                            break;
                        case sftRect:
                            place = &(skin.get()->*m.Rect);
                            break;
                        case sftSize:
                            place = &(skin.get()->*m.Size);
                            break;
                        }
                        const auto* p = static_cast<const char*>(place);
                        EXPECT_GT(p, begin) << kind.Class.ClassName() << "." << f.Name;
                        // Two table rows naming one member give the same address; the second
                        // insert fails and the message names that row's field.
                        EXPECT_TRUE(places.insert(place).second) << kind.Class.ClassName() << "." << f.Name;
                    }
    }
}

TEST(SkinIdsTest, FieldsAreReadThroughTheirMembers)
{
    const TOwned<TSkin> form = SkinClasses()[siMainFormLinux].Create(true);
    const auto& f = static_cast<const TDialogFormSkin&>(*form);
    EXPECT_EQ(f.CaptionTextIndent.Value, 47);
    EXPECT_EQ(f.CaptionTextTop.Value, 10);
    EXPECT_EQ(f.FrameImageMargins.Rect.Top, 50);
    // Unscaled belongs to the single margins value: one skin can hold both kinds side by side.
    EXPECT_TRUE(f.ClientMargins.Unscaled);
    EXPECT_FALSE(f.FrameImageMargins.Unscaled);
    EXPECT_EQ(f.CaptionTextFormat, TextDrawBit(tdfSingleLine) | TextDrawBit(tdfEndEllipsis) |
                                       TextDrawBit(tdfAlignLeft) | TextDrawBit(tdfAlignVCenter));
    EXPECT_EQ(f.CaptionTextColorInactive, 0xFFB0B0B3u);
    EXPECT_EQ(f.MinimizeButtonSkinId, siCaptionButtonMinimizeLinux);
    EXPECT_EQ(f.ResizeCornerLength.Value, 20);
    EXPECT_EQ(f.ExtraValue1, 10);
    EXPECT_EQ(f.MessageButtonGap.Value, 15);

    const TOwned<TSkin> balloon = SkinClasses()[siMarketAdviceForm].Create(true);
    const auto& b = static_cast<const TAdviceFormSkin&>(*balloon);
    EXPECT_EQ(b.FrameImage.Value, u"Balloon_normal.png");
    EXPECT_EQ(b.FrameImage.ScaleMode, kSkinImagePixelSize);
    EXPECT_TRUE(b.FrameImageMargins.Unscaled);
    EXPECT_TRUE(b.HideOnMouseLeave);
    EXPECT_EQ(b.HtmlLabelSkinId, siMarketAdviceHtmlLabel);

    const TOwned<TFileChooseFormSkin> chooser = New<TFileChooseFormSkin>(false);
    EXPECT_EQ(chooser->SplitterSkinId, siVSplitterLight);
    EXPECT_EQ(chooser->CancelButtonSkinId, siDialogButton);
    EXPECT_EQ(chooser->FilesPanelSkinId, siWhitePanelWithBorder);
    // The temporary owner lives until the whole expression ends, long enough to read the field.
    EXPECT_EQ(New<TMarketButtonSkin>(false)->Cursor, crHandPoint);
    EXPECT_EQ(New<TCommonSkin>(false)->ActiveDarkColorShift, INT32_MAX);
}

// Computed colours are made when the skin object is made, with the shifts
// of that moment (the common skin may change the dark ones first).
TEST(SkinIdsTest, ComputedColoursUseTheShiftsOfTheirConstruction)
{
    const TSkinColorShifts saved = SkinColorShifts();
    // The values are picked to be traceable. Shifts of 0 and -16 turn 0xB0 into 0xB0 for hover and
    // 0xA0 for pressed; -3 turns 0x23 into 0x20 for the grey button.
    SkinColorShifts().ActiveDarkColorShift = 0;
    SkinColorShifts().PressedDarkColorShift = -16;
    SkinColorShifts().ActiveColorShift = -3;
    const TOwned<TSkin> user = SkinClasses()[siButtonUserName].Create(true);
    const TOwned<TLtGrayButtonSkin> gray = New<TLtGrayButtonSkin>(false);
    // Restored before the next object is made, which must see the usual shifts. The objects above
    // keep their colours, because these were computed at construction.
    SkinColorShifts() = saved;
    EXPECT_EQ(static_cast<const TButtonSkin&>(*user).HoverTextColor, 0xFFB0B0B2u);
    EXPECT_EQ(static_cast<const TButtonSkin&>(*user).DownTextColor, 0xFFA0A0A2u);
    EXPECT_EQ(gray->HoverTextColor, 0xFF202020u);

    const TOwned<TLtGrayButtonSkin> grayDefault = New<TLtGrayButtonSkin>(false);
    // 0x23 is 35, and the usual shift of -20 gives 15, or 0x0F, in each colour channel; alpha
    // stays at 0xFF.
    EXPECT_EQ(grayDefault->HoverTextColor, 0xFF0F0F0Fu);
    EXPECT_EQ(grayDefault->DownTextColor, 0xFF000000u);
    EXPECT_EQ(gray->DisabledTextColor, 0xFF777777u);
    EXPECT_TRUE(gray->IconAboveCaption);
}

} // namespace
