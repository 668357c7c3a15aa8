/*
 * Lets a web page set the size and caption of the dialog that shows it. RequestPageHeader asks the
 * main frame for its source; the answer comes later through OnPageSource to ApplyPageHeader, which
 * parses it and hands the results to PlaceForm and SetPageTitle. Those two are virtual, so a
 * derived form changes placement or caption without touching the parsing, as the showcase form
 * does for titles. Nothing is remembered between sources.
 */
#include "app/ChromeControlForm.h"

#include "base/text/Format.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "browser/ChromeControl.h"
#include "browser/ChromeControlCommands.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/FormScaling.h"

const UnicodeString kRussianProductName = u"Кварроу";

namespace {

constexpr std::u16string_view kMarker = u"<!--Quarrow";
constexpr std::u16string_view kSpacedMarker = u"<!-- Quarrow";
constexpr std::u16string_view kCommentEnd = u"-->";

// The value after the key at the line's start, trimmed.
bool KeyValue(const UnicodeString& line, std::u16string_view key, UnicodeString& value)
{
    // The key includes its colon, so "Width: 600" with the key "Width:" yields "600". The value is
    // left untouched when the key does not match.
    if (!StrStartsWith(key, line))
        return false;
    value = Trim(std::u16string_view(line).substr(key.size()));
    return true;
}

} // namespace

bool ParsePageHeader(const UnicodeString& source, TPageHeader& header)
{
    // Cleared before any return, so a reused header never carries values over from an earlier
    // page, even when the answer is False.
    header = TPageHeader{};
    // The unspaced marker wins wherever it stands, even behind a spaced one.
    size_t start = source.find(kMarker);
    if (start == UnicodeString::npos)
        start = source.find(kSpacedMarker);
    if (start == UnicodeString::npos)
        return false;
    // Searching from the marker skips the ends of earlier comments in the page.
    const size_t end = source.find(kCommentEnd, start);
    if (end == UnicodeString::npos)
        return false;
    const UnicodeString comment = source.substr(start, end - start);
    size_t lineStart = 0;
    bool first = true;
    // Equality is allowed on purpose: a comment ending in a line break gives one last empty line,
    // which matches no key, and lineStart then passes the size and ends the loop.
    while (lineStart <= comment.size()) {
        size_t lineEnd = comment.find_first_of(u"\r\n", lineStart);
        if (lineEnd == UnicodeString::npos)
            lineEnd = comment.size();
        const UnicodeString line =
            TrimLeft(std::u16string_view(comment).substr(lineStart, lineEnd - lineStart));
        // The marker's own line holds no key.
        if (!first) {
            UnicodeString value;
            int32_t number = 0;
            if (KeyValue(line, u"Width:", value) && TryStrToInt(value, number))
                header.Width = number;
            if (KeyValue(line, u"Height:", value) && TryStrToInt(value, number))
                header.Height = number;
            if (KeyValue(line, u"Title:", value))
                header.Title = value;
        }
        first = false;
        if (lineEnd < comment.size() && comment[lineEnd] == u'\r' && lineEnd + 1 < comment.size() &&
            comment[lineEnd + 1] == u'\n')
            ++lineEnd;
        lineStart = lineEnd + 1;
    }
    return true;
}

void TChromeControlForm::ApplyPageHeader(const UnicodeString& source)
{
    TPageHeader header;
    if (!ParsePageHeader(source, header))
        return;
    TChromeControl* element = GetChromeControl();
    TPoint size{GetWidth(), GetHeight()};
    // Adding the difference keeps the frame around the element. With a form 640 wide, an element
    // 600 wide and a scaled header width of 800, the form becomes 640 + 800 - 600 = 840, still 40
    // wider than the element.
    if (header.Width != 0 && element)
        size.X = GetWidth() + ScaleValue(rmNearestEven, header.Width) - element->GetWidth();
    if (header.Height != 0 && element)
        size.Y = GetHeight() + ScaleValue(rmNearestEven, header.Height) - element->GetHeight();
    PlaceForm(size, false);
    if (!header.Title.empty())
        SetPageTitle(header.Title);
    Invalidate();
}

void TChromeControlForm::PlaceForm(TPoint size, bool keepPosition)
{
    if (keepPosition) {
        SetWindowPlacement(nullptr, &size);
        return;
    }
    const TRect window = GetWindowRect();
    // Half the difference moves the corner: a window at 100 and 640 wide that becomes 840 wide
    // goes to 100 + (640 - 840) / 2 = 0, and its centre stays at 420.
    TPoint position{window.Left + (RectWidth(window) - size.X) / 2,
                    window.Top + (RectHeight(window) - size.Y) / 2};
    SetWindowPlacement(&position, &size);
}

void TChromeControlForm::SetPageTitle(const UnicodeString& text)
{
    SetCaption(text);
}

void TChromeControlForm::HandleCloseRequest()
{
    if (!HandleCloseButton())
        TBorderedDialogForm::HandleCloseRequest();
}

void TChromeControlForm::OnPageSource(const UnicodeString&, const UnicodeString& text)
{
    ApplyPageHeader(text);
}

void RequestPageHeader(TChromeControlForm* form, TChromeControl* element, bool enabled)
{
    if (!enabled || !form || !element)
        return;
    TIntf<ICefFrame> frame;
    element->GetMainFrame(frame);
    if (!frame)
        return;
    const UnicodeString url = frame->GetUrl();
    frame->GetSource(NewIntf<TVisualElementStringVisitor>(
        element, TVisualElementStringVisitor::TStringVisitorHandler(form, &TChromeControlForm::OnPageSource),
        url));
}

void TQuarrowShowcaseChromeControlForm::SetPageTitle(const UnicodeString& text)
{
    // Without an application object the title is empty, so the product names are cut out of the
    // caption.
    const UnicodeString title = Application ? Application->GetLocalizedText(0) : UnicodeString();
    UnicodeString result = StrReplaceAll(text, kRussianProductName, title, true);
    result = StrReplaceAll(result, u"Quarrow", title, true);
    TChromeControlForm::SetPageTitle(result);
}
