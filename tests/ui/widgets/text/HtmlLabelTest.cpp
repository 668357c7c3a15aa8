// HTML labels on a shadow form of an application that runs the real skin
// library and the embedded fonts, fed with synthesized GDK events: the row
// layout, alignment, what is drawn, hints, cursors and hit rules, copy
// blocks, embedded elements, the attached scroll bar, auto size and links
// (the test application records the addresses it is asked to open).
#include "ui/widgets/text/HtmlLabel.h"

#include "base/text/Utf.h"
#include "tests/base/TestSupport.h"
#include "tests/ui/widgets/MenuTestSupport.h"
#include "tests/ui/widgets/SkinnedFormFixture.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/ScrollBar.h"
#include "ui/widgets/text/Clipboard.h"
#include "ui/widgets/text/Label.h"
#include "ui/widgets/text/LinkCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace qs_test;

namespace {

// A face and a size. The tests add a trailing b, as in Roboto_14b, to get the font that bold runs
// are measured with.
constexpr char16_t kFont[] = u"Roboto_14";
// Each colour of the skin has its own value, so a recorded colour tells which skin field it came
// from.
constexpr TBGRAColor kText = 0xFF101010u;
constexpr TBGRAColor kLink = 0xFF0000C0u;
constexpr TBGRAColor kHoverLink = 0xFFC00000u;
constexpr TTextDrawFormat kSingle = TextDrawBit(tdfSingleLine);

// Stands in for the opening of an address: the url is kept as UTF-8 and reported as opened, so
// nothing outside the test is started. The list is not emptied between clicks, so a test that
// clicks repeatedly clears it itself.
class TLinkRecordingApplication : public TSkinnedTestApplication
{
    QS_CLASS(TLinkRecordingApplication, TSkinnedTestApplication)

    bool OpenUrlNow(const UnicodeString& url) override
    {
        Opened.push_back(StrToUtf8(url));
        return true;
    }

    std::vector<std::string> Opened;
};

// The arguments of one DrawFragmentText call, with the text as it was handed over, before the font
// cuts or shapes it.
struct TDrawnText
{
    std::string Text;
    TRect Rect;
    TBGRAColor Colour;
    TTextDrawFormat Format;
};

// Records what it would draw instead of drawing it.
class TRecordingHtmlLabel : public THtmlLabel
{
    QS_CLASS(TRecordingHtmlLabel, THtmlLabel)
    using THtmlLabel::THtmlLabel;

    // Grows with each paint. A test that looks at one particular paint clears it first, or it
    // finds the entries of an earlier one.
    std::vector<TDrawnText> Drawn;

protected:
    void DrawFragmentText(TDrawingFont* font, const TRect& rect, TBGRAColor colour, const UnicodeString& text,
                          TTextDrawFormat format) override
    {
        // The call is noted before it goes on to the base class, so the label still puts its
        // pixels into the buffer.
        Drawn.push_back(TDrawnText{StrToUtf8(text), rect, colour, format});
        THtmlLabel::DrawFragmentText(font, rect, colour, text, format);
    }
};

// Counts link events and answers OnLinkClick as told.
struct TLinkEvents
{
    // The answer given to the label: true says that the owner dealt with the link, and then
    // nothing is opened; false lets the label go on.
    bool Handle = false;
    std::vector<std::string> Clicked;
    int After = 0;

    bool LinkClick(TObject*, const UnicodeString& href)
    {
        Clicked.push_back(StrToUtf8(href));
        return Handle;
    }
    void AfterLinkClick(TObject*) { ++After; }
};

using TRowTexts = std::vector<std::vector<std::string>>;

// Gives one inner list per row and one string per fragment, so a row made of a bold "wor" and an
// italic "ld" reads {"wor", "ld"}. The layout is brought up to date first, since Rows is read
// directly.
TRowTexts RowTexts(THtmlLabel* label)
{
    label->EnsureLayout();
    TRowTexts rows;
    for (const THtmlRow& row : label->Rows) {
        rows.emplace_back();
        for (const THtmlFragment& f : row.Fragments)
            rows.back().push_back(StrToUtf8(f.Text));
    }
    return rows;
}

// Gives each test its own environment, application and form. The helpers fall into three groups:
// MakeLabel builds a label with a known skin, Width and Font measure the expected numbers with the
// label's own font, and the pointer helpers feed events to the form. Expected sizes are thus
// computed from the font and not written down as pixels.
class HtmlLabelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(EnsureImageLibrary());
        // The fonts library is a global that outlives a single test, so only the first test to get
        // here creates it.
        if (FontsLibrary == nullptr)
            CreateFontsLibrary();
        // The order matters: the environment is started before the application is created in it,
        // and the form comes last.
        environment_.Start();
        app_ = CreateApplication<TLinkRecordingApplication>();
        form_ = New<TForm>(kDefaultSkinId, nullptr).release();
        form_->SetFormState(fsShadowActVisible);
        // An origin away from zero makes screen and form coordinates differ, so code that mixes
        // them up would miss its target.
        form_->WindowMoved(TPoint{100, 50}, TPoint{500, 350});
        // Margins, bar widths and line heights in the tests are compared as plain pixels, which
        // holds only at a scale of one. The assertion after it stops the test if the form kept
        // another scale.
        form_->ApplyDPI(96, false);
        ASSERT_EQ(form_->Dpi, 96);
    }

    void TearDown() override
    {
        environment_.Stop();
        // The link check is shared by the whole process, so it is reset here and a policy set by
        // one test cannot reach the next.
        SetLinkCheck(nullptr);
    }

    // Makes a label of type T, which must be THtmlLabel or derive from it, at the given form
    // coordinates. The pointer is released from its owner, and the helper keeps no record of it.
    // Loops over cases Free their label before the next one is put at the same place, so two
    // labels do not draw or take events on top of each other.
    template <class T = THtmlLabel>
    T* MakeLabel(const TRect& bounds, const UnicodeString& markup, TTextDrawFormat format = 0)
    {
        T* label = New<T>(form_).release();
        // The skin's fields are written directly, which the label does not notice. SkinChanged
        // below tells it, and a test that changes a field later has to call it again.
        THtmlLabelSkin* skin = label->HtmlSkin();
        skin->Font.Spec = kFont;
        skin->TextFormat = format;
        skin->TextColor = kText;
        skin->LinkColor = kLink;
        skin->HoverLinkColor = kHoverLink;
        label->SkinChanged();
        // The bounds are set before the markup, so that the first real text is wrapped at the
        // intended width.
        label->SetBounds(bounds);
        label->SetMarkup(markup);
        return label;
    }

    TDrawingFont* Font(const UnicodeString& spec = kFont) { return FontsLibrary->GetFontByText(spec); }
    // Measures with a limit of 1 << 30 pixels, far wider than any text here, so the result is the
    // width of the whole text. The position up to which the text fits is required by the call and
    // not used.
    static int32_t Width(TDrawingFont* font, const UnicodeString& text)
    {
        int32_t fitEnd = 0;
        return font->MeasureWidth(text, 1 << 30, fitEnd);
    }
    int32_t Width(const UnicodeString& text) { return Width(Font(), text); }

    // A point inside the fragment of the item (the first row holding it).
    static TPoint PointOnItem(THtmlLabel* label, int32_t item)
    {
        // Fragment f of a row belongs to item FirstItem + f. The result is in layout coordinates
        // without the scroll offset, so it matches the screen only while the label is not
        // scrolled.
        label->EnsureLayout();
        for (const THtmlRow& row : label->Rows) {
            // The left edge of a fragment is the row's left plus the widths before it. With a row
            // at 10 and widths 40 and 50, the second item gives x = 10 + 40 + 25 = 75.
            int32_t x = row.Left;
            for (size_t f = 0; f < row.Fragments.size(); ++f) {
                if (row.FirstItem + static_cast<int32_t>(f) == item)
                    return TPoint{x + row.Fragments[f].Width / 2, (row.Top + row.Bottom) / 2};
                x += row.Fragments[f].Width;
            }
        }
        // The failure is recorded but the test goes on, so the point returned lies outside the
        // label and hits nothing by accident.
        ADD_FAILURE() << "item " << item << " is not laid out";
        return TPoint{-1, -1};
    }

    // Changes only where the application says the pointer is and sends no event. That is enough
    // for questions such as GetHint, which the label answers without having seen a motion.
    void PointerAt(TPoint p) { app_->ShadowPointerPosition = form_->FormToScreen(p); }
    // Sets the stored pointer position and sends the motion event as well, so both sources agree
    // on the place. The event carries screen coordinates, hence the form's origin is added.
    void Move(TPoint p)
    {
        PointerAt(p);
        TGdkEventOwned e(gdk_event_new(GDK_MOTION_NOTIFY));
        e->motion.x_root = p.X + form_->Left;
        e->motion.y_root = p.Y + form_->Top;
        form_->HandleMotion(&e->motion);
    }
    void Click(TPoint p)
    {
        // The motion comes first, as with a real mouse, so the label knows what is under the
        // pointer before the button goes down.
        Move(p);
        // Press first, then release, both at the same point with button 1.
        for (bool press : {true, false}) {
            TGdkEventOwned e(gdk_event_new(press ? GDK_BUTTON_PRESS : GDK_BUTTON_RELEASE));
            e->button.button = 1;
            e->button.x_root = p.X + form_->Left;
            e->button.y_root = p.Y + form_->Top;
            form_->HandleButton(&e->button, press);
        }
    }
    // The event brings its own position. The stored pointer position is left as it was, so the
    // form has to find the target from the event.
    void WheelDown(TPoint p)
    {
        TGdkEventOwned e(gdk_event_new(GDK_SCROLL));
        e->scroll.direction = GDK_SCROLL_DOWN;
        e->scroll.x_root = p.X + form_->Left;
        e->scroll.y_root = p.Y + form_->Top;
        form_->HandleScroll(&e->scroll);
    }
    void Paint()
    {
        // Without the flag a paint might skip what has not changed, and the recording label would
        // miss fragments that the tests look for.
        form_->NeedsFullPaint = true;
        form_->PaintBuffer();
    }

    TFormTestEnvironment environment_;
    TLinkRecordingApplication* app_ = nullptr;
    TForm* form_ = nullptr;
};

} // namespace

