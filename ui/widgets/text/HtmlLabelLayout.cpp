// The row layout of THtmlLabel: runs are measured in their fonts, broken at
// blanks, and moved back to an earlier blank when a styled run without one
// does not fit behind the runs before it.
#include "ui/widgets/text/HtmlLabel.h"

#include "base/core/Exceptions.h"
#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/gfx/text/FontsLibrary.h"
#include "ui/widgets/SkinGen.h"

#include <algorithm>
#include <atomic>

namespace {

// The width limit of the first character of a row that fits nothing.
constexpr int32_t kFirstCharLimit = 1000;
constexpr int32_t kNoLimit = 2147483647;

std::atomic<bool> backwardFailLogged{false};

bool IsHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

// Code units of the first count characters (a surrogate pair is one).
size_t CharsToUnits(const UnicodeString& text, int32_t count)
{
    size_t units = 0;
    for (int32_t i = 0; i < count && units < text.size(); ++i)
        units += (IsHighSurrogate(text[units]) && units + 1 < text.size()) ? 2 : 1;
    return units;
}

int32_t CharCount(const UnicodeString& text)
{
    int32_t count = 0;
    for (size_t i = 0; i < text.size(); i += (IsHighSurrogate(text[i]) && i + 1 < text.size()) ? 2 : 1)
        ++count;
    return count;
}

void TrimLeadingSpaces(UnicodeString& text)
{
    const size_t first = text.find_first_not_of(u' ');
    text.erase(0, first == UnicodeString::npos ? text.size() : first);
}

void TrimTrailingSpaces(UnicodeString& text)
{
    const size_t last = text.find_last_not_of(u' ');
    text.erase(last == UnicodeString::npos ? 0 : last + 1);
}

int32_t FullWidth(TDrawingFont* font, const UnicodeString& text)
{
    int32_t fitEnd = 0;
    return font->MeasureWidth(text, kNoLimit, fitEnd);
}

} // namespace

TDrawingFont* THtmlLabel::GetItemFont(const TSimpleHtmlItem& item)
{
    THtmlLabelSkin* skin = HtmlSkin();
    if (!OwnerForm || !skin)
        return nullptr;
    TDrawingFont* font = OwnerForm->GetScaledFont(skin->Font);
    if (item.Flags & kHtmlLink)
        if (TDrawingFont* link = OwnerForm->GetScaledFont(skin->LinkFont))
            return link;
    if (item.Flags & kHtmlStrong)
        if (TDrawingFont* bold = OwnerForm->GetScaledFont(skin->BoldFont))
            return bold;
    if (font && FontsLibrary && (item.Flags & (kHtmlBold | kHtmlItalic))) {
        TRasterFontParams params = font->Params();
        params.Bold = params.Bold || (item.Flags & kHtmlBold) != 0;
        params.Italic = params.Italic || (item.Flags & kHtmlItalic) != 0;
        if (TDrawingFont* styled = FontsLibrary->GetFont(params))
            return styled;
    }
    return font;
}

void THtmlLabel::ValidateEmbeddedElements()
{
    for (TVisualElement* element : EmbeddedElements)
        element->SetVisible(false);
    std::vector<bool> used(EmbeddedElements.size(), false);
    for (auto& item : Items) {
        if (!(item->Flags & kHtmlExternalElement))
            continue;
        const int32_t index = item->ElementIndex;
        if (index < 0 || index >= static_cast<int32_t>(EmbeddedElements.size())) {
            item->Flags &= ~kHtmlExternalElement;
            item->Text = u"ExtVE index incorrect " + IntToStr(index);
        } else if (used[index]) {
            item->Flags &= ~kHtmlExternalElement;
            item->Text = u"ExtVE index reused " + IntToStr(index);
        } else {
            used[index] = true;
        }
    }
}

