// The markup of HTML labels and how a markup text becomes a flat list of
// text runs.
//
// The markup is XML with one root element (added when the text holds no
// "<html"). Known tags: strong, b, i, u, a (href, title), copytoclipboard,
// boxed, externalelem (ind) and br; any other tag only passes its content
// on. Besides the reader's entities, "nbsp" is U+00A0 and "ndash" a plain
// hyphen. White space behaves as in HTML: line breaks come only from br.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "base/formats/NodeModel.h"
#include "base/formats/XmlReader.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

// Flags of a text run.
constexpr int32_t kHtmlLineBreak = 1;         // a line break follows the item
constexpr int32_t kHtmlStrong = 2;            // strong: the label's bold font and colour
constexpr int32_t kHtmlLink = 4;              // a: Href and Title are set
constexpr int32_t kHtmlBold = 8;              // b: the normal font made bold
constexpr int32_t kHtmlItalic = 16;           // i
constexpr int32_t kHtmlUnderline = 32;        // u
constexpr int32_t kHtmlCopyToClipboard = 64;  // copytoclipboard: a click offers a copy
constexpr int32_t kHtmlBoxed = 128;           // boxed: drawn on a rounded box
constexpr int32_t kHtmlExternalElement = 256; // externalelem: ElementIndex is set

// One run of text with one set of styles (the HTML label's item).
class TSimpleHtmlItem : public TObject
{
    QS_CLASS(TSimpleHtmlItem, TObject)

    // Empty for line breaks and embedded elements.
    UnicodeString Text;
    int32_t Flags = 0;
    // Link address and hint (kHtmlLink).
    UnicodeString Href;
    UnicodeString Title;
    // Index into the label's embedded elements (kHtmlExternalElement).
    int32_t ElementIndex = 0;
};

using THtmlItemList = std::vector<TOwned<TSimpleHtmlItem>>;

// The parse-event receiver that turns markup into items.
class THTMLUnserializeEvents : public TUnserializeEvents
{
    QS_CLASS(THTMLUnserializeEvents, TUnserializeEvents)

    // Items are appended to the list, which stays the caller's.
    explicit THTMLUnserializeEvents(THtmlItemList* items) : Items(items) {}

    // Frees the elements still open.
    void BeforeDestruction() override;

    void Error(std::u16string_view message) override;
    bool BeginElement(std::u16string_view name) override;
    bool EndElement(std::u16string_view name) override;
    bool Text(std::u16string_view text) override;
    bool Attribute(std::u16string_view name, std::u16string_view value) override;
    char16_t ResolveEntity(std::u16string_view name) override;
    void SetPositionRefs(const int32_t* line, const int32_t* column) override;
    bool EndDocument() override;

    // The last parse error.
    UnicodeString ErrorText;
    // The open elements, the innermost last.
    std::vector<TOwned<TNOMNode>> Elements;
    // Text received since the last run was closed.
    UnicodeString PendingText;
    THtmlItemList* Items;

private:
    // What the open elements up to and including one give a run: the flags
    // of all of them, and the innermost link and embedded element.
    struct TRunStyle
    {
        int32_t Flags = 0;
        const TNOMNode* Link = nullptr;
        const TNOMNode* External = nullptr;
    };

    // Appends the pending text as an item styled by the open elements.
    void CloseRun();
    TNOMNode* Innermost() const;
    // The style of Elements[index] on top of the style below it.
    TRunStyle StyleAt(size_t index) const;
    // Opens an element; false past the nesting limit.
    bool Open(const UnicodeString& lower);
    // Closes the innermost open element of that name, when there is one.
    void Close(const UnicodeString& lower);

    // The last element begun was br, which is never opened: its attributes
    // are dropped rather than given to the enclosing element.
    bool inBreak_ = false;
    // The style of each entry of Elements, on top of those below it.
    std::vector<TRunStyle> styles_;
    // How many elements of each name are open (an end tag without a match
    // is answered without searching the stack).
    std::unordered_map<UnicodeString, int32_t> openByName_;
    // The attributes of the innermost element by name while its start tag
    // is read.
    std::unordered_map<UnicodeString, TNOMAttr*> attrIndex_;
    // The document's first element while it is open.
    const TNOMNode* root_ = nullptr;
    bool rootSeen_ = false;
};

// Elements may nest NOMMaxDepth deep, as in the tree reader; a deeper one
// fails the parse with "Element nesting too deep".
constexpr int32_t kHtmlMaxDepth = NOMMaxDepth;

// Turns a markup text into items: the list is emptied first; an empty
// markup gives none. A markup that does not parse leaves the list empty,
// logs "Error in parsing html" with the prefix "THtmlLabel" and answers
// false. After a parse, tabs and line ends become blanks, runs of blanks
// collapse to one, and the first item and every item after a line break
// lose their leading blanks and control characters. Blank-only text between
// two tags is kept as an item of one space when it stands between two runs
// of one line that have no blank on that side ("<b>x</b> <i>y</i>" shows
// "x y"); at the start or end of the markup or of a line it goes.
bool ParseHtmlMarkup(std::u16string_view markup, THtmlItemList& items, bool lenientEntities = true);
