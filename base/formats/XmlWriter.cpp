#include "base/formats/XmlWriter.h"

#include "base/formats/NodeModel.h"
#include "base/formats/XmlReader.h"
#include "base/io/Streams.h"
#include "base/text/Utf.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// How a character below 0x80 is written in one kind of text: 0 as itself,
// another number as the replacement of that number.
using TAsciiTable = std::array<uint8_t, 128>;

// A line feed in a name: written as it is, it starts a new line.
constexpr uint8_t kNameLineBreak = 255;
// Room for the widest form of one UTF-16 unit: "&quot;" and "&apos;" (a
// surrogate pair takes 4 bytes for two units, other units 3 at most).
constexpr size_t kWidestUnit = 6;
// The 16 bytes a vector step stores before it knows how many it keeps.
constexpr size_t kVectorSlack = 16;
// Texts are written in slices of at most this many units.
constexpr size_t kSliceUnits = 65536;
// The first room made for a document.
constexpr size_t kFirstRoom = 4096;

// The bytes of 16 (or 8) UTF-16 units narrowed to one byte each, every unit
// that does not fit one ASCII byte made 0x00 or 0xFF (unsigned saturation of
// a signed unit), and the mask of the bytes that may not simply be copied:
// those below 0x20 or above 0x7F and, in escaped text, & < > " and '.
template <bool Escaped> uint32_t SpecialBytes(__m128i bytes)
{
    __m128i special = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
    if constexpr (Escaped) {
        // 0x3C | 2 and 0x3E are 0x3E; 0x26 | 1 and 0x27 are 0x27.
        const __m128i tag = _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(2)), _mm_set1_epi8('>'));
        const __m128i ampApos = _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(1)), _mm_set1_epi8('\''));
        const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
        special = _mm_or_si128(_mm_or_si128(special, tag), _mm_or_si128(ampApos, quote));
    }
    return static_cast<uint32_t>(_mm_movemask_epi8(special));
}

// Stores the units from `from` narrowed at `to` (16 bytes, 8 of them when
// only 8 units are left) and answers how many of them are plain ASCII that
// is written as it is, in front of the first that is not.
template <bool Escaped> size_t CopyPlain(const char16_t* from, const char16_t* end, char* to)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    if (end - from >= 16) {
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 8));
        const __m128i bytes = _mm_packus_epi16(low, high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
        const uint32_t mask = SpecialBytes<Escaped>(bytes);
        return mask == 0 ? 16 : static_cast<size_t>(__builtin_ctz(mask));
    }
    const __m128i bytes = _mm_packus_epi16(low, low);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), bytes);
    const uint32_t mask = SpecialBytes<Escaped>(bytes) | 0x100;
    return static_cast<size_t>(__builtin_ctz(mask));
}

// The state of one document being written. The text is collected in memory
// and reaches the target stream in one write.
class TNOMWriter
{
public:
    explicit TNOMWriter(int32_t flags) : flags_(flags)
    {
        if (flags & XMLF_CRLF)
            breaks_ = "\r\n";
        else if (flags & XMLF_LF)
            breaks_ = "\n";
        breakSize_ = breaks_.size();
        MakeTables(flags & XMLF_REDUCED_ENTITIES ? TEntityTableReduced : TEntityTable);
    }

    RawByteString Document(const TNOMNode* node)
    {
        if (flags_ & XMLF_BOM)
            WriteRaw("\xEF\xBB\xBF");
        lineStart_ = length_;
        if (flags_ & XMLF_DECLARATION) {
            WriteRaw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
            LineBreak();
        }
        if (node)
            Element(node);
        out_.resize(length_);
        return std::move(out_);
    }

private:
    // The bytes of a name written before.
    struct TNameBytes
    {
        const UnicodeString* Key;
        uint8_t Size;
        char Bytes[47];
    };
    static constexpr int kNameSlotBits = 7;
    static constexpr size_t kNameSlots = size_t(1) << kNameSlotBits;
    // Spreads the addresses of names, which lie 16 bytes or more apart.
    static constexpr uint64_t kSlotMultiplier = 0x9E3779B97F4A7C15ull;

    // A replacement text of at most 7 bytes.
    struct TReplacement
    {
        char Text[7];
        uint8_t Size;
    };