TEST_F(HtmlLabelTest, RowsBreakAtBlanksAndInsideAWordOnlyAtARowStart)
{
    const UnicodeString longWord = u"Supercalifragilistic";
    TDrawingFont* bold = Font(u"Roboto_14b");
    struct TCase
    {
        const char* Name;
        UnicodeString Markup;
        int32_t Width;
        // Left empty for the long word only: where it is cut depends on the font, so that case is
        // checked by its parts further down.
        TRowTexts Rows;
    };
    // The widths are measured, and the 2 extra pixels leave room for rounding but not for another
    // word. A blank at which a single run is broken disappears, as in "one two" and "three". A
    // blank that ends its own fragment stays in the row, as in "hello " before "wor" or the " "
    // between the bold and the italic run.
    const TCase cases[] = {
        {"blanks break the rows", u"one two three", Width(u"one two") + 2, {{"one two"}, {"three"}}},
        {"a long word moves to its own row before it is cut", u"ab " + longWord, Width(longWord) - 10, {}},
        {"styled runs without a blank wrap as one word",
         u"hello <b>wor</b><i>ld</i>",
         Width(u"hello ") + Width(bold, u"wor") + 2,
         {{"hello "}, {"wor", "ld"}}},
        {"a blank inside an earlier run becomes the break",
         u"big deal<b>wor</b><i>ld</i>",
         Width(u"big deal") + Width(bold, u"wor") + 2,
         {{"big"}, {"deal", "wor", "ld"}}},
        {"narrower than one character: one per row", u"abc", 3, {{"a"}, {"b"}, {"c"}}},
        {"a blank between two runs stays", u"<b>x</b> <i>y</i>", 300, {{"x", " ", "y"}}},
        {"blanks at the ends of the markup and of a line go",
         u" \n <b>x</b> <br/> <i>y</i> <u> </u> ",
         300,
         {{"x"}, {"y"}}},
        {"a blank between runs is where the row breaks",
         u"<b>wor</b> <i>ld</i>",
         Width(bold, u"wor") + Width(u" ") + 2,
         {{"wor", " "}, {"ld"}}},
        {"a line break closes the row", u"one<br/>two", 300, {{"one"}, {"two"}}},
        // A surrogate pair is one character: it is never cut, and a row
        // takes no more of them than fit.
        {"characters outside the basic plane wrap by their width",
         u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600",
         Width(u"\U0001F600\U0001F600\U0001F600") + 2,
         {{"\U0001F600\U0001F600\U0001F600"}, {"\U0001F600\U0001F600\U0001F600"}, {"\U0001F600"}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        THtmlLabel* label = MakeLabel(TRect{10, 10, 10 + c.Width, 200}, c.Markup);
        const TRowTexts rows = RowTexts(label);
        if (!c.Rows.empty()) {
            EXPECT_EQ(rows, c.Rows);
        } else {
            // "ab" alone, then the word cut where the width ends.
            ASSERT_EQ(rows.size(), 3u);
            EXPECT_EQ(rows[0], std::vector<std::string>{"ab"});
            // Guards the sum in the next check: with an empty second row the third could hold the
            // uncut word, and the sum would still match.
            EXPECT_FALSE(rows[1][0].empty());
            EXPECT_EQ(rows[1][0] + rows[2][0], StrToUtf8(longWord));
        }
        // A row takes at least one character even if that is too wide. In the case with a width of
        // 3 the limit is therefore the width of a letter, elsewhere it is the label's own.
        for (const THtmlRow& row : label->Rows)
            EXPECT_LE(row.Right - row.Left, std::max(c.Width, Width(u"c")));
        Free(label);
    }
}

TEST_F(HtmlLabelTest, ALongRunFillsEveryRowAsFarAsItsWordsFit)
{
    // Thousands of words in one run: each row holds as many words as fit
    // and no more, and together the rows hold the whole text.
    static const char16_t* const words[] = {u"The",  u"quick", u"brown", u"fox", u"jumps",
                                            u"over", u"the",   u"lazy",  u"dog", u"Wallaby"};
    UnicodeString text;
    // A fixed seed gives the same text on each run, so a failure can be repeated. The first step
    // is 7 * 1103515245 + 12345, which wraps at 32 bits to 3429651764; its upper half is 52332,
    // and the remainder 2 picks "brown".
    uint32_t seed = 7;
    for (int k = 0; k < 3000; ++k) {
        seed = seed * 1103515245u + 12345u;
        // The upper bits choose the word because the low bits of such a generator repeat after a
        // few steps. The first word gets no blank before it.
        text += UnicodeString(k ? u" " : u"") + words[(seed >> 16) % 10];
    }
    const int32_t width = 300;
    THtmlLabel* label = MakeLabel(TRect{10, 10, 10 + width, 200}, text);
    const TRowTexts rows = RowTexts(label);
    ASSERT_GT(rows.size(), 100u);
    std::string joined;
    for (size_t r = 0; r < rows.size(); ++r) {
        // The markup is one run without tags, so each row must hold one fragment. The lines after
        // this read only the first.
        ASSERT_EQ(rows[r].size(), 1u) << r;
        const UnicodeString row = Utf8ToStr(rows[r][0]);
        EXPECT_LE(Width(row), width + 2) << r;
        // The last row may end early, so it is left out. For the others the row, a blank and the
        // first word of the next row are measured together and must exceed the width. At a width
        // of 300 a total of 302 passes, while 301 means that the word could have stayed.
        if (r + 1 < rows.size()) {
            const std::string& next = rows[r + 1][0];
            // If the next row is a single word, find gives npos and substr takes the whole row.
            const UnicodeString longer = row + u" " + Utf8ToStr(next.substr(0, next.find(' ')));
            EXPECT_GT(Width(longer), width + 1) << r;
        }
        // The layout drops the blank at which it breaks, so one is put back between rows. The
        // comparison at the end then shows that no word was lost, doubled or moved.
        joined += (r ? " " : "") + rows[r][0];
    }
    EXPECT_EQ(joined, StrToUtf8(text));
}

TEST_F(HtmlLabelTest, LongRunsOfEveryScriptFillTheirRowsAsFarAsTheirWordsFit)
{
    // Words of letters with two combining marks, of emoji sequences (joined
    // families, skin tones, flags), of Arabic, and Hebrew words between
    // English ones, and a run of marked letters without a blank: every row
    // fits, holds as many words as fit when the row is measured on its own
    // (in both directions), and together the rows hold the whole text.
    const auto words = [](std::initializer_list<const char16_t*> list, int count, const char16_t* blank) {
        // The strings are copied into a vector so that one can be chosen by index. An entry is a
        // whole word or a whole character sequence, so the random choice does not split one.
        const std::vector<UnicodeString> pool(list.begin(), list.end());
        UnicodeString text;
        uint32_t seed = 11;
        for (int k = 0; k < count; ++k) {
            seed = seed * 1103515245u + 12345u;
            text += UnicodeString(k ? blank : u"") + pool[(seed >> 16) % pool.size()];
        }
        return text;
    };
    struct TCase
    {
        const char* Name;
        UnicodeString Text;
        // Tells whether blanks separate the words. It decides if a blank is put back when the rows
        // are joined, and if the next word is tried against the row.
        bool Blanks;
        bool Greedy = true;
    };
    const TCase cases[] = {
        {"combining marks",
         words({u"a\u0301\u0323b\u0308\u0331c", u"e\u0300\u0316", u"o\u0302\u0330n\u0307\u0323"}, 600, u" "),
         true},
        {"emoji sequences",
         words({u"\U0001F468\u200D\U0001F469\u200D\U0001F467", u"\U0001F44D\U0001F3FD",
                u"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", u"\u2764\uFE0F"},
               600, u" "),
         true},
        {"arabic",
         words({u"\u0633\u0644\u0627\u0645", u"\u0627\u0644\u0639\u0627\u0644\u0645",
                u"\u0643\u062A\u0627\u0628"},
               600, u" "),
         true},
        {"mixed directions",
         words({u"\u05E9\u05DC\u05D5\u05DD", u"quick", u"\u05E2\u05D5\u05DC\u05DD", u"fox"}, 600, u" "),
         true},
        {"marked letters without a blank", words({u"a\u0301\u0323", u"e\u0300\u0316"}, 600, u""), false},
    };
    const int32_t width = 300;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        THtmlLabel* label = MakeLabel(TRect{10, 10, 10 + width, 200}, c.Text);
        const TRowTexts rows = RowTexts(label);
        ASSERT_GT(rows.size(), 10u);
        UnicodeString joined;
        for (size_t r = 0; r < rows.size(); ++r) {
            // Marks, joiners and changes of direction must not split a run into several fragments:
            // the text has one style, so a row has one fragment.
            ASSERT_EQ(rows[r].size(), 1u) << r;
            const UnicodeString row = Utf8ToStr(rows[r][0]);
            EXPECT_LE(Width(row), width + 2) << r;
            if (c.Blanks && c.Greedy && r + 1 < rows.size()) {
                const UnicodeString next = Utf8ToStr(rows[r + 1][0]);
                // The longer row is measured as one string and not as a sum of widths, because
                // shaping and direction can change the width once the parts stand together.
                const UnicodeString longer = row + u" " + next.substr(0, next.find(u' '));
                EXPECT_GT(Width(longer), width + 1) << r;
            }
            // A cut between two characters drops nothing, so for the text without blanks the rows
            // are joined as they are.
            joined += (r && c.Blanks ? u" " : u"") + row;
        }
        EXPECT_EQ(StrToUtf8(joined), StrToUtf8(c.Text));
        Free(label);
    }
}

TEST_F(HtmlLabelTest, RunsWithoutABlankWrapBetweenCharactersNeverInsideOne)
{
    // Long runs without a blank (Arabic letters, emoji sequences, letters
    // with marks, and a letter with thousands of marks between words): the
    // rows follow each other through the text, each one fits and is drawn
    // inside its row, is full (the next character would not fit after it)
    // and never ends inside a character: not inside a surrogate pair, not
    // before a joiner, a skin tone or a mark, not after a joiner, not
    // between the two regional indicators of a flag.
    const auto joined = [](std::initializer_list<const char16_t*> list, int count) {
        // Like the word generator of the previous test but without a separator, so the only places
        // to break are between characters.
        const std::vector<UnicodeString> pool(list.begin(), list.end());
        UnicodeString text;
        uint32_t seed = 5;
        for (int k = 0; k < count; ++k) {
            seed = seed * 1103515245u + 12345u;
            text += pool[(seed >> 16) % pool.size()];
        }
        return text;
    };
    UnicodeString marks(4000, u'\u0301');
    // Even positions keep U+0301, which sits above the letter, and odd ones become U+0323, which
    // sits below it. All 4000 belong to the one letter before them and may not be parted from it.
    for (size_t k = 1; k < marks.size(); k += 2)
        marks[k] = u'\u0323';
    struct TCase
    {
        const char* Name;
        UnicodeString Text;
        // Rows may end early only at a blank.
        bool Full;
        // How much narrower than the row the next character may leave it:
        // an Arabic row cut between letters takes other forms at its ends,
        // so one more letter may even make it narrower.
        int32_t Slack = 0;
    };
    // The Arabic case allows 10 pixels of slack. In the last case the rows break at blanks around
    // one huge character, so a row may be far from full and only its fit and its end are checked.
    const TCase cases[] = {
        {"arabic letters",
         joined({u"\u0633", u"\u0644", u"\u0627", u"\u0645", u"\u0639", u"\u0643", u"\u062A", u"\u0628"},
                3000),
         true, 10},
        {"emoji sequences",
         joined({u"\U0001F468\u200D\U0001F469\u200D\U0001F467", u"\U0001F44D\U0001F3FD",
                 u"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", u"a\u0301\u0323"},
                600),
         true},
        {"a letter with thousands of marks",
         u"one two three four e" + marks + u" five six seven eight nine ten", false},
    };
    const int32_t width = 150;
    const auto insideACharacter = [](const UnicodeString& text, size_t at) {
        // In UTF-16 a regional indicator is the unit 0xD83C followed by one from 0xDDE6 to 0xDDFF,
        // so k must be the index of the first unit of the pair.
        const auto regional = [&](size_t k) {
            return k + 1 < text.size() && text[k] == 0xD83C && text[k + 1] >= 0xDDE6 && text[k + 1] <= 0xDDFF;
        };
        // The second of a pair of regional indicators (a flag).
        size_t before = 0;
        // Counts the regional indicators directly before the position, stepping back two units
        // each time. In a text of two flags, units 0 to 7, position 2 has one before it and lies
        // inside the first flag. Position 4 has two before it, an even number, and is a proper
        // boundary.
        for (size_t k = at; regional(k) && k >= 2 && regional(k - 2); k -= 2)
            ++before;
        // The position must be at least 1, since the unit before it is read too. Callers keep to
        // this: a row is not empty, and the search for the next boundary starts one unit further
        // on.
        const char16_t c = text[at];
        return IsLowSurrogate(c) || c == 0x200D || text[at - 1] == 0x200D || (c >= 0x0300 && c <= 0x036F) ||
               (c == 0xD83C && text[at + 1] >= 0xDFFB && text[at + 1] <= 0xDFFF) || before % 2 == 1;
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        THtmlLabel* label = MakeLabel(TRect{10, 10, 10 + width, 330}, c.Text);
        const TRowTexts rows = RowTexts(label);
        ASSERT_GE(rows.size(), 2u);
        // The position in the source text, in UTF-16 units. Each row must match the text exactly
        // there and moves it on by its own length, which proves order and completeness together.
        size_t pos = 0;
        for (size_t r = 0; r < rows.size(); ++r) {
            ASSERT_EQ(rows[r].size(), 1u) << r;
            const UnicodeString row = Utf8ToStr(rows[r][0]);
            // Blanks at a break are in no row, so they are stepped over before the comparison.
            while (pos < c.Text.size() && c.Text[pos] == u' ')
                ++pos;
            ASSERT_EQ(StrToUtf8(c.Text.substr(pos, row.size())), rows[r][0]) << r;
            pos += row.size();
            EXPECT_LE(Width(row), width + 1) << r;
            // The last row has nothing after it, so neither its end nor its fullness can be
            // judged.
            if (pos < c.Text.size()) {
                EXPECT_FALSE(insideACharacter(c.Text, pos)) << r << " ends at " << pos;
                if (c.Full && c.Text[pos] != u' ') {
                    // Finds the end of the character that follows the row. For the joined family,
                    // five parts in 8 units, the loop runs from pos + 1 to pos + 8, because each
                    // position between is a low surrogate, a joiner or the unit after a joiner.
                    size_t next = pos + 1;
                    while (next < c.Text.size() && insideACharacter(c.Text, next))
                        ++next;
                    // The row and the following character are measured as one string from the
                    // row's start. With a width of 150 the total must exceed 151, or 141 for the
                    // Arabic letters.
                    EXPECT_GT(Width(c.Text.substr(pos - row.size(), next - (pos - row.size()))),
                              width + 1 - c.Slack)
                        << r << " before U+" << std::hex << int(c.Text[pos]) << std::dec;
                }
            }
        }
        // Only blanks may be left after the last row; any other character would be text that the
        // layout lost.
        EXPECT_EQ(c.Text.find_first_not_of(u' ', pos), UnicodeString::npos);
        // What is drawn: ink in the rows in the buffer, inside each row.
        Paint();
        TImage* buffer = form_->GetBuffer();
        // The paint before this gives the form a buffer of the right size. It is then emptied and
        // only the label is drawn, so any pixel with a nonzero alpha is the label's own ink.
        buffer->Fill(0);
        label->Draw();
        for (const THtmlRow& row : label->Rows) {
            // Rows follow each other downwards, so after the first one that reaches below the
            // buffer there is no other to look at, and reading its pixels would leave the image.
            if (row.Bottom > buffer->Height())
                break;
            // The start values are the wrong way round on purpose: if no pixel is found inkRight
            // stays at -1, and the assertion below reports an empty row.
            int32_t inkLeft = buffer->Width(), inkRight = -1;
            for (int32_t y = row.Top; y < row.Bottom; ++y)
                for (int32_t x = 0; x < buffer->Width(); ++x)
                    if ((buffer->GetPixel(x, y) >> 24) != 0) {
                        inkLeft = std::min(inkLeft, x);
                        inkRight = std::max(inkRight, x + 1);
                    }
            ASSERT_GE(inkRight, 0);
            // One pixel on either side is allowed for the soft edges of the glyphs. inkRight lies
            // one past the last pixel, as row.Right does.
            EXPECT_GE(inkLeft, row.Left - 1);
            EXPECT_LE(inkRight, std::min(row.Right + 1, 10 + width));
        }
        Free(label);
    }
}

TEST_F(HtmlLabelTest, MixedDirectionRowsFollowTheTextAndFitTheirOwnText)
{
    // Hebrew and Arabic words, numbers and punctuation between English
    // ones: every row takes the next words of the text in order, fits,
    // holds as many words as its own text fits, and is drawn inside its
    // row.
    const UnicodeString shalom = u"\u05E9\u05DC\u05D5\u05DD", olam = u"\u05E2\u05D5\u05DC\u05DD";
    const UnicodeString salam = u"\u0633\u0644\u0627\u0645";
    UnicodeString text;
    for (int k = 0; k < 40; ++k)
        text += u"quick " + shalom + u" " + olam + u", fox (" + salam + u") 42 jumps " + shalom + u"! ";
    // Takes off the blank after the last exclamation mark, so the text ends with a word.
    text.pop_back();
    const int32_t width = 200;
    THtmlLabel* label = MakeLabel(TRect{10, 10, 10 + width, 330}, text);
    const TRowTexts rows = RowTexts(label);
    ASSERT_GT(rows.size(), 10u);
    size_t pos = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), 1u) << r;
        const UnicodeString row = Utf8ToStr(rows[r][0]);
        while (pos < text.size() && text[pos] == u' ')
            ++pos;
        ASSERT_EQ(StrToUtf8(text.substr(pos, row.size())), rows[r][0]) << r;
        // Kept because pos moves past the row before the longer text, which starts at the same
        // place, is measured.
        const size_t first = pos;
        pos += row.size();
        EXPECT_LE(Width(row), width + 1) << r;
        if (pos < text.size()) {
            ASSERT_EQ(text[pos], u' ') << r;
            // Steps over the blanks after the row and then finds the end of the next word. There
            // is none after the last word, and then the rest of the text is measured.
            const size_t next = text.find(u' ', text.find_first_not_of(u' ', pos));
            // The piece is cut from the source as it stands and not put together from two rows, so
            // words of both directions are ordered and shaped as they would be in a real row.
            EXPECT_GT(
                Width(text.substr(first, next == UnicodeString::npos ? UnicodeString::npos : next - first)),
                width + 1)
                << r;
        }
    }
    EXPECT_EQ(text.find_first_not_of(u' ', pos), UnicodeString::npos);

    Paint();
    TImage* buffer = form_->GetBuffer();
    // Counts the pixels with any ink in a rectangle whose right and bottom edges are not included.
    const auto inkIn = [&](int32_t left, int32_t right, int32_t top, int32_t bottom) {
        int32_t ink = 0;
        for (int32_t y = top; y < bottom; ++y)
            for (int32_t x = left; x < right; ++x)
                ink += (buffer->GetPixel(x, y) >> 24) != 0;
        return ink;
    };
    buffer->Fill(0);
    label->Draw();
    for (size_t r = 0; r < label->Rows.size(); ++r) {
        const THtmlRow& row = label->Rows[r];
        if (row.Bottom > buffer->Height())
            break;
        // The three checks belong together: ink inside the row, and none to its left or right
        // apart from a margin of one pixel. The first alone would pass for text that spills over.
        EXPECT_GT(inkIn(row.Left, row.Right, row.Top, row.Bottom), 0) << r;
        EXPECT_EQ(inkIn(0, row.Left - 1, row.Top, row.Bottom), 0) << r;
        EXPECT_EQ(inkIn(row.Right + 1, buffer->Width(), row.Top, row.Bottom), 0) << r;
    }
    Free(label);
}

