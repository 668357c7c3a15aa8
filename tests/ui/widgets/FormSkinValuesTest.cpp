/*
 * Looks up a skin's values as a struct of pointers and compares them with the addresses of the
 * skin's own fields, so the struct is a view into the skin and not a copy. A skin of the wrong
 * kind makes the lookup answer false. The last test replaces the global form skin binding and puts
 * the earlier one back.
 */
#include "ui/widgets/FormSkinValues.h"

#include "ui/widgets/SkinGen.h"

#include <gtest/gtest.h>

TEST(FormSkinValuesTest, FormsReadTheFormSkinKindsFieldsByTheirRoles)
{
    TOwned<TDialogFormSkin> skin = New<TDialogFormSkin>(false);
    TFormSkinValues v;
    ASSERT_TRUE(GetFormSkinValues(skin.get(), v));
    // Addresses are compared, not values: two fields with equal defaults would hide a swapped
    // mapping.
    EXPECT_EQ(v.FrameMargins, &skin->FrameImageMargins);
    EXPECT_EQ(v.InactiveFrameImage, &skin->FrameImage);
    EXPECT_EQ(v.InactiveMaximizedFrameImage, &skin->MaximizedFrameImage);
    EXPECT_EQ(v.HitMapImage, &skin->HitTestImage);
    EXPECT_EQ(v.HitMapMargins, &skin->ResizeCornerSizes);
    EXPECT_EQ(v.CornerSize, &skin->ResizeCornerLength);
    EXPECT_EQ(v.OutlineWidth, &skin->BorderWidth);
    EXPECT_EQ(v.BorderColor, &skin->OuterBorderColor);
    EXPECT_EQ(v.InactiveOutlineColor, &skin->InactiveBorderColor);
    EXPECT_EQ(v.ActiveOutlineColor, &skin->ActiveBorderColor);
    EXPECT_EQ(v.InactiveCaptionColor, &skin->CaptionTextColorInactive);
    // Built frames: the caption band takes the caption colour, the rest the
    // body colour.
    EXPECT_EQ(v.InactiveFrameTopColor, &skin->FrameCaptionColor);
    EXPECT_EQ(v.ActiveFrameBottomColor, &skin->ActiveFrameBodyColor);
    EXPECT_EQ(skin->ResizeCornerLength.Value, 15);

    TOwned<TControlSkin> control = New<TControlSkin>(false);
    EXPECT_FALSE(GetFormSkinValues(control.get(), v));
}

TEST(FormSkinValuesTest, HintFormSkinsAnswerTheirTextValuesAndFormValues)
{
    TOwned<THintFormSkin> skin = New<THintFormSkin>(false);
    THintSkinValues h;
    ASSERT_TRUE(GetHintSkinValues(skin.get(), h));
    EXPECT_EQ(h.Font, &skin->Font);
    EXPECT_EQ(h.MaxWidth, &skin->MaxWidth);
    EXPECT_EQ(h.TextFormat, &skin->TextFormat);
    EXPECT_EQ(h.TextColor, &skin->TextColor);
    TFormSkinValues v;
    EXPECT_TRUE(GetFormSkinValues(skin.get(), v)) << "a hint skin is a form skin";

    // The relation goes one way: a plain form skin is refused as a hint skin.
    TOwned<TFormSkin> form = New<TFormSkin>(false);
    EXPECT_FALSE(GetHintSkinValues(form.get(), h));
}

TEST(FormSkinValuesTest, InstallMakesTheFormSkinTheFormsSkinClass)
{
    // Copied before the install and put back at the end, since the binding outlives this test. The
    // checks between are EXPECTs, which carry on after a failure, so the restore still runs.
    const TFormSkinBinding previous = FormSkinBinding();
    InstallFormSkinBinding();
    EXPECT_TRUE(FormSkinBinding().SkinClass == TSkinClass::Of<TFormSkin>());
    EXPECT_NE(FormSkinBinding().LargestIconImage, nullptr);
    EXPECT_EQ(FormSkinBinding().GetHintValues, &GetHintSkinValues);
    SetFormSkinBinding(previous);
}
