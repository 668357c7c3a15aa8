/*
 * Turns label markup into a flat list of styled runs. The XML reader calls the event receiver,
 * which gathers text in PendingText and cuts it into an item whenever a known tag begins or ends.
 * Two stacks run in step, the open elements and the style each of them adds up to, so a run takes
 * its flags and link from the top entry. After a successful parse the texts are normalized first
 * and surplus blanks dropped second, because the second pass relies on what the first leaves
 * behind.
 */
#include "ui/widgets/text/HtmlMarkup.h"

#include "base/debug/BaseDebug.h"
#include "base/io/Streams.h"
#include "base/text/LocaleUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"

#include <iterator>

namespace {

constexpr std::u16string_view kBreakTag = u"br";
constexpr std::u16string_view kLinkTag = u"a";
constexpr std::u16string_view kExternalTag = u"externalelem";
constexpr std::u16string_view kCopyTag = u"copytoclipboard";

struct TTagFlag
{
    std::u16string_view Name;
    int32_t Flag;
};

// The tags that close the pending run and the flag each gives its content.
constexpr TTagFlag kKnownTags[] = {
    {u"strong", kHtmlStrong}, {u"b", kHtmlBold},
    {u"i", kHtmlItalic},      {u"u", kHtmlUnderline},
    {kLinkTag, kHtmlLink},    {kCopyTag, kHtmlCopyToClipboard},
    {u"boxed", kHtmlBoxed},   {kExternalTag, kHtmlExternalElement},
    {kBreakTag, 0},
};

bool IsKnownTag(std::u16string_view name)
{
    // Membership needs its own test: br is known but has flag 0, the same answer TagFlag gives for
    // an unknown name. An unknown tag does not cut the run, so "a<span>b</span>c" ends up as the
    // single item "abc".
    for (const auto& tag : kKnownTags)
        if (tag.Name == name)
            return true;
    return false;
}

int32_t TagFlag(std::u16string_view name)
{
    for (const auto& tag : kKnownTags)
        if (tag.Name == name)
            return tag.Flag;
    return 0;
}

UnicodeString AttrValue(const TNOMNode* node, std::u16string_view name)
{
    // Attribute stores names in lower case, so the lower-case names asked for here also match HREF
    // or Title in the markup.
    const TNOMAttr* attr = node->FindAttr(name);
    return attr ? attr->Value : UnicodeString();
}

// Characters below this are dropped at the start of a line.
constexpr char16_t kFirstVisible = 33;

// A run of blanks only (the reader keeps them for the markup): neither a
// break nor an element, and no text but spaces once normalized.
bool IsBlankRun(const TSimpleHtmlItem& item)
{
    if (item.Flags & (kHtmlLineBreak | kHtmlExternalElement))
        return false;
    // Only the plain space counts, so a run holding U+00A0 is text and is kept. An empty text
    // counts as blank, which is why breaks and elements are ruled out first.
    return item.Text.find_first_not_of(u' ') == UnicodeString::npos;
}

void NormalizeItemTexts(THtmlItemList& items)
{
    // Carries over from item to item: true at the start and after a break, and still true after a
    // blank run, so the first visible run of a line loses its leading blanks even when blank items
    // precede it.
    bool lineStart = true;
    for (auto& item : items) {
        UnicodeString text = item->Text;
        for (auto& ch : text)
            if (ch == u'\t' || ch == u'\n' || ch == u'\r')
                ch = u' ';
        text = CollapseSpaces(text);
        if (lineStart) {
            size_t skip = 0;
            while (skip < text.size() && text[skip] < kFirstVisible)
                ++skip;
            text.erase(0, skip);
        }
        item->Text = std::move(text);
        // Blanks before the first run of a line do not start it.
        if (!IsBlankRun(*item))
            lineStart = (item->Flags & kHtmlLineBreak) != 0;
    }
}

// A blank run stays, as one space, only between two runs on one line that
// have no space of their own on that side: blanks at the start or end of the
// markup or of a line, and a second blank in a row, go as they would in HTML.
void DropSurplusBlankRuns(THtmlItemList& items)
{
    // The first run after each item that is not blank, nil for none.
    std::vector<const TSimpleHtmlItem*> nextRun(items.size(), nullptr);
    // Filled from the back so each entry can reuse the one after it. For "x", " ", "y" the entries
    // of both "x" and the blank point to "y".
    for (size_t i = items.size(); i-- > 1;)
        nextRun[i - 1] = IsBlankRun(*items[i]) ? nextRun[i] : items[i].get();
    THtmlItemList kept;
    kept.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        if (!IsBlankRun(*items[i])) {
            kept.push_back(std::move(items[i]));
            continue;
        }
        const TSimpleHtmlItem* before = kept.empty() ? nullptr : kept.back().get();
        const TSimpleHtmlItem* after = nextRun[i];
        // A kept blank fails the test on the item before, so two blanks in a row leave one. An
        // embedded element has an empty text and no space of its own, so a blank beside it stays.
        const bool joins = before && after && (before->Flags & kHtmlLineBreak) == 0 && !IsBlankRun(*before) &&
                           (after->Flags & kHtmlLineBreak) == 0 &&
                           (before->Text.empty() || before->Text.back() != u' ') &&
                           (after->Text.empty() || after->Text.front() != u' ');
        if (joins) {
            items[i]->Text = u" ";
            kept.push_back(std::move(items[i]));
        }
    }
    items = std::move(kept);
}

} // namespace

