#include "base/formats/XmlReader.h"

#include "base/io/Streams.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"

const TEntity TEntityTable[6] = {
    {u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"apos", u'\''}, {u"quot", u'"'}, {u"", 0},
};
const TEntity TEntityTableReduced[4] = {
    {u"amp", u'&'},
    {u"lt", u'<'},
    {u"gt", u'>'},
    {u"", 0},
};

namespace {

enum : int32_t {
    stText = 0,
    stAfterLess = 1,
    stInstruction = 2,
    stComment = 3,
    stCData = 4,
    stDocType = 5,
    stStartTag = 6,
    stSpecial = 7,
    stEndTag = 8,
};

bool IsBlank(char16_t ch)
{
    return ch == u' ' || ch == u'\t' || ch == u'\n' || ch == u'\r';
}

// NameStartChar of XML 1.0 (fifth edition) within the basic plane.
bool IsNameStartChar(char16_t c)
{
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u':';
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD);
}

bool IsNameChar(char16_t c)
{
    return IsNameStartChar(c) || c == u'-' || c == u'.' || (c >= u'0' && c <= u'9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

} // namespace

char16_t TUnserializeEvents::ResolveEntity(std::u16string_view name)
{
    for (const TEntity* e = TEntityTable; e->Char != 0; ++e)
        if (e->Name == name)
            return e->Char;
    return 0;
}

TXMLReader::TXMLReader(TStream* stream, TUnserializeEvents* events) : Decoder_(stream), Events_(events) {}

bool TXMLReader::Fail(std::u16string_view message)
{
    Events_->Error(message);
    return false;
}

bool TXMLReader::Parse()
{
    Events_->SetPositionRefs(&Line_, &Column_);
    uint8_t head[4];
    if (Decoder_.ReadRaw(head, 4) < 4)
        return Fail(u"small file");
    int mark = 0;
    if (head[0] == 0xFF && head[1] == 0xFE) {
        Decoder_.SetEncoding(xeUtf16LE);
        mark = 2;
    } else if (head[0] == 0xFE && head[1] == 0xFF) {
        Decoder_.SetEncoding(xeUtf16BE);
        mark = 2;
    } else if (head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
        Decoder_.SetEncoding(xeUtf8);
        mark = 3;
    }
    BomSeen_ = mark > 0;
    Decoder_.Rewind(mark);
    State_ = stText;
    Line_ = 1;
    Column_ = 0;
    TextBuffer_.Reset();
    TextPending_ = false;

    for (;;) {
        char16_t ch;
        TXMLCharDecoder::TResult r = Decoder_.ReadChar(ch);
        if (r != TXMLCharDecoder::drChar) {
            // A decoding error ends the input where it stands.
            if (r == TXMLCharDecoder::drError)
                Events_->Error(Decoder_.ErrorMessage());
            if (State_ == stText)
                return Events_->EndDocument();
            return Fail(u"Unexpected end of file");
        }
        if (ch == u'\n') {
            ++Line_;
            Column_ = 0;
        } else if (ch != u'\r') {
            ++Column_;
        }
        if (State_ == stText && ch != u'<') {
            // Character data, the bulk of most documents.
            TextBuffer_.Add(ch);
            if (!IsBlank(ch))
                TextPending_ = true;
        } else if (!HandleChar(ch)) {
            return false;
        }
        Prev2_ = Prev1_;
        Prev1_ = ch;
    }
}

bool TXMLReader::HandleChar(char16_t ch)
{
    switch (State_) {
    case stText:
        return TextEnd();
    case stAfterLess:
        switch (ch) {
        case u'?':
            State_ = stInstruction;
            return true;
        case u'!':
            State_ = stSpecial;
            return true;
        case u'/':
            State_ = stEndTag;
            return true;
        default:
            State_ = stStartTag;
            return ParseTag(ch);
        }
    case stInstruction:
        return ProcessingInstructionChar(ch);
    case stComment:
        if (ch == u'-')
            ++DashCount_;
        else if (ch == u'>' && Prev1_ == u'-' && Prev2_ == u'-' && DashCount_ >= 2)
            State_ = stText;
        return true;
    case stCData:
        if (ch == u'>' && Prev1_ == u']' && Prev2_ == u']') {
            std::u16string_view data = TextBuffer_.View();
            data.remove_suffix(2);
            State_ = stText;
            bool ok = Events_->Text(data);
            TextBuffer_.Reset();
            return ok;
        }
        TextBuffer_.Add(ch);
        return true;
    case stDocType:
        if (ch == u'[')
            InSubset_ = true;
        else if (ch == u']')
            InSubset_ = false;
        else if (ch == u'>' && !InSubset_)
            State_ = stText;
        return true;
    case stStartTag:
        return StartTagChar(ch);
    case stSpecial:
        return SpecialChar(ch);
    case stEndTag:
        if (ch == u'>') {
            State_ = stText;
            return Events_->EndElement(NameBuffer_.View());
        }
        NameBuffer_.Add(ch);
        return true;
    default:
        return Fail(u"Wrong reader state");
    }
}

// The "<" that ends character data; Parse collects the data itself.
bool TXMLReader::TextEnd()
{
    // Text made only of blanks between tags is dropped.
    if (TextPending_) {
        if (!ResolveEntities(TextBuffer_.View(), Resolved_))
            return false;
        if (!Events_->Text(Resolved_))
            return false;
    }
    TextBuffer_.Reset();
    TextPending_ = false;
    return BeginTag();
}

bool TXMLReader::BeginTag()
{
    State_ = stAfterLess;
    NameBuffer_.Reset();
    TagName_.clear();
    AttrName_.clear();
    TagNameSet_ = false;
    AttrNameSet_ = false;
    Quote_ = 0;
    ExpectBlank_ = false;
    SlashSeen_ = false;
    HeldQuestionMarks_ = 0;
    DashCount_ = 0;
    InSubset_ = false;
    Special_.clear();
    return true;
}

bool TXMLReader::ProcessingInstructionChar(char16_t ch)
{
    if (Quote_ != 0)
        return ParseTag(ch);
    if (ch == u'?') {
        ++HeldQuestionMarks_;
        return true;
    }
    if (ch == u'>' && Prev1_ == u'?') {
        if (!TagNameSet_ && !NameComplete(true, u"Empty processing instruction tag name"))
            return false;
        InDeclaration_ = 0;
        HeldQuestionMarks_ = 0;
        State_ = stText;
        return true;
    }
    if (HeldQuestionMarks_ > 0) {
        HeldQuestionMarks_ = 0;
        if (!ParseTag(u'?'))
            return false;
    }
    return ParseTag(ch);
}

bool TXMLReader::StartTagChar(char16_t ch)
{
    // Inside an attribute value (what ParseTag does there, without its tests).
    if (Quote_ != 0) {
        if (ch == (Quote_ == 1 ? u'\'' : u'"'))
            return FlushAttribute();
        NameBuffer_.Add(ch);
        return true;
    }
    if (SlashSeen_ && ch != u'>')
        return Fail(u"Unexpected end sequence");
    if (ch == u'/') {
        SlashSeen_ = true;
        return true;
    }
    if (ch != u'>')
        return ParseTag(ch);
    if (!TagNameSet_ && !NameComplete(false, u"Empty tag name"))
        return false;
    State_ = stText;
    if (SlashSeen_)
        return Events_->EndElement(TagName_);
    return true;
}

bool TXMLReader::SpecialChar(char16_t ch)
{
    Special_ += ch;
    if (Special_ == u"--") {
        DashCount_ = 0;
        State_ = stComment;
    } else if (Special_ == u"[CDATA[") {
        TextBuffer_.Reset();
        State_ = stCData;
    } else if (Special_ == u"DOCTYPE") {
        InSubset_ = false;
        State_ = stDocType;
    } else if (Special_.size() >= 7) {
        return Fail(u"Unknown special tag");
    }
    return true;
}

bool TXMLReader::NameComplete(bool processingInstruction, const char16_t* emptyError)
{
    if (NameBuffer_.Count == 0)
        return Fail(emptyError);
    TagName_.assign(NameBuffer_.View());
    TagNameSet_ = true;
    NameBuffer_.Reset();
    if (processingInstruction)
        return BeginDeclaration(TagName_);
    return Events_->BeginElement(TagName_);
}

bool TXMLReader::ParseTag(char16_t ch)
{
    bool blank = IsBlank(ch);
    if (ExpectBlank_) {
        ExpectBlank_ = false;
        if (!blank)
            return Fail(u"Expected space not found");
    }
    bool instruction = State_ == stInstruction;
    if (!TagNameSet_) {
        if (blank)
            return NameBuffer_.Count == 0 ||
                   NameComplete(instruction,
                                instruction ? u"Empty processing instruction tag name" : u"Empty tag name");
        if (NameBuffer_.Count == 0 ? !IsNameStartChar(ch) : !IsNameChar(ch))
            return Fail(NameBuffer_.Count == 0 ? u"Wrong tag name start char" : u"Wrong tag name char");
        NameBuffer_.Add(ch);
        return true;
    }
    // The body of an instruction other than the declaration is ignored.
    if (instruction && InDeclaration_ == 0)
        return true;
    if (!AttrNameSet_) {
        if (blank)
            return true;
        if (ch == u'=') {
            if (NameBuffer_.Count == 0)
                return Fail(u"Empty attr name");
            AttrName_.assign(NameBuffer_.View());
            AttrNameSet_ = true;
            NameBuffer_.Reset();
            return true;
        }
        if (NameBuffer_.Count == 0 ? !IsNameStartChar(ch) : !IsNameChar(ch))
            return Fail(NameBuffer_.Count == 0 ? u"Wrong attr name start char" : u"Wrong attr name char");
        NameBuffer_.Add(ch);
        return true;
    }
    if (Quote_ == 0) {
        if (blank)
            return true;
        if (ch == u'\'')
            Quote_ = 1;
        else if (ch == u'"')
            Quote_ = 2;
        else
            return Fail(u"Wrong sequence");
        return true;
    }
    if ((Quote_ == 1 && ch == u'\'') || (Quote_ == 2 && ch == u'"'))
        return FlushAttribute();
    NameBuffer_.Add(ch);
    return true;
}

bool TXMLReader::FlushAttribute()
{
    Quote_ = 0;
    if (!ResolveEntities(NameBuffer_.View(), Resolved_))
        return false;
    bool ok = State_ == stInstruction ? DeclarationAttr(AttrName_, Resolved_)
                                      : Events_->Attribute(AttrName_, Resolved_);
    AttrName_.clear();
    AttrNameSet_ = false;
    NameBuffer_.Reset();
    ExpectBlank_ = true;
    return ok;
}

bool TXMLReader::BeginDeclaration(std::u16string_view target)
{
    if (AsciiLowerCase(target) != u"xml")
        return true;
    if (DeclarationSeen_)
        return Fail(u"Declaration allowed only once");
    InDeclaration_ = 1;
    DeclarationSeen_ = true;
    return true;
}

bool TXMLReader::DeclarationAttr(std::u16string_view name, std::u16string_view value)
{
    if (AsciiLowerCase(name) != u"encoding")
        return true;
    int32_t encoding = XMLEncodingByName(AsciiLowerCase(value));
    if (encoding < 0)
        return Fail(u"Unknown encoding: " + UnicodeString(value));
    // A byte-order mark outranks the declaration.
    if (!BomSeen_)
        Decoder_.SetEncoding(encoding);
    return true;
}

bool TXMLReader::EntityError(const UnicodeString& message, UnicodeString& out)
{
    if (!Events_->KeepBadEntities)
        return Fail(message);
    out += u'&';
    return true;
}

bool TXMLReader::ResolveEntities(std::u16string_view text, UnicodeString& out)
{
    out.clear();
    size_t i = 0;
    size_t n = text.size();
    while (i < n) {
        size_t amp = text.find(u'&', i);
        if (amp == std::u16string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, amp - i));
        i = amp + 1;
        size_t semi = text.find(u';', i);
        if (semi == std::u16string_view::npos) {
            if (!EntityError(u"Symbol ; not found", out))
                return false;
            continue;
        }
        std::u16string_view body = text.substr(i, semi - i);
        if (body.empty()) {
            if (!EntityError(u"Empty ent", out))
                return false;
            continue;
        }
        if (body[0] != u'#') {
            char16_t c = Events_->ResolveEntity(body);
            if (c == 0) {
                if (!EntityError(u"Unknown ent: " + UnicodeString(body), out))
                    return false;
                continue;
            }
            out += c;
            i = semi + 1;
            continue;
        }
        bool hex = body.size() > 1 && body[1] == u'x';
        std::u16string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty()) {
            if (!EntityError(hex ? u"Empty hex num ent" : u"Empty num ent", out))
                return false;
            continue;
        }
        int64_t value = 0;
        bool ok = true;
        for (char16_t c : digits) {
            int d = hex ? HexDigitValue(c) : (c >= u'0' && c <= u'9' ? c - u'0' : -1);
            if (d < 0) {
                ok = false;
                break;
            }
            value = value * (hex ? 16 : 10) + d;
            if (value > INT32_MAX) {
                ok = false;
                break;
            }
        }
        if (!ok) {
            if (!EntityError(hex ? u"Unable to convert hex num ent" : u"Unable to convert num ent", out))
                return false;
            continue;
        }
        if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
            if (!EntityError(u"Invalid num ent", out))
                return false;
            continue;
        }
        const char32_t cp = static_cast<char32_t>(value);
        out += Ucs4ToStr(std::u32string_view(&cp, 1));
        i = semi + 1;
    }
    return true;
}

