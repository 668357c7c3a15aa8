// The edit's text model, caret and selection, focus rules, placeholder,
// password masking, hit test, caret animation and repaint pacing.
#include "base/time/ProcessClock.h"
#include "tests/ui/widgets/BufferPixels.h"
#include "tests/ui/widgets/EditTestForm.h"
#include "ui/gfx/canvas/PixelOps.h"
#include "ui/gfx/text/TextFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace qs_test;

namespace {

using EditTest = EditFormFixture;

// A filter that clears the text handed to it in place. With it an insert of "x" into "abc" leaves
// "abc", so the filter gets the incoming text and not what the edit already holds.
void EmptyIt(TCustomEdit*, UnicodeString& text)
{
    text.clear();
}

} // namespace

TEST_F(EditTest, InsertTextFiltersLimitsAndNotifies)
{
    struct TCase
    {
        const char* Name;
        UnicodeString Start;
        UnicodeString Insert;
        bool ReadOnly;
        int32_t MaxLength;
        TEditFilterTextProc Filter;
        UnicodeString Expected;
        // Calls of OnChange the insert must cause. Only the read-only row expects none: an insert
        // that the filter empties or the limit cuts to nothing still notifies once.
        int Changes;
    };
    // Lengths count UTF-16 units, and a MaxLength of 0 sets no limit. With a limit of 5, "abcd"
    // leaves one unit, too few for the two of U+1F600, so the whole character is dropped. "abc"
    // leaves two, which the pair fills, and the "x" behind it is cut.
    const TCase cases[] = {
        {"read-only", u"abc", u"x", true, 0, nullptr, u"abc", 0},
        {"control characters dropped", u"", u"a\tb", false, 0, nullptr, u"ab", 1},
        {"filter empties the text", u"abc", u"x", false, 0, &EmptyIt, u"abc", 1},
        {"cut to the room left", u"abc", u"defg", false, 5, nullptr, u"abcde", 1},
        {"no room left", u"abcde", u"f", false, 5, nullptr, u"abcde", 1},
        {"limit never splits a surrogate pair", u"abcd", u"\U0001F600", false, 5, nullptr, u"abcd", 1},
        {"a whole pair fits", u"abc", u"\U0001F600x", false, 5, nullptr, u"abc\U0001F600", 1},
    };
    for (const TCase& c : cases) {
        TEdit* edit = AddEdit();
        // Makes SetText leave the caret behind the start text. Without it the caret would go home
        // and the inserts would land in front of "abc".
        edit->KeepCaretPosition = true;
        edit->SetText(c.Start);
        TNotifyCounter changes;
        // Hooked up after SetText, which notifies too and would add one to the count.
        edit->OnChange = changes.Handler();
        edit->ReadOnly = c.ReadOnly;
        edit->MaxLength = c.MaxLength;
        edit->OnFilterText = c.Filter;
        const TEditPos caret = edit->CaretPos;
        // InsertText answers the position behind the new text and leaves the caret to its caller,
        // which passes the answer on to SetCaretPos when the caret should follow. As the rows
        // insert at the end, the answer's X equals the length of the expected text.
        const TEditPos answer = edit->InsertText(c.Insert);
        EXPECT_EQ(edit->GetText(), c.Expected) << c.Name;
        EXPECT_EQ(changes.Count, c.Changes) << c.Name;
        EXPECT_EQ(edit->CaretPos, caret) << c.Name << ": the caret does not move";
        EXPECT_EQ(answer.X, static_cast<int32_t>(c.Expected.size()))
            << c.Name << ": the answer is behind the text";
    }
}

TEST_F(EditTest, InsertReplacesTheSelection)
{
    TEdit* edit = FocusedEdit(u"hello world", 6);
    // Extends from the caret at 6 to 11, so that "world" is selected and the insert has something
    // to replace.
    edit->SetCaretPos(TEditPos{11, 0}, true);
    const TEditPos n = edit->InsertText(u"there");
    edit->SetCaretPos(n, false);
    EXPECT_EQ(Show(edit), "hello there|");
    EXPECT_FALSE(edit->HasSelection());
}