void THtmlLabel::Layout()
{
    if (!Rows.empty())
        return;
    ValidateEmbeddedElements();
    THtmlLabelSkin* skin = HtmlSkin();
    bool barNeeded = false;
    if (!Markup.empty() && !Items.empty() && GetWidth() != 0 && OwnerForm && skin) {
        BuildRows(Bounds.Left, Bounds.Top, Bounds.Right, Bounds.Bottom);
        if (ScrollBar && !Rows.empty() && Rows.back().Bottom > Bounds.Bottom) {
            const TRect margins = OwnerForm->GetScaledRect(skin->ScrollMargins);
            const int32_t barWidth = OwnerForm->GetScaledSize(skin->ScrollBarWidth);
            // The bar needs room beside the text.
            if (margins.Right + barWidth < GetWidth()) {
                barNeeded = true;
                BuildRows(Bounds.Left, Bounds.Top, Bounds.Right - (margins.Left + margins.Right + barWidth),
                          Bounds.Bottom);
            }
        }
    }
    UpdateScrollBar(barNeeded && !Rows.empty());
}

void THtmlLabel::BuildRows(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    Rows.clear();
    THtmlLabelSkin* skin = HtmlSkin();
    const TTextDrawFormat format = skin->TextFormat;
    const bool singleLine = HasTextDrawFlag(format, tdfSingleLine);
    TDrawingFont* normalFont = OwnerForm->GetScaledFont(skin->Font);
    const int32_t normalHeight = normalFont ? normalFont->LineHeight() : 0;
    const int32_t lineHeight = OwnerForm->GetScaledSize(skin->LineHeight);

    int32_t x = left;
    int32_t y = top;
    THtmlRow row;
    // The item of each fragment of the open row.
    std::vector<int32_t> rowItems;
    UnicodeString rest;
    bool hasRest = false;
    size_t i = 0;

    const auto closeRow = [&] {
        row.Left = left;
        row.Right = x;
        row.Top = y;
        int32_t height = normalHeight;
        int32_t ascent = 0;
        for (const THtmlFragment& f : row.Fragments) {
            height = std::max(height, f.Height);
            ascent = std::max(ascent, f.Ascent);
        }
        for (THtmlFragment& f : row.Fragments)
            f.Offset = ascent - f.Ascent;
        row.Bottom = y + height;
        row.FirstItem = rowItems.empty() ? static_cast<int32_t>(i) : rowItems.front();
        const int32_t slack = (right - left) - (x - left);
        int32_t shift = 0;
        if (slack > 0 && HasTextDrawFlag(format, tdfAlignRight))
            shift = slack;
        else if (slack > 0 && HasTextDrawFlag(format, tdfAlignHCenter))
            shift = slack / 2;
        row.Left += shift;
        row.Right += shift;
        Rows.push_back(std::move(row));
        row = THtmlRow{};
        rowItems.clear();
        y += lineHeight >= 1 ? lineHeight : height;
        x = left;
        if (hasRest) {
            size_t skip = 0;
            while (skip < rest.size() && rest[skip] < 33)
                ++skip;
            rest.erase(0, skip);
        }
    };
    const auto addFragment = [&](int32_t width, const UnicodeString& text, bool cut, int32_t height,
                                 int32_t ascent) {
        row.Fragments.push_back(THtmlFragment{width, 0, text, cut, height, ascent});
        rowItems.push_back(static_cast<int32_t>(i));
        x += width;
    };

    while (i < Items.size()) {
        const TSimpleHtmlItem& item = *Items[i];
        if (item.Flags & kHtmlLineBreak) {
            closeRow();
            ++i;
            continue;
        }
        if (item.Flags & kHtmlExternalElement) {
            TVisualElement* element = EmbeddedElements[item.ElementIndex];
            const int32_t width = element->GetWidth();
            const int32_t height = element->GetHeight();
            if (!singleLine && x > left && x + width > right) {
                closeRow();
                continue;
            }
            addFragment(width, {}, false, height, height);
            ++i;
            continue;
        }
        TDrawingFont* font = GetItemFont(item);
        UnicodeString text = hasRest ? rest : item.Text;
        hasRest = false;
        rest.clear();
        if (x == left)
            TrimLeadingSpaces(text);
        if (!font || text.empty()) {
            addFragment(0, text, false, font ? font->LineHeight() : 0, font ? font->TopToBaseline() : 0);
            ++i;
            continue;
        }
        int32_t fitEnd = 0;
        int32_t width = font->MeasureWidth(text, right - x + 1, fitEnd);
        if (fitEnd <= 1 && x == left) {
            // A row always takes at least one character; the rows get as
            // narrow as that character.
            int32_t firstEnd = 0;
            width = font->MeasureWidth(text.substr(0, CharsToUnits(text, 1)), kFirstCharLimit, firstEnd);
            right = x + width;
            fitEnd = 2;
        }
        const bool fits = fitEnd > CharCount(text);
        UnicodeString placed = text;
        bool cut = false;
        if (!fits && singleLine) {
            cut = true;
        } else if (!fits) {
            const size_t fitUnits = CharsToUnits(text, fitEnd - 1);
            // A blank right after the fitting characters ends a word that
            // fits exactly, so it is a break as well.
            size_t space = UnicodeString::npos;
            if (fitUnits < text.size() && text[fitUnits] == u' ')
                space = fitUnits;
            else if (fitUnits > 0)
                space = text.rfind(u' ', fitUnits - 1);
            if (space != UnicodeString::npos) {
                placed = text.substr(0, space);
                rest = text.substr(space);
            } else if (x == left) {
                placed = text.substr(0, fitUnits);
                rest = text.substr(fitUnits);
            } else {
                // Nothing of this run fits behind the row's fragments: an
                // earlier blank becomes the break.
                size_t count = row.Fragments.size();
                if (count == 0)
                    throw EAssertionFailed(u"THtmlLabel backward fail " + Markup);
                while (true) {
                    THtmlFragment& f = row.Fragments[count - 1];
                    const int32_t fragmentItem = rowItems[count - 1];
                    const TSimpleHtmlItem& previous = *Items[fragmentItem];
                    const bool isText = !(previous.Flags & kHtmlExternalElement);
                    if (isText && !f.Text.empty() && f.Text.back() == u' ') {
                        i = fragmentItem + 1;
                        break;
                    }
                    const size_t lastSpace = isText ? f.Text.rfind(u' ') : UnicodeString::npos;
                    if (lastSpace != UnicodeString::npos && lastSpace >= 1) {
                        const UnicodeString kept = f.Text.substr(0, lastSpace);
                        TDrawingFont* previousFont = GetItemFont(previous);
                        int32_t keptEnd = 0;
                        const int32_t keptWidth = previousFont->MeasureWidth(kept, f.Width, keptEnd);
                        if (keptEnd != CharCount(kept) + 1 && !backwardFailLogged.exchange(true)) {
                            const EAssertionFailed failure(u"THtmlLabel backward fail 2 " + Markup);
                            LogException(GlobalLogger.load(), &failure);
                        }
                        rest = f.Text.substr(lastSpace);
                        hasRest = true;
                        x -= f.Width - keptWidth;
                        f.Text = kept;
                        f.Width = keptWidth;
                        i = fragmentItem;
                        break;
                    }
                    if (count > 1) {
                        x -= f.Width;
                        row.Fragments.pop_back();
                        rowItems.pop_back();
                        --count;
                        continue;
                    }
                    i = fragmentItem + 1;
                    break;
                }
                closeRow();
                continue;
            }
            hasRest = true;
            TrimTrailingSpaces(placed);
            width = FullWidth(font, placed);
        }
        addFragment(width, placed, cut, font->LineHeight(), font->TopToBaseline());
        if (hasRest)
            closeRow();
        else
            ++i;
    }
    if (!row.Fragments.empty())
        closeRow();
    if (singleLine && Rows.size() > 1)
        Rows.resize(1);
    if (!Rows.empty() && Rows.back().Bottom < bottom) {
        int32_t shift = 0;
        if (HasTextDrawFlag(format, tdfAlignBottom))
            shift = bottom - Rows.back().Bottom;
        else if (HasTextDrawFlag(format, tdfAlignVCenter))
            shift = (bottom - Rows.back().Bottom) / 2;
        for (THtmlRow& r : Rows) {
            r.Top += shift;
            r.Bottom += shift;
        }
    }
}