bool ParseXMLStream(TStream* stream, TUnserializeEvents* events)
{
    TOwned<TXMLReader> reader = New<TXMLReader>(stream, events);
    return reader->Parse();
}

// ---------------------------------------------------------------------------

TNOMUnserializeEvents::TNOMUnserializeEvents(const TNOMNodeClassMap* classMap, int32_t classMapCount,
                                             int32_t flags)
    : ClassMap_(classMap), ClassMapCount_(classMap ? classMapCount : 0),
      Names_(New<TUnicodeStringOrderedKeyList>()), Flags_(flags)
{
}

void TNOMUnserializeEvents::BeforeDestruction()
{
    Stack_.clear();
    Current_ = nullptr;
    FreeAndNil(Root_);
    TUnserializeEvents::BeforeDestruction();
}

void TNOMUnserializeEvents::SetPositionRefs(const int32_t* line, const int32_t* column)
{
    LineRef_ = line;
    ColumnRef_ = column;
}

void TNOMUnserializeEvents::Error(std::u16string_view message)
{
    if (LineRef_ && ColumnRef_)
        ErrorText_ = IntToStr(*LineRef_) + u":" + IntToStr(*ColumnRef_) + u" " + UnicodeString(message);
    else
        ErrorText_.assign(message);
}

bool TNOMUnserializeEvents::Refuse(const UnicodeString& message)
{
    Error(message);
    return false;
}