TEST_F(EditTest, SetTextPlacesTheCaretAndNotifiesProgramChangesOnRequest)
{
    struct TCase
    {
        const char* Name;
        UnicodeString Text;
        bool KeepCaret;
        bool UserChangesOnly;
        TEditPos Caret;
        int Changes;
    };
    // Caret positions are column first, then line: {3, 1} is behind "two" on the second line. The
    // rows with KeepCaret end behind the new text, whatever the caret's place in the old one.
    const TCase cases[] = {
        {"empty text", u"", false, false, {0, 0}, 1},
        {"empty text, user changes only", u"", false, true, {0, 0}, 0},
        {"TEdit goes home", u"hello", false, false, {0, 0}, 1},
        {"kept caret at the end", u"hello", true, false, {5, 0}, 1},
        {"lines from the program", u"one\r\ntwo", true, false, {3, 1}, 1},
    };
    for (const TCase& c : cases) {
        TEdit* edit = AddEdit();
        edit->KeepCaretPosition = c.KeepCaret;
        edit->NotifyUserChangesOnly = c.UserChangesOnly;
        // Gives the edit a text to lose, so the rows that set an empty text are real changes.
        edit->SetText(u"old");
        TNotifyCounter changes;
        edit->OnChange = changes.Handler();
        edit->SetText(c.Text);
        EXPECT_EQ(edit->GetText(), c.Text) << c.Name;
        // An empty text still counts as one line, which keeps a caret at {0, 0} on a line that
        // exists.
        EXPECT_GE(edit->Chars->GetLineCount(), 1) << c.Name;
        EXPECT_EQ(edit->CaretPos, c.Caret) << c.Name;
        EXPECT_EQ(changes.Count, c.Changes) << c.Name;
        EXPECT_FALSE(edit->HasSelection()) << c.Name;
    }
}

TEST_F(EditTest, CaretIsClampedAndShiftExtendsFromTheOldCaret)
{
    TEdit* edit = FocusedEdit(u"ab", 0);
    edit->SetCaretPos(TEditPos{99, 99}, false);
    EXPECT_EQ(edit->CaretPos, (TEditPos{2, 0}));

    edit->SetText(u"hello");
    edit->SetCaretPos(TEditPos{1, 0}, false);
    // The first extending move fixes SelFrom at the old caret, 1; the next one moves only SelTo.
    // Positions lie between characters, so 1 to 3 covers the units 1 and 2, "el".
    edit->SetCaretPos(TEditPos{2, 0}, true);
    edit->SetCaretPos(TEditPos{3, 0}, true);
    EXPECT_EQ(edit->SelFrom, (TEditPos{1, 0}));
    EXPECT_EQ(edit->SelTo, (TEditPos{3, 0}));
    EXPECT_EQ(edit->GetSelectedText(), u"el");
    edit->SetCaretPos(TEditPos{3, 0}, false);
    EXPECT_EQ(edit->SelFrom, kNoEditPos);
    EXPECT_EQ(edit->SelTo, kNoEditPos);

    // Never behind a line break.
    edit->SetText(u"ab\r\ncd");
    // Column 3 would lie behind the "\r" that ends the first line, between the two halves of the
    // break, so the caret stops at 2.
    edit->SetCaretPos(TEditPos{3, 0}, false);
    EXPECT_EQ(edit->CaretPos, (TEditPos{2, 0}));
}

TEST_F(EditTest, FocusSelectsAllAndLeavingSendsTheEditHome)
{
    TEdit* edit = AddEdit();
    edit->SetText(u"hello");
    EXPECT_NE(edit->GetCursor(), crIBeam) << "the I-beam only while focused";
    form_->SetFocusedElement(edit);
    EXPECT_EQ(edit->GetSelectedText(), u"hello");
    EXPECT_EQ(edit->CaretPos, (TEditPos{5, 0}));
    EXPECT_EQ(edit->GetCursor(), crIBeam);

    TEdit* other = AddEdit(TRect{20, 60, 220, 90});
    other->KeepCaretPosition = true;
    other->SetText(u"kept");
    // One focus change exercises both sides: the edit that gains the focus must not select, and
    // the one that loses it must drop its selection and caret position.
    form_->SetFocusedElement(other);
    EXPECT_FALSE(other->HasSelection()) << "KeepCaretPosition takes the focus without selecting";
    EXPECT_EQ(edit->CaretPos, (TEditPos{0, 0})) << "the edit that lost the focus went home";
    EXPECT_FALSE(edit->HasSelection());
}