TEST_F(HtmlLabelTest, RowsStartingRightToLeftBeforeALongLeftToRightRestFitTheirOwnText)
{
    // A text that starts with a Hebrew word, a number in Arabic digits or a
    // quoted Arabic word before a long English rest: every row holds as
    // many words as its own text fits (the first one the right-to-left
    // start and English words after it), each is drawn inside its row, and
    // together the rows hold the whole text.
    UnicodeString english;
    // The English part ends with a blank. It appears in no row, which is why the final check looks
    // for anything other than blanks after the last position.
    for (int i = 0; i < 10; ++i)
        english += u"quick brown fox ";
    const UnicodeString salam = u"\u0633\u0644\u0627\u0645";
    // The first words differ in how they set the direction: one or two Hebrew words, an Arabic
    // word, Arabic digits, and an Arabic word inside quotation marks, which have no direction of
    // their own.
    const UnicodeString texts[] = {
        u"\u05E9\u05DC\u05D5\u05DD " + english,
        u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD, " + english,
        salam + u" " + english,
        u"\u0661\u0662\u0663 " + english,
        u"\u00AB" + salam + u"\u00BB " + english,
    };
    // Each case on its own: a failed assertion ends only its case.
    auto check = [&](const UnicodeString& text, int32_t width, THtmlLabel* label) {
        const TRowTexts rows = RowTexts(label);
        ASSERT_GE(rows.size(), 2u);
        // The drawing check below goes through the rows without stopping at the edge of the
        // buffer, so the last one must end inside the label.
        ASSERT_LT(label->Rows.back().Bottom, 330);
        size_t pos = 0;
        for (size_t r = 0; r < rows.size(); ++r) {
            ASSERT_EQ(rows[r].size(), 1u) << r;
            const UnicodeString row = Utf8ToStr(rows[r][0]);
            while (pos < text.size() && text[pos] == u' ')
                ++pos;
            ASSERT_EQ(StrToUtf8(text.substr(pos, row.size())), rows[r][0]) << r;
            pos += row.size();
            EXPECT_LE(Width(row), width + 1) << r;
            if (r + 1 < rows.size()) {
                // Rows break at blanks, and the next word does not fit.
                ASSERT_EQ(text[pos], u' ') << r << ": " << rows[r][0];
                // The text ends with a blank, so the word after a break has one behind it and this
                // search succeeds.
                const size_t next = text.find(u' ', text.find_first_not_of(u' ', pos));
                EXPECT_GT(Width(text.substr(pos - row.size(), next - (pos - row.size()))), width + 1) << r;
            }
        }
        EXPECT_EQ(text.find_first_not_of(u' ', pos), UnicodeString::npos);

        // What is drawn: ink in every row's band, inside the row and
        // spanning most of it.
        Paint();
        TImage* buffer = form_->GetBuffer();
        buffer->Fill(0);
        label->Draw();
        for (size_t r = 0; r < label->Rows.size(); ++r) {
            const THtmlRow& row = label->Rows[r];
            int32_t inkLeft = buffer->Width(), inkRight = -1;
            for (int32_t y = row.Top; y < row.Bottom; ++y)
                for (int32_t x = 0; x < buffer->Width(); ++x)
                    if ((buffer->GetPixel(x, y) >> 24) != 0) {
                        inkLeft = std::min(inkLeft, x);
                        inkRight = std::max(inkRight, x + 1);
                    }
            ASSERT_GE(inkRight, 0) << r;
            EXPECT_GE(inkLeft, row.Left - 1) << r;
            EXPECT_LE(inkRight, std::min(row.Right + 1, 10 + width)) << r;
            // Ink at both ends of a row could be missing if part of the text were not drawn, so
            // the span is checked too: a row 140 wide needs at least 105 pixels from the first ink
            // to the last.
            EXPECT_GE(inkRight - inkLeft, (row.Right - row.Left) * 3 / 4) << r;
        }
    };
    // Each text is laid out at a narrow and at a wide width, so the change from right-to-left to
    // left-to-right text falls at different places in the first row.
    for (const UnicodeString& text : texts)
        for (const int32_t width : {150, 301}) {
            SCOPED_TRACE(StrToUtf8(text.substr(0, 6)) + " at " + std::to_string(width));
            THtmlLabel* label = MakeLabel(TRect{10, 10, 10 + width, 330}, text);
            check(text, width, label);
            Free(label);
        }
}