TNOMName TNOMUnserializeEvents::Intern(std::u16string_view name)
{
    NameScratch_.assign(name);
    return TNOMName(Names_->Intern(NameScratch_));
}

bool TNOMUnserializeEvents::BeginElement(std::u16string_view name)
{
    TNOMNode* node;
    if (!Root_) {
        int32_t i = IndexOfNOMNodeClass(name, ClassMap_, ClassMapCount_);
        TNOMName interned = Intern(name);
        if (i >= 0 && ClassMap_[i].NodeClass)
            Root_ = ClassMap_[i].NodeClass.Create(interned);
        else
            Root_ = New<TNOMNode>(interned);
        node = Root_.get();
    } else if (!Current_) {
        return Refuse(u"Only one root allowed");
    } else {
        // Trees are freed and written recursively: refuse what could
        // exhaust the stack.
        if (static_cast<int64_t>(Stack_.size()) >= MaxDepth)
            return Refuse(u"Element nesting too deep");
        node = Current_->AddChildNode(Intern(name));
    }
    Stack_.push_back(node);
    Current_ = node;
    return true;
}

bool TNOMUnserializeEvents::Attribute(std::u16string_view name, std::u16string_view value)
{
    if (!Current_)
        return Refuse(u"Element not found");
    TNOMAttr* attr = Current_->FindAttr(name);
    if (attr && (Flags_ & 1))
        return Refuse(u"Attr already exists: " + UnicodeString(name));
    if (!attr)
        attr = Current_->Attributes.Add(New<TNOMAttr>(Intern(name), UnicodeString()));
    attr->Value.assign(value);
    return true;
}

