// The streaming XML reader and the receiver that builds node trees.
//
// TXMLReader decodes the bytes of a stream into UTF-16 characters, runs them
// through a state machine and reports elements, attributes and text to a
// receiver derived from TUnserializeEvents. In UTF-8 it reads text, plain
// start and end tags and their values straight from the byte buffer and
// leaves the state machine the rest (comments, instructions, other names,
// errors), with the same events, positions and errors. The dialect is a practical subset
// of XML 1.0: elements, quoted attributes, character and entity references,
// comments, CDATA sections, processing instructions and a skipped DOCTYPE,
// in UTF-8, UTF-16 or one of the single-byte encodings of XmlDecoders.h.
// The first error ends the parse. A decoding error in character data ends
// it with the decoder's message at the bad byte; inside markup the input
// ends there and "Unexpected end of file" follows. A byte-order mark decides
// the byte order of UTF-16, which a declaration may name "utf-16".
//
// TNOMUnserializeEvents builds a node tree (NodeModel.h) from the events;
// LoadNOMFromStream puts reader and receiver together.
#pragma once

#include "base/containers/OrderedLists.h"
#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "base/formats/NOMNameTable.h"
#include "base/formats/NodeModel.h"
#include "base/formats/XmlDecoders.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class TStream;

struct TEntity
{
    std::u16string_view Name;
    char16_t Char;
};
// The predefined entities amp, lt, gt, apos and quot, ended by an entry
// whose Char is 0. The reduced table holds amp, lt and gt only.
extern const TEntity TEntityTable[6];
extern const TEntity TEntityTableReduced[4];

// The receiver of the reader's events. The reader stops as soon as an
// operation that answers a boolean answers false.
class TUnserializeEvents : public TObject
{
    QS_CLASS(TUnserializeEvents, TObject)

    // Unrecognised or malformed references stay in the text literally.
    bool KeepBadEntities = false;
    // Text made only of blanks (space, tab, line feed, carriage return)
    // between two tags is reported too; the reader drops it otherwise.
    bool KeepBlankText = false;

    // An error was found; the reader stops after it.
    virtual void Error(std::u16string_view message) = 0;
    // A start tag's name is complete (before its attributes).
    virtual bool BeginElement(std::u16string_view name) = 0;
    // An end tag, or the end of an empty-element tag.
    virtual bool EndElement(std::u16string_view name) = 0;
    // Character data (references resolved) or a CDATA section (as written).
    virtual bool Text(std::u16string_view text) = 0;
    // One attribute of the element last begun, references resolved.
    virtual bool Attribute(std::u16string_view name, std::u16string_view value) = 0;
    // The character an entity name stands for, 0 when unknown; the base
    // looks the name up in TEntityTable.
    virtual char16_t ResolveEntity(std::u16string_view name);
    // The reader's line and column counters; called once at the start.
    virtual void SetPositionRefs(const int32_t* line, const int32_t* column) = 0;
    // The input ended outside any markup; answers the document's success.
    virtual bool EndDocument() = 0;
};

// A growing character buffer for names and values that keeps its storage
// when reset.
struct TXMLReadAddBuffer
{
    int32_t Count = 0;
    UnicodeString Data;

    // Appends one character; a full buffer grows to twice the new count.
    void Add(char16_t ch)
    {
        if (Count == static_cast<int32_t>(Data.size()))
            Data.resize(static_cast<size_t>(Count + 1) * 2);
        Data[static_cast<size_t>(Count++)] = ch;
    }
    // Room for `more` characters after Count; Commit counts those written.
    char16_t* Reserve(int32_t more)
    {
        const size_t need = static_cast<size_t>(Count) + static_cast<size_t>(more);
        if (need > Data.size())
            Data.resize(need > Data.size() * 2 ? need : Data.size() * 2);
        return Data.data() + Count;
    }
    void Commit(int32_t written) { Count += written; }
    void Reset() { Count = 0; }
    void Init()
    {
        Count = 0;
        UnicodeString().swap(Data);
    }
    std::u16string_view View() const { return std::u16string_view(Data.data(), static_cast<size_t>(Count)); }
};

class TXMLReader : public TObject
{
    QS_CLASS(TXMLReader, TObject)

    // Reads the stream from its current position; neither is owned.
    TXMLReader(TStream* stream, TUnserializeEvents* events);

    // Answers true when the document was read to its end and the receiver
    // accepted it.
    bool Parse();

    int32_t Line() const { return line_; }
    int32_t Column() const { return column_; }
    int32_t Encoding() const { return decoder_.Encoding(); }

private:
    // The quote an attribute value opened with; xqNone outside a value.
    enum TQuote : int32_t { xqNone = 0, xqApostrophe = 1, xqQuotationMark = 2 };

    // The runs that a state takes up to its next markup byte.
    enum TRunKind : int32_t {
        rkText,
        rkName,
        rkApostropheValue,
        rkQuotationMarkValue,
        rkUpToGreater,
        rkComment
    };