TEST_F(HtmlLabelTest, AlignmentFlagsPlaceTheRows)
{
    const int32_t w = Width(u"Hi");
    const int32_t h = Font()->LineHeight();
    struct TCase
    {
        const char* Name;
        TTextDrawFormat Format;
        TRect Row;
    };
    // The label spans 200 by 100 pixels from (10, 10). Centring halves the free space and rounds
    // down: a text 15 wide starts at 10 + 185 / 2 = 102. Each case sets one flag, so the other
    // direction stays at the left or the top.
    const TCase cases[] = {
        {"left and top", 0, TRect{10, 10, 10 + w, 10 + h}},
        {"right", TextDrawBit(tdfAlignRight), TRect{210 - w, 10, 210, 10 + h}},
        {"centre", TextDrawBit(tdfAlignHCenter),
         TRect{10 + (200 - w) / 2, 10, 10 + (200 - w) / 2 + w, 10 + h}},
        {"bottom", TextDrawBit(tdfAlignBottom), TRect{10, 110 - h, 10 + w, 110}},
        {"vertical centre", TextDrawBit(tdfAlignVCenter),
         TRect{10, 10 + (100 - h) / 2, 10 + w, 10 + (100 - h) / 2 + h}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        THtmlLabel* label = MakeLabel(TRect{10, 10, 210, 110}, u"Hi", c.Format);
        label->EnsureLayout();
        ASSERT_EQ(label->Rows.size(), 1u);
        const THtmlRow& row = label->Rows[0];
        EXPECT_EQ((TRect{row.Left, row.Top, row.Right, row.Bottom}), c.Row);
        Free(label);
    }
}

TEST_F(HtmlLabelTest, SingleLineWithEllipsisEndsTheCutRunAndDrawsNothingAfterIt)
{
    const UnicodeString markup = u"First run <b>second run</b> third";
    // The width ends in the middle of the word "second", so the bold run begins inside the row and
    // is the one to be cut, while "third" would start beyond the edge.
    const int32_t width = Width(u"First run ") + Width(Font(u"Roboto_14b"), u"second") / 2;
    auto* label = MakeLabel<TRecordingHtmlLabel>(TRect{10, 10, 10 + width, 60}, markup,
                                                 kSingle | TextDrawBit(tdfEndEllipsis));
    Paint();
    std::vector<std::string> texts;
    for (const TDrawnText& d : label->Drawn)
        texts.push_back(d.Text);
    // The cut run arrives with its full text and the ellipsis appended; shortening it to the
    // rectangle is left to the drawing of the text. The run after it is not drawn at all.
    EXPECT_EQ(texts, (std::vector<std::string>{"First run ", "second run\u2026"}));
    ASSERT_EQ(label->Rows.size(), 1u);
    EXPECT_TRUE(label->Rows[0].Fragments[1].Cut);

    // Without the ellipsis flag the cut run is drawn as it is.
    label->HtmlSkin()->TextFormat = kSingle;
    // The same label is used again, so it has to be told of the new format, and the entries of the
    // first paint have to go.
    label->SkinChanged();
    label->Drawn.clear();
    Paint();
    // Only the second entry is examined. What happens to the run after it without the flag is left
    // open, hence "at least".
    ASSERT_GE(label->Drawn.size(), 2u);
    EXPECT_EQ(label->Drawn[1].Text, "second run");
}

TEST_F(HtmlLabelTest, SingleLineWithEllipsisDrawsTheLettersThatFitBeforeIt)
{
    // Letters carrying two combining marks each: the letters that fit are
    // drawn with their marks, and the ellipsis after them.
    UnicodeString text;
    // The letters go round the alphabet, so k = 27 gives b again. Each takes three units, a letter
    // and its two marks, which makes 600 units without a blank.
    for (int k = 0; k < 200; ++k)
        text += UnicodeString(1, char16_t(u'a' + k % 26)) + u"\u0301\u0323";
    const int32_t width = 120;
    THtmlLabel* label = MakeLabel(TRect{10, 10, 10 + width, 60}, text, kSingle | TextDrawBit(tdfEndEllipsis));
    Paint();
    TImage* buffer = form_->GetBuffer();
    buffer->Fill(0);
    label->Draw();
    int32_t inkLeft = buffer->Width(), inkRight = -1;
    for (int32_t y = 10; y < 60; ++y)
        for (int32_t x = 0; x < buffer->Width(); ++x)
            if ((buffer->GetPixel(x, y) >> 24) != 0) {
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x + 1);
            }
    // The label runs from 10 to 130. The ink must start within two pixels of the left edge and
    // reach at least 10 + 90 = 100, so a lone ellipsis fails, and it may pass the right edge by
    // one pixel only.
    EXPECT_LE(inkLeft, 12);
    EXPECT_GE(inkRight, 10 + width * 3 / 4);
    EXPECT_LE(inkRight, 10 + width + 1);
    Free(label);
}