    // Entity names from the table in use, TAB, CR and LF as character
    // references. An attribute value is closed by a quotation mark, so it
    // always has that mark escaped. C0 controls other than TAB, LF and CR
    // cannot be carried by XML 1.0 and become U+FFFD. Names are written as
    // they are.
    void MakeTables(const TEntity* entities)
    {
        text_.fill(0);
        name_.fill(0);
        name_[u'\n'] = kNameLineBreak;
        replacements_.push_back({});
        const uint8_t unwritable = Replacement("\xEF\xBF\xBD");
        for (char16_t c = 0; c < 0x20; ++c)
            text_[c] = unwritable;
        text_[u'\t'] = Replacement("&#9;");
        text_[u'\n'] = Replacement("&#10;");
        text_[u'\r'] = Replacement("&#13;");
        attribute_ = text_;
        attribute_[u'"'] = Replacement("&quot;");
        for (const TEntity* e = entities; e->Char != 0; ++e) {
            const uint8_t r = Replacement("&" + StrToUtf8(e->Name) + ";");
            if (e->Char < 0x80)
                text_[e->Char] = attribute_[e->Char] = r;
        }
    }

    uint8_t Replacement(std::string_view text)
    {
        TReplacement r{};
        std::memcpy(r.Text, text.data(), std::min(text.size(), sizeof r.Text));
        r.Size = static_cast<uint8_t>(std::min(text.size(), sizeof r.Text));
        replacements_.push_back(r);
        return static_cast<uint8_t>(replacements_.size() - 1);
    }

    // Room for `size` more bytes at the end of what is written. out_ holds
    // the room made so far; its first length_ bytes are the document.
    char* Room(size_t size)
    {
        if (out_.size() - length_ < size)
            out_.resize(std::max({length_ + size, 2 * out_.size(), kFirstRoom}));
        return out_.data() + length_;
    }

    void Wrote(const char* end) { length_ = static_cast<size_t>(end - out_.data()); }

    int64_t Column() const { return static_cast<int64_t>(length_ - lineStart_); }

    void WriteRaw(std::string_view s)
    {
        std::memcpy(Room(s.size()), s.data(), s.size());
        length_ += s.size();
    }

    // Answers whether a break was written.
    bool LineBreak()
    {
        if (breakSize_ == 0)
            return false;
        const size_t size = breakSize_ + depth_;
        if (breaks_.size() < size)
            breaks_.resize(size, '\t');
        WriteRaw(std::string_view(breaks_.data(), size));
        lineStart_ = length_ - depth_;
        return true;
    }

    // Elements and attributes of one name mostly share its stored string,
    // so the bytes of a name are kept by the address of that string and
    // copied from there when it is met again.
    void WriteName(const TNOMName& name)
    {
        const UnicodeString* key = &name.Str();
        if (!nameBytes_)
            nameBytes_ = std::make_unique<TNameBytes[]>(kNameSlots);
        TNameBytes& slot =
            nameBytes_[(reinterpret_cast<uintptr_t>(key) * kSlotMultiplier) >> (64 - kNameSlotBits)];
        if (slot.Key == key) {
            std::memcpy(Room(sizeof slot.Bytes), slot.Bytes, sizeof slot.Bytes);
            length_ += slot.Size;
            return;
        }
        const size_t start = length_;
        const size_t lineStart = lineStart_;
        WriteText<false>(name.Str(), name_);
        // A name with a line feed moves the line start: it is not kept.
        const size_t size = length_ - start;
        if (lineStart_ == lineStart && size <= sizeof slot.Bytes) {
            slot.Key = key;
            slot.Size = static_cast<uint8_t>(size);
            std::memcpy(slot.Bytes, out_.data() + start, size);
        }
    }

    // The UTF-8 form of `s` with the characters below 0x80 written as
    // `table` says. In escaped text, characters that XML 1.0 cannot carry
    // (U+FFFE, U+FFFF and surrogates outside a pair, raw bytes
    // U+DC80..U+DCFF included) are written as U+FFFD; in a name a raw byte
    // is written as that byte, as StrToUtf8 does. Long texts go in slices
    // that keep pairs whole, so that the room made ahead stays small.
    template <bool Escaped> void WriteText(std::u16string_view s, const TAsciiTable& table)
    {
        while (!s.empty()) {
            size_t n = std::min(s.size(), kSliceUnits);
            if (n < s.size() && IsHighSurrogate(s[n - 1]))
                --n;
            WriteSlice<Escaped>(s.substr(0, n), table);
            s.remove_prefix(n);
        }
    }