bool TNOMUnserializeEvents::Text(std::u16string_view text)
{
    if (!Current_)
        return Refuse(u"Element not found");
    Current_->Value.assign(text);
    return true;
}

bool TNOMUnserializeEvents::EndElement(std::u16string_view name)
{
    if (!Current_)
        return Refuse(u"Element not found");
    if (Current_->Name != name)
        return Refuse(u"End element mismatch: " + Current_->Name.Str() + u" vs " + UnicodeString(name));
    Stack_.pop_back();
    Current_ = Stack_.empty() ? nullptr : Stack_.back();
    return true;
}

bool TNOMUnserializeEvents::EndDocument()
{
    if (Current_)
        return Refuse(u"Unexpected end of element");
    LineRef_ = nullptr;
    ColumnRef_ = nullptr;
    return true;
}

TOwned<TNOMNode> LoadNOMFromStream(TStream* stream, UnicodeString& errorText,
                                   const TNOMNodeClassMap* classMap, int32_t classMapCount, int32_t flags)
{
    errorText.clear();
    TOwned<TNOMUnserializeEvents> events = New<TNOMUnserializeEvents>(classMap, classMapCount, flags);
    if (ParseXMLStream(stream, events.get()))
        return events->ExtractRoot();
    errorText = events->ErrorText();
    return nullptr;
}