TEST_F(HtmlLabelTest, ColoursAndUnderlinesFollowStylesAndThePointer)
{
    auto* label = MakeLabel<TRecordingHtmlLabel>(TRect{10, 10, 390, 60},
                                                 u"<u>under</u> and <a href=\"https://x.example\">link</a> "
                                                 u"or <copytoclipboard>c1<b>c2</b></copytoclipboard>");
    // Items: "under", " and ", "link", " or ", "c1", "c2".
    const auto drawnFor = [&](const std::string& text) {
        // Returns the first entry with this text. That is why Drawn is cleared before each new
        // paint: otherwise the colours of the first paint would be found again.
        for (const TDrawnText& d : label->Drawn)
            if (d.Text == text)
                return d;
        ADD_FAILURE() << text << " not drawn";
        return TDrawnText{};
    };
    const TTextDrawFormat underline = TextDrawBit(tdfUnderlined);
    Paint();
    EXPECT_EQ(drawnFor("under").Format & underline, underline);
    EXPECT_EQ(drawnFor("link").Colour, kLink);
    EXPECT_EQ(drawnFor("link").Format & underline, underline) << "no link font: links are underlined";
    EXPECT_EQ(drawnFor("c2").Format & underline, 0);

    // Over the link: the hover colour; over the copy run: the whole run
    // underlined.
    Move(PointOnItem(label, 2));
    // The move may already have led to drawing, so the list is emptied after it and before the
    // paint that is examined.
    label->Drawn.clear();
    Paint();
    EXPECT_EQ(drawnFor("link").Colour, kHoverLink);
    // The pointer goes straight from the link to the copy run. One paint then shows both that the
    // link gave up its hover colour and that the run took its underline.
    Move(PointOnItem(label, 4));
    label->Drawn.clear();
    Paint();
    EXPECT_EQ(drawnFor("link").Colour, kLink);
    EXPECT_EQ(drawnFor("c1").Format & underline, underline);
    // The pointer is over "c1" only. "c2" is an item of its own with another style but lies in the
    // same copy run, so it is underlined too.
    EXPECT_EQ(drawnFor("c2").Format & underline, underline);
}

