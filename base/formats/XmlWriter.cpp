#include "base/formats/XmlWriter.h"

#include "base/formats/NodeModel.h"
#include "base/formats/XmlReader.h"
#include "base/io/Streams.h"
#include "base/text/Utf.h"

#include <string_view>

namespace {

// The state of one document being written. The text is collected in memory
// and reaches the target stream in one write.
class TNOMWriter
{
public:
    explicit TNOMWriter(int32_t flags)
        : Flags_(flags), Entities_(flags & XMLF_REDUCED_ENTITIES ? TEntityTableReduced : TEntityTable)
    {
    }

    RawByteString Document(const TNOMNode* node)
    {
        if (Flags_ & XMLF_BOM)
            WriteRaw("\xEF\xBB\xBF");
        Indent_.clear();
        Column_ = 0;
        if (Flags_ & XMLF_DECLARATION) {
            WriteRaw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
            LineBreak();
        }
        if (node)
            Element(node);
        return std::move(Out_);
    }

private:
    void WriteRaw(std::string_view s)
    {
        Out_.append(s);
        size_t lf = s.rfind('\n');
        if (lf == std::string_view::npos)
            Column_ += static_cast<int64_t>(s.size());
        else
            Column_ = static_cast<int64_t>(s.size() - lf - 1);
    }

    void WriteUtf8(std::u16string_view s) { WriteRaw(StrToUtf8(s)); }

    // Answers whether a break was written.
    bool LineBreak()
    {
        if (Flags_ & XMLF_CRLF)
            WriteRaw("\r\n");
        else if (Flags_ & XMLF_LF)
            WriteRaw("\n");
        else
            return false;
        WriteRaw(Indent_);
        return true;
    }

    // Entity names from the table in use, TAB, CR and LF as character
    // references. An attribute value is closed by a quotation mark, so it
    // always has that mark escaped. Characters that XML 1.0 cannot carry
    // (other C0 controls, U+FFFE, U+FFFF and surrogates outside a pair,
    // raw bytes U+DC80..U+DCFF included) are written as U+FFFD.
    void WriteEscaped(std::u16string_view s, bool attribute)
    {
        Escape_.clear();
        for (size_t i = 0; i < s.size(); ++i) {
            char16_t c = s[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                Escape_ += c;
                Escape_ += s[++i];
                continue;
            }
            if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || (c >= 0xD800 && c <= 0xDFFF) ||
                c == 0xFFFE || c == 0xFFFF)
                c = 0xFFFD;
            const TEntity* e = Entities_;
            while (e->Char != 0 && e->Char != c)
                ++e;
            if (e->Char != 0) {
                Escape_ += u'&';
                Escape_.append(e->Name);
                Escape_ += u';';
            } else if (c == u'"' && attribute) {
                Escape_ += u"&quot;";
            } else if (c == u'\t') {
                Escape_ += u"&#9;";
            } else if (c == u'\r') {
                Escape_ += u"&#13;";
            } else if (c == u'\n') {
                Escape_ += u"&#10;";
            } else {
                Escape_ += c;
            }
        }
        WriteUtf8(Escape_);
    }

    void Element(const TNOMNode* node)
    {
        bool perLine = (Flags_ & XMLF_ATTR_PER_LINE) != 0;
        WriteRaw("<");
        WriteUtf8(node->Name.Str());
        for (int32_t i = 0; i < node->Attributes.Count(); ++i) {
            const TNOMAttr* a = node->Attributes[i];
            if (a->IsDefault())
                continue;
            if (perLine) {
                // Without line breaks a blank keeps the attributes apart.
                if (i == 0 || !LineBreak())
                    WriteRaw(" ");
            } else {
                if (static_cast<int64_t>(a->Name.size()) + Column_ + static_cast<int64_t>(a->Value.size()) >=
                    120)
                    LineBreak();
                WriteRaw(" ");
            }
            WriteUtf8(a->Name.Str());
            WriteRaw("=\"");
            WriteEscaped(a->Value, true);
            WriteRaw("\"");
        }
        if ((Flags_ & XMLF_FULL_END_TAG) || !node->Value.empty() || node->Children.Count() > 0) {
            WriteRaw(">");
            WriteEscaped(node->Value, false);
            if (node->Children.Count() > 0) {
                if (!perLine)
                    Indent_ += '\t';
                for (const TNOMNode* child : node->Children) {
                    LineBreak();
                    Element(child);
                }
                if (!perLine)
                    Indent_.pop_back();
                LineBreak();
            }
            WriteRaw("</");
            WriteUtf8(node->Name.Str());
            WriteRaw(">");
        } else if (perLine) {
            LineBreak();
            WriteRaw("/>");
            LineBreak();
        } else {
            WriteRaw("/>");
        }
    }

    int32_t Flags_;
    const TEntity* Entities_;
    RawByteString Out_;
    RawByteString Indent_;
    int64_t Column_ = 0;
    UnicodeString Escape_;
};

} // namespace

void SaveNOMToStream(TStream* stream, const TNOMNode* node, int32_t flags)
{
    RawByteString text = TNOMWriter(flags).Document(node);
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        int32_t n = left > 0x40000000 ? 0x40000000 : static_cast<int32_t>(left);
        stream->WriteBuffer(p, n);
        p += n;
        left -= static_cast<size_t>(n);
    }
}

RawByteString NOMToXMLString(const TNOMNode* node, int32_t flags)
{
    return TNOMWriter(flags).Document(node);
}