TEST_F(EditTest, FocusedLeftPlaceholderMovesRightOrHides)
{
    TEdit* edit = AddEdit();
    edit->Placeholder = u"Search";
    TEditSkin* skin = edit->EditSkin();
    const TTextDrawFormat left = TextDrawBit(tdfAlignLeft) | TextDrawBit(tdfAlignVCenter);
    const TTextDrawFormat right = TextDrawBit(tdfAlignRight) | TextDrawBit(tdfAlignVCenter);
    struct TCase
    {
        const char* Name;
        bool Focused;
        UnicodeString SideText;
        TTextDrawFormat PlaceholderFormat;
        TTextDrawFormat Expected;
    };
    // A PlaceholderFormat of 0 yields left alignment here. Focus swaps the side, left to right and
    // right to left, but a side text keeps the placeholder where it was.
    const TCase cases[] = {
        {"unfocused", false, u"", 0, left},
        {"focused", true, u"", 0, right},
        {"focused with a side text", true, u"3 found", 0, left},
        {"focused, own right format", true, u"", right, left},
    };
    for (const TCase& c : cases) {
        // The rows share one edit, so the focus is set or dropped anew for each of them.
        form_->SetFocusedElement(c.Focused ? edit : nullptr);
        edit->SideText = c.SideText;
        skin->PlaceholderFormat = c.PlaceholderFormat;
        EXPECT_EQ(edit->GetPlaceholderFormat(), c.Expected) << c.Name;
    }

    // Drawn: on the right half while focused, nowhere when it hides.
    skin->PlaceholderFormat = 0;
    edit->SideText.clear();
    form_->SetFocusedElement(edit);
    // Tells whether a pixel in the columns from up to, but not including, to has a nonzero alpha,
    // the top byte. It relies on the buffer being filled with 0 before the draw.
    auto inkIn = [&](int32_t from, int32_t to) {
        for (int32_t y = kEditRect.Top; y < kEditRect.Bottom; ++y)
            for (int32_t x = from; x < to; ++x)
                if ((form_->Buffer->GetPixel(x, y) >> 24) != 0)
                    return true;
        return false;
    };
    const int32_t middle = (kEditRect.Left + kEditRect.Right) / 2;
    form_->Buffer->Fill(0);
    edit->Draw();
    EXPECT_TRUE(inkIn(middle, kEditRect.Right));
    EXPECT_FALSE(inkIn(kEditRect.Left, middle - 20));
    edit->HidePlaceholderOnFocus = true;
    form_->Buffer->Fill(0);
    edit->Draw();
    EXPECT_FALSE(inkIn(kEditRect.Left + 2, kEditRect.Right));
}

TEST_F(EditTest, PasswordModeMeasuresAndHitsTheStars)
{
    TEdit* edit = FocusedEdit(u"iiii", 0);
    edit->PasswordMode = true;
    // GetLine answers the masked line, so the caret and hit checks below must agree with the width
    // of stars, not of the letters.
    EXPECT_EQ(edit->GetLine(0), u"****");
    const int32_t star = TextWidth(u"*");
    ASSERT_NE(star, TextWidth(u"i")) << "the test needs different widths";
    EXPECT_EQ(edit->CaretPixelX(TEditPos{3, 0}), TextWidth(u"***"));
    const int32_t y = (kEditRect.Top + kEditRect.Bottom) / 2;
    EXPECT_EQ(edit->PosFromPoint(TPoint{kEditRect.Left + TextWidth(u"**"), y}), (TEditPos{2, 0}));

    // The selection fill covers the first two stars and nothing behind them
    // (near the bottom of the row, below the stars' glyphs).
    edit->SetCaretPos(TEditPos{2, 0}, true);
    form_->Buffer->Fill(0);
    edit->Draw();
    const int32_t lh = edit->LineHeight();
    // The row is centred in the edit: half the height left over goes above it. With a height of 30
    // and a line height of 20 it would end 5 + 20 = 25 below the top.
    const int32_t rowBottom = kEditRect.Top + (kEditRect.Bottom - kEditRect.Top - lh) / 2 + lh;
    const int32_t selectedRight = kEditRect.Left + TextWidth(u"**");
    EXPECT_EQ(form_->Buffer->GetPixel(selectedRight - 1, rowBottom - 2), 0xFF0000FFu);
    EXPECT_NE(form_->Buffer->GetPixel(selectedRight + 1, rowBottom - 2), 0xFF0000FFu);
}