TEST_F(HtmlLabelTest, HintsComeFromLinkTitlesAndCursorsFromLinksAndCopyRuns)
{
    THtmlLabel* label =
        MakeLabel(TRect{10, 10, 390, 60},
                  u"<a href=\"https://a.example\" title=\"Open A\">A link</a> plain "
                  u"<a href=\"https://b.example\">B</a> to <copytoclipboard>copy</copytoclipboard>");
    // The label's own hint is what remains where no link title applies; a title takes its place
    // while the pointer is over that link.
    label->Hint = u"own hint";
    // Items: "A link", " plain ", "B", " to ", "copy".
    struct TCase
    {
        const char* Name;
        int32_t Item;
        const char16_t* Hint;
        TCursor Cursor;
    };
    const TCase cases[] = {
        {"link with a title", 0, u"Open A", crHandPoint},
        {"plain text", 1, u"own hint", crDefault},
        {"link without a title", 2, u"own hint", crHandPoint},
        {"copy run", 4, u"own hint", crHandPoint},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPoint p = PointOnItem(label, c.Item);
        // The hint is worked out from the pointer position at the time of the question, so the
        // pointer is placed before GetHint and HasHint. HitTest is given its point directly.
        PointerAt(p);
        EXPECT_EQ(label->GetHint(), c.Hint);
        EXPECT_TRUE(label->HasHint());
        EXPECT_TRUE(label->HitTest(p));
        EXPECT_EQ(label->GetCursor(), c.Cursor);
    }
    // Without a hint of its own the label has one only over a link with a title, so the answer
    // changes with the pointer although nothing was set in between.
    label->Hint = u"";
    PointerAt(PointOnItem(label, 1));
    EXPECT_FALSE(label->HasHint());
    PointerAt(PointOnItem(label, 0));
    EXPECT_TRUE(label->HasHint());
}

TEST_F(HtmlLabelTest, HitRulesForPlainAndHitTransparentLabels)
{
    THtmlLabel* label = MakeLabel(TRect{10, 10, 390, 60}, u"text <a href=\"https://x.example\">link</a>");
    const TPoint onText = PointOnItem(label, 0);
    const TPoint onLink = PointOnItem(label, 1);
    // Inside the bounds but away from the text. Even an ordinary label is not hit there, so what
    // lies under its empty part can take the event.
    const TPoint emptyPart{380, 55};
    struct TCase
    {
        bool Transparent;
        TPoint Point;
        bool Hit;
    };
    // HitTransparent takes the plain text out of the hit area and leaves the links, so a
    // transparent label can still be clicked where a click does something.
    const TCase cases[] = {
        {false, onText, true}, {false, onLink, true}, {false, emptyPart, false},
        {true, onText, false}, {true, onLink, true},  {true, emptyPart, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Transparent) + " at " + std::to_string(c.Point.X));
        label->HitTransparent = c.Transparent;
        EXPECT_EQ(label->HitTest(c.Point), c.Hit);
    }
}

TEST_F(HtmlLabelTest, CopyBlocksAndTheDisplayTextJoinLineBreaksWithCrLf)
{
    THtmlLabel* label =
        MakeLabel(TRect{10, 10, 390, 200},
                  u"before <copytoclipboard>line one<br/>line <b>two</b></copytoclipboard> after<br/>end");
    EXPECT_EQ(label->GetDisplayText(), u"before line one\r\nline two after\r\nend");
    // Items: "before ", "line one", br, "line ", "two", " after", br, "end".
    EXPECT_EQ(label->GetCopyBlockText(4), u"line one\r\nline two");
    // A line break is an item too, so "line one" is item 1 and "two" is item 5 - 1 = 4. Either
    // gives the text of the whole block, and an item outside a block gives an empty text.
    EXPECT_EQ(label->GetCopyBlockText(1), u"line one\r\nline two");
    EXPECT_EQ(label->GetCopyBlockText(0), u"");
    Click(PointOnItem(label, 3));
    // The text to copy is fixed by the click that offers the menu, before anything is chosen from
    // it.
    EXPECT_EQ(label->CopyText, u"line one\r\nline two");
}

TEST_F(HtmlLabelTest, ACopyRunOffersAOneItemMenuThatCopiesTheBlockAndGoes)
{
    THtmlLabel* label = MakeLabel(TRect{10, 10, 390, 200},
                                  u"before <copytoclipboard>line one<br/>line <b>two</b></copytoclipboard>");
    // A known content in the clipboard makes it visible whether, and when, the copy takes place.
    ASSERT_TRUE(ClipboardSetText(u"old"));
    const TPoint onTwo = PointOnItem(label, 4);
    Click(onTwo);
    TPopupMenu* menu = label->CopyMenu.get();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->GetItemCount(), 1);
    EXPECT_EQ(StrToUtf8(menu->GetItem(0)->Caption), CurrentText(iCopy)) << "\"Copy\" in English";
    EXPECT_TRUE(menu->GetItem(0)->IsEnabled());
    ASSERT_NE(menu->OpenForm, nullptr);
    EXPECT_EQ(menu->OpenForm->ParentForm, form_);

    // A second press on the run replaces the menu.
    TPopupMenuForm* firstForm = menu->OpenForm;
    Click(PointOnItem(label, 1));
    EXPECT_TRUE(firstForm->Closed);
    // The second click put another menu into CopyMenu. The pointer from before belongs to the
    // replaced one and must not be used any more, so it is read again.
    menu = label->CopyMenu.get();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->OpenForm, nullptr);
    EXPECT_NE(menu->OpenForm, firstForm);

    ClickMenuRow(menu->OpenForm, menu->GetItem(0));
    EXPECT_EQ(ClipboardGetText(), u"old") << "the action waits for the 45 ms pool";
    // The chosen action runs later from the main loop, and the label drops the menu once it is
    // done. Waiting for that, and not for a fixed time, keeps the test independent of the
    // machine's speed.
    RunMainLoopUntil([&] { return label->CopyMenu == nullptr; });
    EXPECT_EQ(label->CopyText, u"line one\r\nline two");
    // GTK's text reader gives CR LF back as LF.
    EXPECT_EQ(ClipboardGetText(), u"line one\nline two");
}

TEST_F(HtmlLabelTest, AnOpenOrChosenCopyMenuGoesWithTheLabel)
{
    // The first round frees the label while its menu is merely open, the second while a chosen
    // copy is still waiting to run. The second is the dangerous one, since the waiting action
    // refers to the label.
    for (const bool chosen : {false, true}) {
        SCOPED_TRACE(chosen);
        THtmlLabel* label = MakeLabel(TRect{10, 10, 390, 200}, u"<copytoclipboard>code</copytoclipboard>");
        ASSERT_TRUE(ClipboardSetText(u"old"));
        Click(PointOnItem(label, 0));
        ASSERT_NE(label->CopyMenu, nullptr);
        // Fetched now, because after the label is freed the menu can no longer be asked for its
        // form.
        TPopupMenuForm* menuForm = label->CopyMenu->OpenForm;
        ASSERT_NE(menuForm, nullptr);
        if (chosen)
            ClickMenuRow(menuForm, label->CopyMenu->GetItem(0));
        Free(label);
        EXPECT_TRUE(menuForm->Closed);
        // Gives a waiting action the time to run. The clipboard must still hold the old text,
        // which shows that the action went with the label.
        RunMenuPoolTicks(3);
        EXPECT_EQ(ClipboardGetText(), u"old");
    }
}

TEST_F(HtmlLabelTest, EmbeddedElementsAreShownInTheirRowsAndBadIndexesAsTexts)
{
    // The markup starts empty because it refers to elements by index: the element has to be
    // attached before a markup that names index 0 is set.
    THtmlLabel* label = MakeLabel(TRect{10, 10, 390, 200}, u"");
    TLabel* element = New<TLabel>(form_).release();
    element->SetBounds(TRect{0, 0, 30, 40});
    label->AttachEmbeddedElement(element);
    label->SetMarkup(u"x<externalelem ind=\"0\"/>y<externalelem ind=\"0\"/><externalelem ind=\"5\"/>");
    label->EnsureLayout();
    // The items are "x", the element, "y" and the two bad references. An element can stand in one
    // place only, so the second use of index 0 becomes a text, as does index 5, under which
    // nothing was attached.
    EXPECT_EQ(label->Items[3]->Text, u"ExtVE index reused 0");
    EXPECT_EQ(label->Items[4]->Text, u"ExtVE index incorrect 5");
    EXPECT_EQ(label->Items[3]->Flags & kHtmlExternalElement, 0);
    EXPECT_FALSE(element->Visible) << "hidden until a row shows it";

    // Layout alone does not show the element. It is the paint that moves it to its place in the
    // row and makes it visible.
    Paint();
    EXPECT_TRUE(element->Visible);
    const THtmlRow& row = label->Rows[0];
    EXPECT_EQ(row.Bottom - row.Top, 40) << "the row is as high as the element";
    EXPECT_EQ(element->Bounds.Left, 10 + Width(u"x"));
    EXPECT_EQ(element->Bounds.Top, 10);
    // The text shares the element's baseline: it sits lower in the row.
    EXPECT_EQ(row.Fragments[0].Offset, 40 - Font()->TopToBaseline());
}

