// The row layout of THtmlLabel: runs are measured in their fonts (runs that
// mix both directions or offer no blank by THtmlRunMeasure), broken at
// blanks, and moved back to an earlier blank when a styled run without one
// does not fit behind the runs before it.
#include "ui/widgets/text/HtmlLabel.h"

#include "base/core/Exceptions.h"
#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/text/BidiUnits.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/gfx/text/FontsLibrary.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/text/HtmlRunMeasure.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

// The width limit of the first character of a row that fits nothing.
constexpr int32_t kFirstCharLimit = 1000;

std::atomic<bool> backwardFailLogged{false};

int32_t FullWidth(TDrawingFont* font, const UnicodeString& text)
{
    int32_t fitEnd = 0;
    return font->MeasureWidth(text, kNoMeasureLimit, fitEnd);
}

// A run is measured over a window of its start, grown from this many units.
constexpr size_t kFirstWindowUnits = 64;

bool IsRightToLeftUnit(char16_t c)
{
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// Where a window of at least length units of text ends, and how far before
// that end a cut must fall to be the text's own: at the first blank from
// length on that stands between characters of the text's own direction
// (shaping never joins across a blank, and a run of the other direction
// that goes on after it would place its start otherwise), else at the first
// boundary between characters. text.size() when the window would be all of
// it.
size_t WindowEnd(std::u16string_view text, size_t length, size_t& margin)
{
    bool rightToLeft = false;
    for (char16_t c : text.substr(0, std::min(text.size(), THtmlRunMeasure::kBlankSearchUnits)))
        if (IsRightToLeftUnit(c) || IsLeftToRightLetter(c)) {
            rightToLeft = IsRightToLeftUnit(c);
            break;
        }
    const auto other = [&](char16_t c) {
        return rightToLeft ? IsLeftToRightLetter(c) : IsRightToLeftUnit(c);
    };
    const size_t last = std::min(text.size(), length + THtmlRunMeasure::kBlankSearchUnits);
    for (size_t blank = length; blank + 1 < last; ++blank)
        if (text[blank] == u' ' && !other(text[blank - 1]) && !other(text[blank + 1])) {
            margin = 1;
            return blank;
        }
    size_t end = length;
    while (end < text.size() && ContinuesCharacter(text, end))
        ++end;
    margin = THtmlRunMeasure::kCharacterMargin;
    return end;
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

// Breaks the label's items into rows. The rest of a run that goes on in the
// next row is kept as a position in its item's text, and only about a row's
// worth of characters is measured for each row, so a long run costs time in
// proportion to its length.
class THtmlRowBuilder
{
public:
    THtmlRowBuilder(THtmlLabel& label, int32_t left, int32_t top, int32_t right)
        : label_(label), items_(label.Items), left_(left), right_(right), x_(left), y_(top)
    {
        THtmlLabelSkin* skin = label.HtmlSkin();
        format_ = skin->TextFormat;
        singleLine_ = HasTextDrawFlag(format_, tdfSingleLine);
        TDrawingFont* normalFont = label.OwnerForm->GetScaledFont(skin->Font);
        normalHeight_ = normalFont ? normalFont->LineHeight() : 0;
        lineHeight_ = label.OwnerForm->GetScaledSize(skin->LineHeight);
    }

    void Build()
    {
        while (i_ < items_.size())
            PlaceItem(*items_[i_]);
        if (!row_.Fragments.empty())
            CloseRow();
    }

private:
    void PlaceItem(const TSimpleHtmlItem& item)
    {
        if (item.Flags & kHtmlLineBreak) {
            CloseRow();
            ++i_;
            return;
        }
        if (item.Flags & kHtmlExternalElement) {
            TVisualElement* element = label_.EmbeddedElements[item.ElementIndex];
            const int32_t width = element->GetWidth();
            const int32_t height = element->GetHeight();
            if (!singleLine_ && x_ > left_ && x_ + width > right_) {
                CloseRow();
                return;
            }
            AddFragment(width, {}, 0, false, height, height);
            ++i_;
            return;
        }
        PlaceText(item);
    }

    void PlaceText(const TSimpleHtmlItem& item)
    {
        TDrawingFont* font = label_.GetItemFont(item);
        size_t start = hasRest_ ? restStart_ : 0;
        hasRest_ = false;
        const std::u16string_view whole(item.Text);
        if (x_ == left_)
            while (start < whole.size() && whole[start] == u' ')
                ++start;
        const std::u16string_view text = whole.substr(start);
        if (!font || text.empty()) {
            AddFragment(0, UnicodeString(text), start, false, font ? font->LineHeight() : 0,
                        font ? font->TopToBaseline() : 0);
            ++i_;
            return;
        }
        int32_t fitEnd = 0, width = 0;
        // A row the chunk measure placed has its width (its own text's).
        const bool measured = MeasureRun(*font, item.Text, start, right_ - x_ + 1, width, fitEnd);
        if (!measured)
            width = Measure(font, text, right_ - x_ + 1, fitEnd);
        if (fitEnd <= 1 && x_ == left_)
            width = FitRowStart(font, item.Text, start, fitEnd);
        // fitEnd counts code units: one past the last that fits.
        const bool fits = size_t(fitEnd) > text.size();
        size_t placedEnd = text.size();
        bool cut = false;
        if (!fits && singleLine_) {
            cut = true;
        } else if (!fits) {
            const size_t fitUnits = size_t(fitEnd - 1);
            // A blank right after the fitting characters ends a word that
            // fits exactly, so it is a break as well.
            size_t space = std::u16string_view::npos;
            if (fitUnits < text.size() && text[fitUnits] == u' ')
                space = fitUnits;
            else if (fitUnits > 0)
                space = text.rfind(u' ', fitUnits - 1);
            if (space != std::u16string_view::npos) {
                placedEnd = space;
            } else if (x_ == left_) {
                placedEnd = fitUnits;
            } else {
                MoveBackToABlank();
                CloseRow();
                return;
            }
            hasRest_ = true;
            restStart_ = start + placedEnd;
            while (placedEnd > 0 && text[placedEnd - 1] == u' ')
                --placedEnd;
        }
        UnicodeString placed(text.substr(0, placedEnd));
        if (hasRest_ && !measured)
            width = FullWidth(font, placed);
        AddFragment(width, std::move(placed), start, cut, font->LineHeight(), font->TopToBaseline());
        if (hasRest_)
            CloseRow();
        else
            ++i_;
    }

    // Units of the character at index (two for a surrogate pair).
    static size_t CharUnits(std::u16string_view text, size_t index)
    {
        return (IsHighSurrogate(text[index]) && index + 1 < text.size()) ? 2 : 1;
    }

    // The row from start of a run that mixes both directions or offers no
    // break, measured from shapings of long chunks (THtmlRunMeasure); False
    // for other runs and rows that it does not measure.
    bool MeasureRun(TDrawingFont& font, const UnicodeString& whole, size_t start, int32_t limit,
                    int32_t& width, int32_t& fitEnd)
    {
        if (singleLine_)
            return false;
        if (runItem_ != i_ || runFont_ != &font) {
            runItem_ = i_;
            runFont_ = &font;
            run_.reset();
            if (THtmlRunMeasure::MixesDirections(whole))
                run_ = std::make_unique<THtmlRunMeasure>(font, whole);
        }
        if (!run_ && THtmlRunMeasure::OffersNoBreak(std::u16string_view(whole).substr(start)))
            run_ = std::make_unique<THtmlRunMeasure>(font, whole);
        return run_ && run_->Measure(start, limit, width, fitEnd);
    }

    // MeasureWidth of the text, from a prefix that its cut falls in when
    // there is one. Else from a window of its start that ends at a blank or
    // between characters, grown until the cut falls inside it, before its
    // end: a row is measured over a few rows' worth of the text, whatever
    // its script, never over the rest of a long run.
    int32_t Measure(TDrawingFont* font, std::u16string_view text, int32_t limit, int32_t& fitEnd)
    {
        int32_t width = 0;
        if (font->MeasurePrefix(text, limit, width, fitEnd, &prefixScan_))
            return width;
        for (size_t length = kFirstWindowUnits; length < text.size(); length *= 2) {
            size_t margin = 0;
            const size_t end = WindowEnd(text, length, margin);
            if (end >= text.size())
                break;
            width = font->MeasureWidth(UnicodeString(text.substr(0, end)), limit, fitEnd);
            if (fitEnd > 0 && size_t(fitEnd - 1) + margin <= end)
                return width;
            length = std::max(length, end);
        }
        return font->MeasureWidth(UnicodeString(text), limit, fitEnd);
    }

    // A row whose measure fits nothing of the run from start (one that
    // starts right to left before a left-to-right rest wider than the row,
    // measured from the right edge of that rest) fits its own text, as it
    // is drawn. A row always takes at least one character: when not even
    // that fits, the rows get as narrow as that character.
    int32_t FitRowStart(TDrawingFont* font, const UnicodeString& whole, size_t start, int32_t& fitEnd)
    {
        int32_t width = 0;
        const int32_t first = int32_t(start) + 1;
        const int32_t cut = font->FitOwnLine(whole, first, int32_t(whole.size()) + 1, right_ - x_ + 1, width);
        if (cut > first) {
            fitEnd = cut - first + 1;
            return width;
        }
        const std::u16string_view text = std::u16string_view(whole).substr(start);
        int32_t firstEnd = 0;
        width =
            font->MeasureWidth(UnicodeString(text.substr(0, CharUnits(text, 0))), kFirstCharLimit, firstEnd);
        right_ = x_ + width;
        fitEnd = int32_t(CharUnits(text, 0)) + 1;
        return width;
    }

    // Nothing of the current run fits behind the row's fragments: an earlier
    // blank becomes the break, and the row goes on from after it.
    void MoveBackToABlank()
    {
        size_t count = row_.Fragments.size();
        if (count == 0)
            throw EAssertionFailed(u"THtmlLabel backward fail " + label_.Markup);
        while (true) {
            THtmlFragment& f = row_.Fragments[count - 1];
            const int32_t fragmentItem = rowItems_[count - 1];
            const TSimpleHtmlItem& previous = *items_[size_t(fragmentItem)];
            const bool isText = !(previous.Flags & kHtmlExternalElement);
            if (isText && !f.Text.empty() && f.Text.back() == u' ') {
                i_ = size_t(fragmentItem) + 1;
                return;
            }
            const size_t lastSpace = isText ? f.Text.rfind(u' ') : UnicodeString::npos;
            if (lastSpace != UnicodeString::npos && lastSpace >= 1) {
                const UnicodeString kept = f.Text.substr(0, lastSpace);
                TDrawingFont* previousFont = label_.GetItemFont(previous);
                int32_t keptEnd = 0;
                const int32_t keptWidth = previousFont->MeasureWidth(kept, f.Width, keptEnd);
                if (keptEnd != int32_t(kept.size()) + 1 && !backwardFailLogged.exchange(true)) {
                    const EAssertionFailed failure(u"THtmlLabel backward fail 2 " + label_.Markup);
                    LogException(GlobalLogger.load(), &failure);
                }
                restStart_ = rowStarts_[count - 1] + lastSpace;
                hasRest_ = true;
                x_ -= f.Width - keptWidth;
                f.Text = kept;
                f.Width = keptWidth;
                i_ = size_t(fragmentItem);
                return;
            }
            if (count > 1) {
                x_ -= f.Width;
                row_.Fragments.pop_back();
                rowItems_.pop_back();
                rowStarts_.pop_back();
                --count;
                continue;
            }
            i_ = size_t(fragmentItem) + 1;
            return;
        }
    }

    void AddFragment(int32_t width, UnicodeString text, size_t start, bool cut, int32_t height,
                     int32_t ascent)
    {
        row_.Fragments.push_back(THtmlFragment{width, 0, std::move(text), cut, height, ascent});
        rowItems_.push_back(int32_t(i_));
        rowStarts_.push_back(start);
        x_ += width;
    }

    void CloseRow()
    {
        row_.Left = left_;
        row_.Right = x_;
        row_.Top = y_;
        int32_t height = normalHeight_;
        int32_t ascent = 0;
        for (const THtmlFragment& f : row_.Fragments) {
            height = std::max(height, f.Height);
            ascent = std::max(ascent, f.Ascent);
        }
        for (THtmlFragment& f : row_.Fragments)
            f.Offset = ascent - f.Ascent;
        row_.Bottom = y_ + height;
        row_.FirstItem = rowItems_.empty() ? int32_t(i_) : rowItems_.front();
        const int32_t slack = (right_ - left_) - (x_ - left_);
        int32_t shift = 0;
        if (slack > 0 && HasTextDrawFlag(format_, tdfAlignRight))
            shift = slack;
        else if (slack > 0 && HasTextDrawFlag(format_, tdfAlignHCenter))
            shift = slack / 2;
        row_.Left += shift;
        row_.Right += shift;
        label_.Rows.push_back(std::move(row_));
        row_ = THtmlRow{};
        rowItems_.clear();
        rowStarts_.clear();
        y_ += lineHeight_ >= 1 ? lineHeight_ : height;
        x_ = left_;
        if (hasRest_) {
            const UnicodeString& text = items_[i_]->Text;
            while (restStart_ < text.size() && text[restStart_] < 33)
                ++restStart_;
        }
    }

    THtmlLabel& label_;
    const THtmlItemList& items_;
    TTextDrawFormat format_{};
    bool singleLine_ = false;
    int32_t normalHeight_ = 0;
    int32_t lineHeight_ = 0;
    const int32_t left_;
    int32_t right_;
    int32_t x_;
    int32_t y_;
    THtmlRow row_;
    // The item of each fragment of the open row, and where its text starts
    // in the item's text.
    std::vector<int32_t> rowItems_;
    std::vector<size_t> rowStarts_;
    // The run of item i_ goes on from restStart_.
    bool hasRest_ = false;
    size_t restStart_ = 0;
    size_t i_ = 0;
    // What measuring learned of the items' texts after the prefixes it
    // measured (the texts stay as they are while the rows are built).
    TPrefixScan prefixScan_;
    // The chunk measure of the run of item runItem_ in runFont_, when it
    // has one.
    std::unique_ptr<THtmlRunMeasure> run_;
    size_t runItem_ = SIZE_MAX;
    TDrawingFont* runFont_ = nullptr;
};

void THtmlLabel::BuildRows(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    Rows.clear();
    THtmlRowBuilder(*this, left, top, right).Build();
    const TTextDrawFormat format = HtmlSkin()->TextFormat;
    if (HasTextDrawFlag(format, tdfSingleLine) && Rows.size() > 1)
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
