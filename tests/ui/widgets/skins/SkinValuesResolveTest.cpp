// Every image and font text of every kind's defaults and of every named
// skin resolves at the four common DPIs.
#include "ui/widgets/skins/SkinLibrary.h"

#include "tests/ui/gfx/ImageTestSupport.h"
#include "ui/framework/skins/SkinFields.h"
#include "ui/gfx/text/FontsLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace {

// Stands in for a real form's scaling: form points to an int32_t holding the DPI, so 9 at 120
// gives 11.25, which becomes 11 for modes 1 and 3 and 12 for mode 2. Modes 1 and 3 differ only
// below zero, where -11.25 becomes -11 and -12.
int32_t ScaleByDpi(void* form, double value, int32_t roundMode)
{
    const double v = value * *static_cast<int32_t*>(form) / 96.0;
    switch (roundMode) {
    case 1:
        return static_cast<int32_t>(std::trunc(v));
    case 2:
        return static_cast<int32_t>(std::ceil(v));
    case 3:
        return static_cast<int32_t>(std::floor(v));
    default:
        // Under the default rounding mode a tie goes to the even number: 2 at 120 DPI is 2.5 and
        // becomes 2.
        return static_cast<int32_t>(std::nearbyint(v));
    }
}

// The sets drop repeats, so a text shared by several skins is resolved once per DPI. An image is
// keyed by its text and its Number together, as both are passed to the lookup.
void Collect(const TSkinField& field, const TSkinValue& value,
             std::set<std::pair<std::u16string, int>>& images, std::set<std::u16string>& fonts)
{
    if (field.Type == sftImage && value.Text[0] != 0)
        images.insert({value.Text, int(value.Number)});
    if (field.Type == sftFont && value.Text[0] != 0)
        fonts.insert(value.Text);
}

} // namespace

TEST(SkinValuesResolve, EveryImageAndFontTextAtFourDpis)
{
    ASSERT_TRUE(EnsureImageLibrary());
    if (FontsLibrary == nullptr)
        CreateFontsLibrary();
    auto library = New<TMainApplicationSkinLibrary>(UnicodeString());
    std::set<std::pair<std::u16string, int>> images;
    std::set<std::u16string> fonts;
    for (const TSkinKindInfo& kind : SkinKinds())
        for (const TSkinField& field : kind.Fields)
            Collect(field, field.Default, images, fonts);
    for (int id = 1; id < kSkinIdCount; ++id)
        for (const TSkinAssignment& a : NamedSkinAssignments(TSkinId(id)))
            Collect(*a.Field, a.Value, images, fonts);
    // Without these two checks, empty sets would let the loops below pass without testing
    // anything.
    ASSERT_FALSE(images.empty());
    ASSERT_FALSE(fonts.empty());
    for (int32_t dpi : {96, 120, 144, 192}) {
        for (const auto& [text, kind] : images) {
            // Catching per text lets the remaining texts still be tried after one throws.
            try {
                EXPECT_NE(library->GetTransformedImage(text, kind, 0, ScaleByDpi, &dpi), nullptr);
            } catch (const std::exception& e) {
                ADD_FAILURE() << StrToUtf8(text) << " kind " << kind << " at " << dpi << ": " << e.what();
            }
        }
        for (const std::u16string& fontText : fonts) {
            try {
                EXPECT_NE(library->GetFont(fontText, 0, ScaleByDpi, &dpi), nullptr);
            } catch (const std::exception& e) {
                ADD_FAILURE() << StrToUtf8(fontText) << " at " << dpi << ": " << e.what();
            }
        }
    }
}