TEST_F(HtmlLabelTest, AnAttachedScrollBarAppearsWhenTheRowsOverflowAndTheWheelScrolls)
{
    THtmlLabel* label = MakeLabel(TRect{10, 10, 210, 50}, u"");
    // With the label's right edge at 210, a width of 12 puts the bar from 198 to 210, over the
    // full height of 40.
    label->HtmlSkin()->ScrollBarWidth.Value = 12;
    TScrollBar* bar = New<TScrollBar>(form_).release();
    label->ScrollBar = bar;
    label->SkinChanged();

    label->SetMarkup(u"one line");
    EXPECT_FALSE(bar->Visible) << "rows within the height need no bar";

    label->SetMarkup(u"r1<br/>r2<br/>r3<br/>r4<br/>r5<br/>r6");
    ASSERT_TRUE(bar->Visible);
    const int32_t total = label->Rows.back().Bottom - label->Rows.front().Top;
    EXPECT_EQ(bar->Bounds, (TRect{198, 10, 210, 50}));
    // The largest offset is the one at which the last row ends at the bottom of the label: six
    // rows of 16 pixels would give 96 - 40 = 56.
    EXPECT_EQ(bar->Max, total - 40);
    EXPECT_EQ(bar->PageSize, 40);
    EXPECT_EQ(label->ScrollOffset, 0);

    WheelDown(TPoint{20, 20});
    EXPECT_GT(label->ScrollOffset, 0);
    EXPECT_EQ(label->ScrollOffset, bar->Position);
    // The item under a point follows the scrolled rows.
    const int32_t scrolledY = 12 + label->ScrollOffset;
    int32_t expected = -1;
    // The rows keep their unscrolled positions, so the offset is added to the point and not taken
    // off the rows. The first item of the row that holds this height is what GetItemAt must find
    // at the left edge.
    for (const THtmlRow& row : label->Rows)
        if (scrolledY >= row.Top && scrolledY < row.Bottom)
            expected = row.FirstItem;
    EXPECT_GT(expected, 0) << "a later row is under the top";
    EXPECT_EQ(label->GetItemAt(TPoint{12, 12}), expected);
    // A bounds change that fits every row hides the bar and resets the offset.
    label->SetBounds(TRect{10, 10, 210, 290});
    EXPECT_FALSE(bar->Visible);
    EXPECT_EQ(label->ScrollOffset, 0);
}

TEST_F(HtmlLabelTest, AnAttachedBarOutlivesItsLabelAndStillMoves)
{
    THtmlLabel* label = MakeLabel(TRect{10, 10, 210, 50}, u"");
    label->HtmlSkin()->ScrollBarWidth.Value = 12;
    TScrollBar* bar = New<TScrollBar>(form_).release();
    label->ScrollBar = bar;
    label->SetMarkup(u"r1<br/>r2<br/>r3<br/>r4<br/>r5<br/>r6");
    ASSERT_TRUE(bar->Visible);
    // Saved while the label exists, so the checks after its end compare with the range that the
    // label gave the bar.
    const int32_t max = bar->Max;
    ASSERT_GT(max, 2);

    // Freed first, the label no longer hears the bar (AddressSanitizer
    // would catch the call); the user can still move it.
    Free(label);
    bar->SetPosition(max / 2);
    EXPECT_EQ(bar->Position, max / 2);
    WheelDown(TPoint{bar->Bounds.Left + 2, 20});
    // The wheel starts from max / 2 and stops at the end of the range. With a maximum of 56 the
    // position would go from 28 to 56, not to 58.
    EXPECT_EQ(bar->Position, std::min(max, max / 2 + 30)) << "one notch of 30 pixels";

    // A binding the owner gave the bar itself stays.
    THtmlLabel* other = MakeLabel(TRect{10, 60, 210, 100}, u"x");
    int32_t heard = 0;
    // Counts the changes it hears about and stands for an owner that listens to the bar itself.
    struct THearer : TObject
    {
        int32_t* Count;
        void Changed(TObject*) { ++*Count; }
    } hearer;
    hearer.Count = &heard;
    other->ScrollBar = bar;
    // Set after the bar was attached, so this binding replaces whatever the label put there. When
    // the label goes it may remove only its own.
    bar->OnChange = TNotifyEvent(&hearer, &THearer::Changed);
    Free(other);
    // The position was above zero, so this is a real change and must be heard exactly once.
    bar->SetPosition(0);
    EXPECT_EQ(heard, 1);
}

TEST_F(HtmlLabelTest, TextSizeAndAutoSizeModes)
{
    const int32_t h = Font()->LineHeight();
    THtmlLabel* label = MakeLabel(TRect{10, 10, 390, 200}, u"short<br/>a longer row");
    // The argument limits how many rows count for the height, with 0 for no limit. The width comes
    // from the longest row in either case: with 1 the height is that of one row, yet the width is
    // that of the second.
    EXPECT_EQ(label->GetTextSize(0), (TPoint{Width(u"a longer row"), 2 * h}));
    EXPECT_EQ(label->GetTextSize(1), (TPoint{Width(u"a longer row"), h}));
    const TPointD content = label->GetContentSize();
    EXPECT_DOUBLE_EQ(content.X, Width(u"a longer row"));
    EXPECT_DOUBLE_EQ(content.Y, 2.0 * h);

    // In this mode the width follows the text, so the bounds set earlier put no limit on the row
    // and it is not wrapped.
    label->AutoSizeMode = kHtmlAutoSizeWidth;
    label->SetMarkup(u"one row that is never wrapped at all");
    EXPECT_EQ(label->GetWidth(), Width(u"one row that is never wrapped at all"));
    EXPECT_EQ(label->Rows.size(), 1u);

    // Here the width is kept and the height follows the rows. The text needs two at this width, so
    // the label grows from 10 pixels to two line heights.
    label->AutoSizeMode = kHtmlAutoSizeHeight;
    label->SetBounds(TRect{10, 10, 10 + Width(u"one two") + 2, 20});
    label->SetMarkup(u"one two three");
    EXPECT_EQ(label->GetHeight(), 2 * h);
    EXPECT_EQ(label->GetWidth(), Width(u"one two") + 2);

    THtmlLabel* empty = MakeLabel(TRect{10, 10, 390, 200}, u"");
    EXPECT_EQ(empty->GetTextSize(0), (TPoint{0, 0}));
}

TEST_F(HtmlLabelTest, LinkClicksAreCheckedOpenedThroughThePostedEventAndReported)
{
    THtmlLabel* label = MakeLabel(TRect{10, 10, 390, 60}, u"");
    // The handlers are bound to this object, and its counters run on through all the cases. That
    // is why the loop looks at the last clicked address and compares After with a running number.
    TLinkEvents events;
    label->OnAfterLinkClick = TNotifyEvent(&events, &TLinkEvents::AfterLinkClick);
    struct TCase
    {
        const char* Name;
        const char16_t* Href;
        bool Handled;
        std::vector<std::string> Opened;
        // True where the link check turns the address down: nothing is opened, and one more error
        // line is expected in the log.
        bool Refused;
    };
    const TCase cases[] = {
        {"https is opened", u"https://www.example.com/a", false, {"https://www.example.com/a"}, false},
        {"mailto in capitals is opened",
         u"MAILTO:someone@example.com",
         false,
         {"MAILTO:someone@example.com"},
         false},
        {"handled by the owner", u"https://www.example.com/b", true, {}, false},
        {"file is refused", u"file:///etc/passwd", false, {}, true},
        {"no scheme is refused", u"javascript-free text", false, {}, true},
    };
    int after = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        events.Handle = c.Handled;
        label->OnLinkClick = TLinkClickEvent(&events, &TLinkEvents::LinkClick);
        label->SetMarkup(u"<a href=\"" + UnicodeString(c.Href) + u"\">go</a>");
        app_->Opened.clear();
        // The log keeps the lines of earlier cases, so the count before the click is subtracted.
        const int refusedBefore = environment_.Log->CountStartingWith(ltError, "THtmlLabel Link not opened");
        Click(PointOnItem(label, 0));
        // The click only posts the request to open the address. Until the posted events are
        // processed the list stays empty, even for an allowed link.
        app_->ProcessThreadEvents();
        EXPECT_EQ(app_->Opened, c.Opened);
        EXPECT_EQ(events.Clicked.back(), StrToUtf8(c.Href));
        // Counted for opened, handled and refused links alike, so an owner can rely on the event
        // after each click whatever became of the link.
        EXPECT_EQ(events.After, ++after) << "after every link click";
        EXPECT_EQ(environment_.Log->CountStartingWith(ltError, "THtmlLabel Link not opened") - refusedBefore,
                  c.Refused ? 1 : 0);
    }
    // The refusal names the scheme only.
    for (const std::string& line : environment_.Log->TextsAt(ltError))
        EXPECT_EQ(line.find("passwd"), std::string::npos);

    // Without OnLinkClick the link is opened as well.
    label->OnLinkClick = nullptr;
    label->SetMarkup(u"<a href=\"http://plain.example\">go</a>");
    app_->Opened.clear();
    Click(PointOnItem(label, 0));
    app_->ProcessThreadEvents();
    EXPECT_EQ(app_->Opened, std::vector<std::string>{"http://plain.example"});
}