    void ScanRuns();
    bool ScanMarkup();
    const uint8_t* TakeName(const uint8_t* p, const uint8_t* end);
    void TakeByte(uint8_t b);
    void TakeAscii(const uint8_t* p, int32_t n);
    bool SkipBlankText();
    void ScanRun(TRunKind kind, TXMLReadAddBuffer* out);
    bool HandleChar(char16_t ch);
    bool TextEnd();
    bool BeginTag();
    bool ProcessingInstructionChar(char16_t ch);
    bool StartTagChar(char16_t ch);
    bool SpecialChar(char16_t ch);
    bool ParseTag(char16_t ch);
    bool NameComplete(bool processingInstruction, const char16_t* emptyError);
    bool FlushAttribute();
    bool BeginDeclaration(std::u16string_view target);
    bool DeclarationAttr(std::u16string_view name, std::u16string_view value);
    // The text with its references resolved: the text itself when it has
    // none, else a view of resolved_.
    bool Resolved(std::u16string_view text, std::u16string_view& out);
    bool ResolveEntities(std::u16string_view text, UnicodeString& out);
    bool EntityError(const UnicodeString& message, UnicodeString& out);
    bool Fail(std::u16string_view message);

    TXMLCharDecoder decoder_;
    TUnserializeEvents* events_;
    int32_t line_ = 0;
    int32_t column_ = 0;
    int32_t state_ = 0;
    char16_t prev1_ = 0;
    char16_t prev2_ = 0;
    int32_t inDeclaration_ = 0;
    bool declarationSeen_ = false;
    bool bomSeen_ = false;
    TXMLReadAddBuffer nameBuffer_;
    TXMLReadAddBuffer textBuffer_;
    bool textPending_ = false;
    UnicodeString tagName_;
    // The attribute's name is the start of nameBuffer_, its value the rest.
    int32_t attrNameLength_ = 0;
    bool tagNameSet_ = false;
    bool attrNameSet_ = false;
    bool expectBlank_ = false;
    bool slashSeen_ = false;
    bool inSubset_ = false;
    TQuote quote_ = xqNone;
    int32_t heldQuestionMarks_ = 0;
    int32_t dashCount_ = 0;
    UnicodeString special_;
    UnicodeString resolved_;
};

// Runs a reader over the stream from its current position.
bool ParseXMLStream(TStream* stream, TUnserializeEvents* events);

// The deepest element nesting a tree receiver accepts.
constexpr int32_t NOMMaxDepth = 1000;

// Flag of the tree receiver (bit 0): an attribute given twice in one
// element is an error ("Attr already exists"). Without it the last value
// wins.
constexpr int32_t kNOMRefuseRepeatedAttr = 1;

// The receiver that builds a node tree.
class TNOMUnserializeEvents : public TUnserializeEvents
{
    QS_CLASS(TNOMUnserializeEvents, TUnserializeEvents)

    // The class map (sorted, not owned) chooses the root's class; flags are
    // made of kNOMRefuseRepeatedAttr.
    TNOMUnserializeEvents(const TNOMNodeClassMap* classMap = nullptr, int32_t classMapCount = 0,
                          int32_t flags = 0);

    // Frees the root unless it was extracted.
    void BeforeDestruction() override;

    void Error(std::u16string_view message) override;
    bool BeginElement(std::u16string_view name) override;
    bool EndElement(std::u16string_view name) override;
    bool Text(std::u16string_view text) override;
    bool Attribute(std::u16string_view name, std::u16string_view value) override;
    void SetPositionRefs(const int32_t* line, const int32_t* column) override;
    bool EndDocument() override;

    // Hands the root over; the receiver no longer frees it.
    TOwned<TNOMNode> ExtractRoot() { return std::move(root_); }
    TNOMNode* Root() const { return root_.get(); }
    // "line:column message" of the last error ("" when none).
    const UnicodeString& ErrorText() const { return errorText_; }

    // Elements nested deeper than this are refused.
    int32_t MaxDepth = NOMMaxDepth;

private:
    const TNOMName& Intern(std::u16string_view name);
    // Notes the attributes the current element got since the last call in
    // the name table, so that the last attribute of a name is found there.
    void NoteAttributes();
    void NextElement();
    bool Refuse(const UnicodeString& message);

    const int32_t* lineRef_ = nullptr;
    const int32_t* columnRef_ = nullptr;
    UnicodeString errorText_;
    const TNOMNodeClassMap* classMap_;
    int32_t classMapCount_;
    TOwned<TNOMNode> root_;
    std::vector<TNOMNode*> stack_;
    TNOMNode* current_ = nullptr;
    // One stored instance per distinct name.
    TNOMNameTable names_;
    // The serial of the current element in the name table's attribute notes
    // (a new one whenever the current element changes), and how many of its
    // attributes are noted.
    uint64_t element_ = 1;
    int32_t attrsNoted_ = 0;
    int32_t flags_;
};

// Reads a node tree from the stream's current position. Answers the root
// (the caller owns it), or nil with ErrorText "line:column message"; a
// document without any element answers nil with an empty ErrorText.
TOwned<TNOMNode> LoadNOMFromStream(TStream* stream, UnicodeString& errorText,
                                   const TNOMNodeClassMap* classMap = nullptr, int32_t classMapCount = 0,
                                   int32_t flags = 0);