void THTMLUnserializeEvents::BeforeDestruction()
{
    // The attribute index and the styles hold plain pointers into the elements, so they go before
    // the elements are freed.
    attrIndex_.clear();
    styles_.clear();
    Elements.clear();
    TUnserializeEvents::BeforeDestruction();
}

TNOMNode* THTMLUnserializeEvents::Innermost() const
{
    return Elements.empty() ? nullptr : Elements.back().get();
}

THTMLUnserializeEvents::TRunStyle THTMLUnserializeEvents::StyleAt(size_t index) const
{
    // Builds on the entry below, which must already be up to date. Flags add up, while an inner
    // link or embedded element replaces the outer one.
    TRunStyle style = index > 0 ? styles_[index - 1] : TRunStyle{};
    const TNOMNode* node = Elements[index].get();
    style.Flags |= TagFlag(node->Name.Str());
    if (node->Name == kLinkTag)
        style.Link = node;
    else if (node->Name == kExternalTag)
        style.External = node;
    return style;
}

void THTMLUnserializeEvents::CloseRun()
{
    const TNOMNode* inner = Innermost();
    const bool innerIsBreak = inner && inner->Name == kBreakTag;
    const bool innerIsExternal = inner && inner->Name == kExternalTag;
    // An embedded element yields an item even without text. For <externalelem
    // ind="2"></externalelem> the end tag arrives here with nothing pending and appends an item
    // with ElementIndex 2.
    if (!innerIsBreak && (!PendingText.empty() || innerIsExternal)) {
        auto item = New<TSimpleHtmlItem>();
        item->Text = PendingText;
        if (!styles_.empty()) {
            const TRunStyle& style = styles_.back();
            item->Flags = style.Flags;
            if (style.Link) {
                item->Href = AttrValue(style.Link, u"href");
                item->Title = AttrValue(style.Link, u"title");
            }
            if (style.External)
                item->ElementIndex = StrToIntDef(AttrValue(style.External, u"ind"), 0);
        }
        Items->push_back(std::move(item));
    }
    PendingText.clear();
}

void THTMLUnserializeEvents::Error(std::u16string_view message)
{
    ErrorText = UnicodeString(message);
}

bool THTMLUnserializeEvents::Open(const UnicodeString& lower)
{
    if (Elements.size() >= size_t(kHtmlMaxDepth)) {
        Error(u"Element nesting too deep");
        return false;
    }
    // The element goes in first and its style second, since StyleAt reads the new element together
    // with the style of its parent.
    Elements.push_back(New<TNOMNode>(TNOMName(lower)));
    styles_.push_back(StyleAt(Elements.size() - 1));
    ++openByName_[lower];
    attrIndex_.clear();
    // Only the first element of the document becomes the root; rootSeen_ stays set so that a later
    // top-level element cannot take its place.
    if (!rootSeen_) {
        rootSeen_ = true;
        root_ = Elements.back().get();
    }
    return true;
}