TEST(LinkCheckTest, SchemesAndTheInstalledPolicy)
{
    struct TCase
    {
        const char16_t* Url;
        const char16_t* Scheme;
        bool Allowed;
    };
    // The scheme is returned in the spelling of the address, while the check ignores case, as HTTP
    // shows. It must be followed by a colon and start with a letter: ":empty" and "1abc:x" have
    // none, and an address without a scheme is not allowed.
    const TCase cases[] = {
        {u"https://a.example", u"https", true},
        {u"HTTP://a.example", u"HTTP", true},
        {u"mailto:x@a.example", u"mailto", true},
        {u"file:///tmp/x", u"file", false},
        {u"steam://run/1", u"steam", false},
        {u"no scheme here", u"", false},
        {u":empty", u"", false},
        {u"1abc:x", u"", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.Url));
        EXPECT_EQ(LinkScheme(c.Url), c.Scheme);
        EXPECT_EQ(IsLinkAllowed(c.Url), c.Allowed);
    }
    // Setting a check returns the one before it, which is kept to be put back below. The new check
    // replaces the old one and is not added to it, so https is refused while it is installed.
    const TLinkCheckProc previous =
        SetLinkCheck([](const UnicodeString& url) { return LinkScheme(url) == u"steam"; });
    EXPECT_TRUE(IsLinkAllowed(u"steam://run/1"));
    EXPECT_FALSE(IsLinkAllowed(u"https://a.example"));
    SetLinkCheck(previous);
    EXPECT_TRUE(IsLinkAllowed(u"https://a.example"));
}

TEST_F(HtmlLabelTest, BoxedRunsGetABoxUnderTheTextMirroredOnRightToLeftForms)
{
    constexpr TBGRAColor kBox = 0xFF00C000u;
    for (const bool rightToLeft : {false, true}) {
        SCOPED_TRACE(rightToLeft ? "right to left" : "left to right");
        form_->SetRightToLeft(rightToLeft);
        THtmlLabel* label = MakeLabel(TRect{10, 10, 210, 60}, u"<boxed>boxed</boxed>");
        label->HtmlSkin()->BoxColor = kBox;
        label->SkinChanged();
        label->EnsureLayout();
        const THtmlRow& row = label->Rows[0];
        const int32_t width = row.Fragments[0].Width;
        form_->NeedsFullPaint = true;
        form_->PaintBuffer();
        const TImage* buffer = form_->GetBuffer();
        const int32_t formWidth = buffer->Width();
        // Just inside the box's left edge, in its lower half (below the
        // glyphs' tops, left of the first glyph's ink).
        const TPoint inside{row.Left + 1, row.Bottom - 2};
        // Mirroring turns x into formWidth - 1 - x, and with x = row.Left + 1 that is formWidth -
        // row.Left - 2. In a form 500 wide with a row at 10, pixel 11 becomes pixel 488.
        const TPoint mirrored{formWidth - row.Left - 2, row.Bottom - 2};
        const TPoint boxed = rightToLeft ? mirrored : inside;
        const TPoint plain = rightToLeft ? inside : mirrored;
        // The row keeps its left-to-right coordinates on both forms and only the drawing is
        // mirrored, so the box is found at one of the two points and must be absent from the
        // other.
        EXPECT_EQ(buffer->GetPixel(boxed.X, boxed.Y), kBox);
        EXPECT_NE(buffer->GetPixel(plain.X, plain.Y), kBox);
        EXPECT_NE(buffer->GetPixel(row.Left + width + 2, row.Bottom - 2), kBox)
            << "the box ends with the run";
        Free(label);
    }
}

TEST_F(HtmlLabelTest, StrongAndDisabledRunsTakeTheirColoursWhenSet)
{
    constexpr TBGRAColor kBold = 0xFF202080u;
    constexpr TBGRAColor kDisabled = 0xFF909090u;
    struct TCase
    {
        const char* Name;
        bool Enabled;
        // Zero means that the skin sets no disabled colour. A disabled label then draws its runs
        // in their usual colours, as the third case expects.
        TBGRAColor DisabledColour;
        TBGRAColor Plain;
        TBGRAColor Strong;
        TBGRAColor Link;
    };
    const TCase cases[] = {
        {"enabled", true, kDisabled, kText, kBold, kLink},
        {"disabled", false, kDisabled, kDisabled, kDisabled, kDisabled},
        {"disabled without a disabled colour", false, 0, kText, kBold, kLink},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto* label = MakeLabel<TRecordingHtmlLabel>(TRect{10, 10, 390, 60}, u"");
        label->HtmlSkin()->BoldTextColor = kBold;
        label->HtmlSkin()->DisabledTextColor = c.DisabledColour;
        label->SkinChanged();
        label->SetMarkup(u"plain <strong>strong</strong> <a href=\"https://x.example\">link</a>");
        label->SetEnabled(c.Enabled);
        form_->NeedsFullPaint = true;
        form_->PaintBuffer();
        std::vector<TBGRAColor> colours;
        // The blanks between the runs are fragments of their own and are left out, so one colour
        // remains for each of the three words.
        for (const TDrawnText& d : label->Drawn)
            if (d.Text != " ")
                colours.push_back(d.Colour);
        EXPECT_EQ(colours, (std::vector<TBGRAColor>{c.Plain, c.Strong, c.Link}));
        Free(label);
    }
}

TEST_F(HtmlLabelTest, RowsStepByTheSkinLineHeightOrTheirOwnHeight)
{
    const int32_t h = Font()->LineHeight();
    for (const int32_t lineHeight : {0, 40}) {
        SCOPED_TRACE(lineHeight);
        THtmlLabel* label = MakeLabel(TRect{10, 10, 390, 200}, u"");
        label->HtmlSkin()->LineHeight.Value = lineHeight;
        label->SkinChanged();
        label->SetMarkup(u"one<br/>two<br/>three");
        ASSERT_EQ(label->Rows.size(), 3u);
        // The skin's line height sets the distance between the tops and not the height of a row.
        // With 40 the rows start at 10, 50 and 90, each still as high as the font's line; with 0
        // they follow each other directly.
        const int32_t step = lineHeight > 0 ? lineHeight : h;
        for (size_t r = 0; r < 3; ++r) {
            EXPECT_EQ(label->Rows[r].Top, 10 + static_cast<int32_t>(r) * step);
            EXPECT_EQ(label->Rows[r].Bottom - label->Rows[r].Top, h);
        }
        Free(label);
    }
}

TEST_F(HtmlLabelTest, AScaleChangeLaysTheRowsOutAgainAndReappliesTheAutoSize)
{
    THtmlLabel* label = MakeLabel(TRect{10, 10, 390, 200}, u"");
    label->AutoSizeMode = kHtmlAutoSizeWidth;
    label->SetMarkup(u"grows with the scale");
    const int32_t width96 = label->GetWidth();
    const int32_t height96 = label->GetTextSize(0).Y;
    // Doubles the scale without touching the markup or the bounds, so any growth comes from the
    // label's own reaction. Only "larger" is asked for, because text widths need not double
    // exactly.
    form_->ApplyDPI(192, false);
    EXPECT_GT(label->GetTextSize(0).Y, height96);
    EXPECT_GT(label->GetWidth(), width96);
    // The automatic width must match the text as measured at the new scale; a label that kept its
    // old width, or only had it doubled, could differ from it.
    EXPECT_EQ(label->GetWidth(), label->GetTextSize(0).X);
}