TEST_F(EditTest, PixelsBelowTheAlphaThresholdAreOutside)
{
    // Left half faint (alpha 50), right half solid.
    TOwned<TImage> image = New<TImage>(20, 10, UnicodeString(u"halves"), 0);
    image->Fill(0xFF808080);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 10; ++x)
            *image->PixelAddress(x, y) = 0x32808080;
    // The skin finds its image in the library by this name. The move hands over ownership, so
    // image must not be used afterwards.
    Library().Images["halves"] = std::move(image);
    // As large as the image, so each edit pixel matches one image pixel: the point (22, 25) falls
    // on (2, 5) in the faint half, (35, 25) on (15, 5) in the solid one.
    TEdit* edit = AddEdit(TRect{20, 20, 40, 30});
    edit->EditSkin()->Image.Value = u"halves";
    EXPECT_TRUE(edit->ContainsPoint(TPoint{22, 22})) << "no background built yet: the rectangle";
    // Builds BackgroundImage, whose alpha the hit test reads from then on.
    edit->Draw();
    ASSERT_NE(edit->BackgroundImage, nullptr);
    struct TCase
    {
        TPoint Point;
        bool Inside;
    };
    const TCase cases[] = {{{22, 25}, false}, {{35, 25}, true}, {{45, 25}, false}, {{35, 19}, false}};
    for (const TCase& c : cases)
        EXPECT_EQ(edit->ContainsPoint(c.Point), c.Inside) << c.Point.X << "," << c.Point.Y;
    // The faint half's alpha of 50 now reaches the threshold. The new value counts at once,
    // without another draw.
    edit->EditSkin()->HitAlphaThreshold = 40;
    EXPECT_TRUE(edit->ContainsPoint(TPoint{22, 25}));
}

TEST_F(EditTest, CaretFadesOnTheClockAndRepaintsAtMostEvery50Ms)
{
    struct TCase
    {
        int64_t Ms;
        uint8_t Alpha;
    };
    // The alpha climbs to full, holds and falls back to 0 at 1024 ms. Both slopes run at about two
    // thirds of a step per millisecond: 133 after 200 ms, and 16 when 24 ms are left.
    const TCase cases[] = {{0, 0}, {200, 133}, {600, 255}, {1000, 16}, {1024, 0}};
    for (const TCase& c : cases) {
        SteppedClockMs() = c.Ms;
        // The process clock takes over the stepped time only here; setting the time alone would
        // not reach the caret.
        UpdateProcessClock();
        EXPECT_EQ(GetCaretAlpha(), c.Alpha) << c.Ms;
    }

    TEdit* edit = FocusedEdit(u"x", 1);
    // Clears the form's paint flag before the tick, so the answer shows what this tick asked for
    // and not an earlier request.
    auto repaintAskedAt = [&](int64_t ms) {
        SteppedClockMs() = ms;
        UpdateProcessClock();
        form_->NeedsFullPaint = false;
        edit->Tick();
        return form_->NeedsFullPaint;
    };
    EXPECT_TRUE(repaintAskedAt(5000)) << "never painted yet";
    // Sets the time of the last paint to 5000, from which the 50 ms are counted: 5049 is one too
    // early, 5050 just due.
    edit->Draw();
    EXPECT_FALSE(repaintAskedAt(5049));
    EXPECT_TRUE(repaintAskedAt(5050));
    form_->SetFocusedElement(nullptr);
    // The last paint is long past the 50 ms by now, so only the missing focus can hold the repaint
    // back.
    EXPECT_FALSE(repaintAskedAt(6000)) << "only while focused";
}