    template <bool Escaped> void WriteSlice(std::u16string_view s, const TAsciiTable& table)
    {
        char* to = Room(kWidestUnit * s.size() + kVectorSlack);
        const char16_t* from = s.data();
        const char16_t* end = from + s.size();
        while (from < end) {
            if (end - from >= 8) {
                const size_t step = end - from >= 16 ? 16 : 8;
                const size_t plain = CopyPlain<Escaped>(from, end, to);
                from += plain;
                to += plain;
                if (plain == step)
                    continue;
            }
            if (*from >= 0x80)
                to = WriteNonAscii<Escaped>(from, end, to);
            else
                to = WriteAscii(*from++, table, to);
        }
        Wrote(to);
    }

    char* WriteAscii(char16_t c, const TAsciiTable& table, char* to)
    {
        const uint8_t kind = table[c];
        if (kind == 0) {
            *to++ = static_cast<char>(c);
        } else if (kind == kNameLineBreak) {
            *to++ = '\n';
            lineStart_ = static_cast<size_t>(to - out_.data());
        } else {
            const TReplacement& r = replacements_[kind];
            std::memcpy(to, r.Text, sizeof r.Text);
            to += r.Size;
        }
        return to;
    }

    // The run of units from 0x80 up at `from`.
    template <bool Escaped> static char* WriteNonAscii(const char16_t*& from, const char16_t* end, char* to)
    {
        for (; from < end && *from >= 0x80; ++from) {
            char32_t c = *from;
            if (IsHighSurrogate(*from) && end - from > 1 && IsLowSurrogate(from[1])) {
                c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(from[1]) - 0xDC00);
                ++from;
            } else if (!Escaped && c >= 0xDC80 && c <= 0xDCFF) {
                *to++ = static_cast<char>(c - 0xDC00);
                continue;
            } else if ((c >= 0xD800 && c <= 0xDFFF) || (Escaped && c >= 0xFFFE)) {
                c = 0xFFFD;
            }
            to = PutUtf8(to, c);
        }
        return to;
    }

    void Element(const TNOMNode* node)
    {
        const bool perLine = (flags_ & XMLF_ATTR_PER_LINE) != 0;
        WriteRaw("<");
        WriteName(node->Name);
        for (int32_t i = 0; i < node->Attributes.Count(); ++i) {
            const TNOMAttr* a = node->Attributes[i];
            if (a->IsDefault())
                continue;
            if (perLine) {
                // Without line breaks a blank keeps the attributes apart.
                if (i == 0 || !LineBreak())
                    WriteRaw(" ");
            } else {
                if (static_cast<int64_t>(a->Name.size()) + Column() + static_cast<int64_t>(a->Value.size()) >=
                    120)
                    LineBreak();
                WriteRaw(" ");
            }
            WriteName(a->Name);
            WriteRaw("=\"");
            WriteText<true>(a->Value, attribute_);
            WriteRaw("\"");
        }
        if ((flags_ & XMLF_FULL_END_TAG) || !node->Value.empty() || node->Children.Count() > 0) {
            WriteRaw(">");
            WriteText<true>(node->Value, text_);
            if (node->Children.Count() > 0) {
                if (!perLine)
                    ++depth_;
                for (const TNOMNode* child : node->Children) {
                    LineBreak();
                    Element(child);
                }
                if (!perLine)
                    --depth_;
                LineBreak();
            }
            WriteRaw("</");
            WriteName(node->Name);
            WriteRaw(">");
        } else if (perLine) {
            LineBreak();
            WriteRaw("/>");
            LineBreak();
        } else {
            WriteRaw("/>");
        }
    }

    int32_t flags_;
    TAsciiTable text_;
    TAsciiTable attribute_;
    TAsciiTable name_;
    std::vector<TReplacement> replacements_;
    std::unique_ptr<TNameBytes[]> nameBytes_;
    RawByteString out_;
    size_t length_ = 0;
    // Where the line being written starts in out_.
    size_t lineStart_ = 0;
    // The line break followed by at least depth_ TABs.
    RawByteString breaks_;
    size_t breakSize_ = 0;
    size_t depth_ = 0;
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