void THTMLUnserializeEvents::Close(const UnicodeString& lower)
{
    auto count = openByName_.find(lower);
    if (count == openByName_.end() || count->second == 0)
        return;
    // The count says a match exists, so the search below always stops at an index of at least 1.
    --count->second;
    size_t index = Elements.size();
    while (index > 0 && Elements[index - 1]->Name != lower)
        --index;
    if (Elements[index - 1].get() == root_)
        root_ = nullptr;
    Elements.erase(Elements.begin() + std::ptrdiff_t(index - 1));
    styles_.erase(styles_.begin() + std::ptrdiff_t(index - 1));
    // Elements opened inside it and not closed stay open, styled by what
    // is still around them.
    for (size_t k = index - 1; k < Elements.size(); ++k)
        styles_[k] = StyleAt(k);
    attrIndex_.clear();
}

bool THTMLUnserializeEvents::BeginElement(std::u16string_view name)
{
    const UnicodeString lower = UnicodeLowerCase(name);
    inBreak_ = lower == kBreakTag;
    // The run must be cut before the new element opens, or the text ahead of the tag would take on
    // its style.
    if (IsKnownTag(lower))
        CloseRun();
    if (inBreak_) {
        auto item = New<TSimpleHtmlItem>();
        item->Flags = kHtmlLineBreak;
        // Keeps a copy run unbroken across lines, for code that follows the flag from item to
        // item.
        if (!styles_.empty())
            item->Flags |= styles_.back().Flags & kHtmlCopyToClipboard;
        Items->push_back(std::move(item));
        return true;
    }
    return Open(lower);
}

bool THTMLUnserializeEvents::EndElement(std::u16string_view name)
{
    const UnicodeString lower = UnicodeLowerCase(name);
    inBreak_ = false;
    // Cut while the element is still open, so its content gets its flags.
    if (IsKnownTag(lower))
        CloseRun();
    Close(lower);
    return true;
}

bool THTMLUnserializeEvents::Text(std::u16string_view text)
{
    PendingText += text;
    return true;
}

bool THTMLUnserializeEvents::Attribute(std::u16string_view name, std::u16string_view value)
{
    TNOMNode* inner = Innermost();
    if (inBreak_ || !inner)
        return true;
    UnicodeString lower = UnicodeLowerCase(name);
    // A repeated attribute overwrites the earlier value instead of adding a second one. The key
    // has been moved into the map, hence at->first for the name.
    auto [at, added] = attrIndex_.try_emplace(std::move(lower), nullptr);
    if (!added)
        at->second->SetValue(UnicodeString(value));
    else
        at->second = inner->Attributes.Add(New<TNOMAttr>(TNOMName(at->first), UnicodeString(value)));
    return true;
}

char16_t THTMLUnserializeEvents::ResolveEntity(std::u16string_view name)
{
    if (name == u"nbsp")
        return u'\u00A0';
    if (name == u"ndash")
        return u'-';
    return TUnserializeEvents::ResolveEntity(name);
}

void THTMLUnserializeEvents::SetPositionRefs(const int32_t*, const int32_t*) {}

bool THTMLUnserializeEvents::EndDocument()
{
    // Plain text depends on this call: html is not a known tag, so for "<html>Hello</html>" the
    // text is still pending here and becomes an item with no flags.
    CloseRun();
    // The reader leaves nesting to its receiver: a root element that was
    // never closed fails the document.
    if (root_) {
        Error(u"Root element is not closed");
        return false;
    }
    return true;
}

bool ParseHtmlMarkup(std::u16string_view markup, THtmlItemList& items, bool lenientEntities)
{
    items.clear();
    if (markup.empty())
        return true;

    // The UTF-8 byte order mark, matching the encoding StrToUtf8 produces.
    RawByteString input = "\xEF\xBB\xBF";
    if (markup.find(u"<html") != std::u16string_view::npos)
        input += StrToUtf8(markup);
    else
        input += "<html>" + StrToUtf8(markup) + "</html>";
    auto stream = New<TMemoryStream>();
    stream->WriteBuffer(input.data(), static_cast<int32_t>(input.size()));
    // Writing left the position at the end; the reader has to start from the first byte.
    stream->Seek(0, 0);

    auto events = New<THTMLUnserializeEvents>(&items);
    events->KeepBadEntities = lenientEntities;
    // A blank between two runs is a space of the text.
    events->KeepBlankText = true;
    if (!ParseXMLStream(stream.get(), events.get())) {
        // Runs appended before the error are discarded, so callers never see half a text.
        items.clear();
        LogError(GlobalLogger.load(), u"Error in parsing html", u"THtmlLabel");
        return false;
    }
    NormalizeItemTexts(items);
    DropSurplusBlankRuns(items);
    return true;
}