TEST_F(EditTest, ALineAtTheSingleLineLimitShowsItsEndAtTheCaretOnEveryPaint)
{
    // A pasted line as long as a single-line edit keeps, in the launcher's
    // search field format, the caret at its end: the field shows the line's
    // last letters up to the caret, and a repaint (a caret blink, a hover)
    // draws the same pixels.
    UnicodeString line(size_t(kSingleLineMaxLength), u' ');
    // Letters repeat from 'a' to 'j', so neighbouring stretches differ and a shifted picture would
    // not match the first one.
    for (size_t i = 0; i < line.size(); ++i)
        line[i] = char16_t(u'a' + i % 10);
    TEdit* edit = FocusedEdit(line, kSingleLineMaxLength);
    edit->EditSkin()->TextFormat =
        TextDrawBit(tdfSingleLine) | TextDrawBit(tdfAlignLeft) | TextDrawBit(tdfAlignVCenter);
    SteppedClockMs() = 600; // the caret fully shown
    UpdateProcessClock();
    const auto paint = [&] {
        form_->Buffer->Fill(0);
        edit->Draw();
        return RectPixels(form_->Buffer.get(), kEditRect);
    };
    const std::vector<TBGRAColor> first = paint();
    const TRect area = edit->GetTextAreaRect();
    // ScrollX is negative once the line is scrolled left, and CaretX counts from the line's start.
    // Their sum is small although both are huge, so an error in either shows up here as a
    // misplaced caret.
    const int32_t caret = area.Left + edit->ScrollX + edit->CaretX - 1;
    // Makes sure the line is really scrolled by more than a million pixels; a shorter one would
    // not test drawing that far out.
    ASSERT_LT(edit->ScrollX, -1000000);
    ASSERT_GT(caret, area.Left + (area.Right - area.Left) / 2);
    ASSERT_LT(caret, area.Right);
    // Ink in every stretch of a letter's width from the field's left edge
    // to the caret, the last ending just before it ('j', then the caret).
    constexpr int32_t kStretch = 10;
    int32_t rightmost = -1;
    for (int32_t left = area.Left; left < caret; left += kStretch) {
        bool inked = false;
        for (int32_t x = left; x < std::min(left + kStretch, caret); ++x)
            for (int32_t y = area.Top; y < area.Bottom; ++y)
                if (ColorAlpha(form_->Buffer->GetPixel(x, y)) != 0) {
                    inked = true;
                    rightmost = std::max(rightmost, x);
                }
        EXPECT_TRUE(inked) << "no letters at " << left;
    }
    // The last letter must end right at the caret. Glyphs drawn even a few pixels off would leave
    // a wider gap.
    EXPECT_GE(rightmost, caret - 3);
    // Nothing changed in between, and the clock still stands at 600, so the caret has the same
    // alpha in both paints.
    EXPECT_EQ(paint(), first);
}

TEST_F(EditTest, AnEditAnswersItsAutomation)
{
    TEdit* edit = AddEdit();
    TIntf<IElementAutomation> automation = edit->GetAutomation();
    ASSERT_NE(automation.Get(), nullptr);
    auto* object = dynamic_cast<TCustomEditAutomation*>(automation.Get());
    EXPECT_NE(object, nullptr);
}

namespace {

// Raises while its lines are read for painting.
class TFailingEdit : public TEdit
{
    QS_CLASS(TFailingEdit, TEdit)
    using TEdit::TEdit;
    UnicodeString GetLine(int32_t index) override
    {
        // Off at first, so the text can be set and the focus moved before a draw is made to fail
        // halfway.
        if (FailPainting)
            throw Exception(u"painting failed");
        return TEdit::GetLine(index);
    }
    bool FailPainting = false;
};

} // namespace

TEST_F(EditTest, AFocusedEditInARightToLeftFormPaintsUnmirroredAndRestoresTheMirroring)
{
    auto* edit = AddEdit<TFailingEdit>();
    edit->Mirrored = true;
    edit->KeepCaretPosition = true;
    edit->SetText(u"abc");
    form_->SetRightToLeft(true);
    EXPECT_FALSE(edit->DrawsUnmirrored()) << "not focused";
    form_->SetFocusedElement(edit);
    EXPECT_TRUE(edit->DrawsUnmirrored());
    // Hits follow the unmirrored picture: the text area mirrored in the form.
    const TRect r = edit->GetTextAreaRect();
    const int32_t y = (r.Top + r.Bottom) / 2;
    // In the mirrored form the area's left edge lies at the form's width minus r.Right: with a
    // width of 400 and an area from 20 to 220, at 180. The text still runs left to right from
    // there, so the width of "ab" further on is position 2.
    EXPECT_EQ(edit->PosFromPoint(TPoint{form_->GetWidth() - r.Right + TextWidth(u"ab"), y}),
              (TEditPos{2, 0}));

    const TRect bounds = edit->Bounds;
    edit->FailPainting = true;
    // The exception leaves Draw in the middle of an unmirrored paint. The form's direction, the
    // edit's bounds and the DrawingUnmirrored flag must all be back afterwards, or later paints
    // and hits would use the wrong geometry.
    EXPECT_THROW(edit->Draw(), Exception);
    EXPECT_TRUE(form_->RightToLeft);
    EXPECT_EQ(edit->Bounds, bounds);
    EXPECT_FALSE(edit->DrawingUnmirrored);
    edit->FailPainting = false;
    // A draw after the failed one must succeed and put everything back on the normal way out too.
    edit->Draw();
    EXPECT_TRUE(form_->RightToLeft);
    EXPECT_EQ(edit->Bounds, bounds);
}
