#include "base/formats/XmlReader.h"

#include "base/io/Streams.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"

#include <array>
#include <cstring>

#include <emmintrin.h>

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

using TByteFlags = std::array<bool, 256>;

constexpr TByteFlags StopsAt(std::string_view bytes)
{
    TByteFlags flags{};
    for (char c : bytes)
        flags[static_cast<uint8_t>(c)] = true;
    return flags;
}

// Everything but an ASCII name character ends a name run; names with other
// characters go on through the character path.
constexpr TByteFlags NameStops()
{
    TByteFlags flags{};
    for (int b = 0; b < 256; ++b)
        flags[static_cast<size_t>(b)] =
            !((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' ||
              b == ':' || b == '-' || b == '.');
    return flags;
}

// The bytes that end each kind of run, in the order of TRunKind.
constexpr TByteFlags kRunStops[] = {StopsAt("<"),  NameStops(),  StopsAt("'"),
                                    StopsAt("\""), StopsAt(">"), StopsAt("->")};

// Sixteen bytes at a time where a run holds plain ASCII (SSE2, which every
// x86-64 processor has).
constexpr int32_t kVectorBytes = 16;
// The two stop bytes of each kind of run but names (whose stops are every
// byte but a name character), in the order of TRunKind.
constexpr char kVectorStops[][2] = {{'<', '<'}, {0, 0}, {'\'', '\''}, {'"', '"'}, {'>', '>'}, {'-', '>'}};

// The number of bytes from p (sixteen readable) before the first stop, line
// break, CR or byte above 0x7F; those bytes are written to dst as UTF-16
// (room for sixteen units, or nil), and nonBlank is set when one of them is
// neither a blank nor a tab.
int32_t AsciiPrefix(const uint8_t* p, const char (&stops)[2], char16_t* dst, bool& nonBlank)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i special = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(stops[0])), _mm_cmpeq_epi8(v, _mm_set1_epi8(stops[1]))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
    // The sign bit of a byte above 0x7F counts as special too.
    const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(special, v)));
    const int32_t n = mask ? __builtin_ctz(mask) : kVectorBytes;
    if (n == 0)
        return 0;
    if (dst) {
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8), _mm_unpackhi_epi8(v, zero));
    }
    const uint32_t blanks = static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')))));
    const uint32_t taken = n == kVectorBytes ? 0xFFFFu : (1u << n) - 1;
    if (~blanks & taken)
        nonBlank = true;
    return n;
}

// The number of bytes from p (sixteen readable) before the first one that is
// not an ASCII name character (NameStops); those bytes are written to dst as
// UTF-16 (room for sixteen units, or nil).
int32_t NamePrefix(const uint8_t* p, char16_t* dst)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A byte is within [low, low + span] when its distance from low,
    // unsigned, is at most span.
    auto within = [](__m128i x, char low, char span) {
        const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8(low));
        return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(span)), d);
    };
    const __m128i letter = within(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z' - 'a');
    const __m128i digit = within(v, '0', '9' - '0');
    const __m128i punctuation = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('_')), _mm_cmpeq_epi8(v, _mm_set1_epi8(':'))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('-')), _mm_cmpeq_epi8(v, _mm_set1_epi8('.'))));
    const uint32_t name =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), punctuation)));
    const int32_t n = __builtin_ctz(~name); // bit 16 is always clear
    if (n > 0 && dst) {
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8), _mm_unpackhi_epi8(v, zero));
    }
    return n;
}

// Units WidenAscii may write after the n it was asked for.
constexpr int32_t kWidenSlack = 8;

// The n bytes from p (n below 8, reading only those) in the low bytes of a
// word, the others zero.
uint64_t LoadShort(const uint8_t* p, int32_t n)
{
    if (n >= 4) {
        uint32_t low;
        uint32_t high;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + n - 4, 4);
        return low | (uint64_t(high) >> ((8 - n) * 8)) << 32;
    }
    uint64_t word = 0;
    for (int32_t k = 0; k < n; ++k)
        word |= uint64_t(p[k]) << (8 * k);
    return word;
}

// Writes n ASCII bytes to dst as UTF-16, reading only those n; dst has room
// for kWidenSlack more units, which it may overwrite. Every unit is written
// by one whole, unshared store: a word read back soon after from pieces
// stored separately would wait for them to drain.
void WidenAscii(const uint8_t* p, int32_t n, char16_t* dst)
{
    const __m128i zero = _mm_setzero_si128();
    int32_t k = 0;
    for (; k + kVectorBytes <= n; k += kVectorBytes) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k + 8), _mm_unpackhi_epi8(v, zero));
    }
    const int32_t rest = n - k;
    if (rest == 0)
        return;
    if (rest >= 8) {
        uint64_t low;
        std::memcpy(&low, p + k, 8);
        const __m128i v =
            _mm_set_epi64x(static_cast<int64_t>(LoadShort(p + k + 8, rest - 8)), static_cast<int64_t>(low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k + 8), _mm_unpackhi_epi8(v, zero));
        return;
    }
    const __m128i v = _mm_cvtsi64_si128(static_cast<int64_t>(LoadShort(p + k, rest)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), _mm_unpacklo_epi8(v, zero));
}

// Whether the text holds a "&", eight units at a time.
bool HasAmpersand(std::u16string_view text)
{
    const char16_t* p = text.data();
    size_t n = text.size();
    const __m128i amp = _mm_set1_epi16(u'&');
    for (; n >= 8; p += 8, n -= 8)
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), amp)))
            return true;
    for (; n > 0; ++p, --n)
        if (*p == u'&')
            return true;
    return false;
}

// A run is scanned in slices of this many bytes, so the output buffer grows
// by what a slice can hold rather than by the whole input buffer.
constexpr int32_t kRunSlice = 4096;

// The largest code point each UTF-8 length below it can hold: a sequence
// whose value is not above that of its length less one is overlong.
constexpr uint32_t kLargestShorter[6] = {0, 0x7F, 0x7FF, 0xFFFF, 0x1FFFFF, 0x3FFFFFF};

} // namespace

char16_t TUnserializeEvents::ResolveEntity(std::u16string_view name)
{
    for (const TEntity* e = TEntityTable; e->Char != 0; ++e)
        if (e->Name == name)
            return e->Char;
    return 0;
}

TXMLReader::TXMLReader(TStream* stream, TUnserializeEvents* events) : decoder_(stream), events_(events) {}

bool TXMLReader::Fail(std::u16string_view message)
{
    events_->Error(message);
    return false;
}

bool TXMLReader::Parse()
{
    events_->SetPositionRefs(&line_, &column_);
    uint8_t head[4];
    if (decoder_.ReadRaw(head, 4) < 4)
        return Fail(u"small file");
    int mark = 0;
    if (head[0] == 0xFF && head[1] == 0xFE) {
        decoder_.SetEncoding(xeUtf16LE);
        mark = 2;
    } else if (head[0] == 0xFE && head[1] == 0xFF) {
        decoder_.SetEncoding(xeUtf16BE);
        mark = 2;
    } else if (head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
        decoder_.SetEncoding(xeUtf8);
        mark = 3;
    }
    bomSeen_ = mark > 0;
    decoder_.Rewind(mark);
    state_ = stText;
    line_ = 1;
    column_ = 0;
    textBuffer_.Reset();
    textPending_ = false;

    for (;;) {
        if (!ScanMarkup())
            return false;
        ScanRuns();
        char16_t ch;
        TXMLCharDecoder::TResult r = decoder_.ReadChar(ch);
        if (r != TXMLCharDecoder::drChar) {
            if (r == TXMLCharDecoder::drError && state_ == stText) {
                // In character data a decoding error ends the document
                // with that error, at the bad byte.
                ++column_;
                return Fail(decoder_.ErrorMessage());
            }
            // Inside markup it ends the input where it stands.
            if (r == TXMLCharDecoder::drError)
                events_->Error(decoder_.ErrorMessage());
            if (state_ == stText)
                return events_->EndDocument();
            return Fail(u"Unexpected end of file");
        }
        if (ch == u'\n') {
            ++line_;
            column_ = 0;
        } else if (ch != u'\r') {
            ++column_;
        }
        if (state_ == stText && ch != u'<') {
            // Character data, the bulk of most documents.
            textBuffer_.Add(ch);
            if (!IsBlank(ch))
                textPending_ = true;
        } else if (!HandleChar(ch)) {
            return false;
        }
        prev2_ = prev1_;
        prev1_ = ch;
    }
}

void TXMLReader::ScanRuns()
{
    switch (state_) {
    case stText:
        ScanRun(rkText, &textBuffer_);
        break;
    case stStartTag:
        if (quote_ != xqNone)
            ScanRun(quote_ == xqApostrophe ? rkApostropheValue : rkQuotationMarkValue, &nameBuffer_);
        else if (nameBuffer_.Count > 0 && !expectBlank_ && !slashSeen_ && (!tagNameSet_ || !attrNameSet_))
            ScanRun(rkName, &nameBuffer_); // a name already begun goes on
        break;
    case stEndTag:
        ScanRun(rkUpToGreater, &nameBuffer_);
        break;
    case stCData:
        ScanRun(rkUpToGreater, &textBuffer_);
        break;
    case stComment:
        ScanRun(rkComment, nullptr);
        break;
    default:
        break;
    }
}

// Blanks from the reader's position up to a "<" in the buffer, between two
// tags and dropped: taken without collecting them (answers true) unless the
// receiver keeps blank text; else nothing is taken.
bool TXMLReader::SkipBlankText()
{
    const uint8_t* begin;
    const uint8_t* end;
    if (events_->KeepBlankText || textBuffer_.Count > 0 || !decoder_.PeekUtf8(begin, end))
        return false;
    const uint8_t* p = begin;
    while (p < end && IsBlank(*p))
        ++p;
    if (p == end || *p != '<')
        return false;
    for (const uint8_t* q = begin; q < p; ++q)
        TakeByte(*q);
    decoder_.Skip(static_cast<int32_t>(p - begin));
    return true;
}

// The line, column and last characters after one ASCII byte.
inline void TXMLReader::TakeByte(uint8_t b)
{
    if (b == '\n') {
        ++line_;
        column_ = 0;
    } else if (b != '\r') {
        ++column_;
    }
    prev2_ = prev1_;
    prev1_ = b;
}

// The markup of plain documents, read straight from the UTF-8 buffer: text
// up to its "<", start tags with ASCII names and quoted attribute values, and
// end tags. Each byte taken changes the reader's state as the character path
// would, so it may stop before any byte and leave the rest to the character
// path: at the end of the buffer and at whatever it does not take (names with
// other characters, comments, instructions, anything malformed). Answers
// false when the document ends with an error.
bool TXMLReader::ScanMarkup()
{
    const uint8_t* begin;
    const uint8_t* end;
    for (;;) {
        if (state_ == stText) {
            if (!SkipBlankText())
                ScanRun(rkText, &textBuffer_);
            if (!decoder_.PeekUtf8(begin, end) || *begin != '<')
                return true;
            TakeByte('<');
            decoder_.Skip(1);
            if (!TextEnd())
                return false;
        }
        if (state_ != stAfterLess || !decoder_.PeekUtf8(begin, end))
            return true;
        const uint8_t* p = begin;
        // Bytes taken so far are marked as decoded before every return and
        // before a run is scanned from the decoder's buffer.
        auto skip = [this, &p, &begin] {
            decoder_.Skip(static_cast<int32_t>(p - begin));
            begin = p;
        };
        if (*p == '/') {
            TakeByte('/');
            decoder_.Skip(1);
            state_ = stEndTag;
            ScanRun(rkUpToGreater, &nameBuffer_);
            if (!decoder_.PeekUtf8(begin, end) || *begin != '>')
                return true;
            TakeByte('>');
            decoder_.Skip(1);
            state_ = stText;
            if (!events_->EndElement(nameBuffer_.View()))
                return false;
            continue;
        }
        if (*p >= 0x80 || !IsNameStartChar(*p))
            return true;
        state_ = stStartTag;
        p = TakeName(p, end);
        // The tag's name ends at a blank, "/" or ">".
        if (p == end) {
            skip();
            return true;
        }
        if (IsBlank(*p)) {
            TakeByte(*p++);
            skip();
            if (!NameComplete(false, u"Empty tag name"))
                return false;
        } else if (*p != '>' && *p != '/') {
            skip();
            return true;
        }
        // Attributes up to the tag's end.
        for (;;) {
            if (p == end) {
                skip();
                return true;
            }
            const uint8_t b = *p;
            if (IsBlank(b)) {
                TakeByte(*p++);
                expectBlank_ = false;
                continue;
            }
            if (b == '/' || b == '>') {
                if (b == '/') {
                    if (end - p < 2 || p[1] != '>') {
                        skip();
                        return true;
                    }
                    TakeByte(*p++);
                    slashSeen_ = true;
                }
                TakeByte(*p++);
                skip();
                if (!tagNameSet_ && !NameComplete(false, u"Empty tag name"))
                    return false;
                state_ = stText;
                if (slashSeen_ && !events_->EndElement(tagName_))
                    return false;
                break;
            }
            if (expectBlank_ || b >= 0x80 || !IsNameStartChar(b)) {
                skip();
                return true;
            }
            p = TakeName(p, end);
            if (end - p < 2 || *p != '=' || (p[1] != '"' && p[1] != '\'')) {
                skip();
                return true;
            }
            TakeByte(*p++);
            attrNameLength_ = nameBuffer_.Count;
            attrNameSet_ = true;
            const uint8_t quote = *p;
            quote_ = quote == '\'' ? xqApostrophe : xqQuotationMark;
            TakeByte(*p++);
            // A short value of plain ASCII on one line is taken whole;
            // others go through the run scan.
            const TRunKind valueKind = quote == '\'' ? rkApostropheValue : rkQuotationMarkValue;
            const uint8_t* q = p;
            bool nonBlank = false; // not needed for values
            while (end - q >= kVectorBytes) {
                const int32_t n = AsciiPrefix(q, kVectorStops[valueKind], nullptr, nonBlank);
                q += n;
                if (n < kVectorBytes)
                    break;
            }
            if (end - q < kVectorBytes)
                while (q < end && *q != quote && *q < 0x80 && *q != '\n' && *q != '\r')
                    ++q;
            if (q < end && *q == quote) {
                TakeAscii(p, static_cast<int32_t>(q - p));
                p = q;
            } else {
                skip();
                ScanRun(valueKind, &nameBuffer_);
                if (!decoder_.PeekUtf8(begin, end) || *begin != quote)
                    return true;
                p = begin;
            }
            TakeByte(*p++);
            if (!FlushAttribute()) {
                skip();
                return false;
            }
        }
    }
}

// Appends the ASCII name characters from p to the name buffer as the
// character path would; answers the first byte after them.
const uint8_t* TXMLReader::TakeName(const uint8_t* p, const uint8_t* end)
{
    const TByteFlags& stops = kRunStops[rkName];
    const uint8_t* q = p;
    while (end - q >= kVectorBytes) {
        const int32_t n = NamePrefix(q, nullptr);
        q += n;
        if (n < kVectorBytes)
            break;
    }
    if (end - q < kVectorBytes)
        while (q < end && !stops[*q])
            ++q;
    TakeAscii(p, static_cast<int32_t>(q - p));
    return q;
}

// Appends n ASCII bytes without line breaks to the name buffer, with the
// column and last characters after them.
void TXMLReader::TakeAscii(const uint8_t* p, int32_t n)
{
    if (n == 0)
        return;
    WidenAscii(p, n, nameBuffer_.Reserve(n + kWidenSlack));
    nameBuffer_.Commit(n);
    column_ += n;
    prev2_ = n >= 2 ? p[n - 2] : prev1_;
    prev1_ = p[n - 1];
}

// Takes UTF-8 bytes straight from the decoder's buffer up to the first byte
// that ends the run, a sequence the buffer does not hold whole, one that is
// not well-formed, or the buffer's end; the character path goes on from
// there as if it had read the run itself: the same characters appended, the
// same line, column and last two characters.
void TXMLReader::ScanRun(TRunKind kind, TXMLReadAddBuffer* out)
{
    const TByteFlags& stops = kRunStops[kind];
    int32_t line = line_;
    int32_t column = column_;
    char16_t prev1 = prev1_;
    char16_t prev2 = prev2_;
    bool nonBlank = false;
    const uint8_t* begin;
    const uint8_t* bufferEnd;
    while (decoder_.PeekUtf8(begin, bufferEnd)) {
        const uint8_t* end = bufferEnd - begin > kRunSlice ? begin + kRunSlice : bufferEnd;
        char16_t* const outStart = out ? out->Reserve(static_cast<int32_t>(end - begin)) : nullptr;
        char16_t* dst = outStart;
        auto put = [&dst, &prev1, &prev2](char16_t unit) {
            if (dst)
                *dst++ = unit;
            prev2 = prev1;
            prev1 = unit;
        };
        const uint8_t* p = begin;
        while (p < end) {
            if (end - p >= kVectorBytes) {
                const int32_t n =
                    kind == rkName ? NamePrefix(p, dst) : AsciiPrefix(p, kVectorStops[kind], dst, nonBlank);
                if (n > 0) {
                    column += n;
                    prev2 = n >= 2 ? p[n - 2] : prev1;
                    prev1 = p[n - 1];
                    p += n;
                    if (dst)
                        dst += n;
                    // The run usually ends at the byte that stopped the
                    // vector, which is still within the slice.
                    if (n < kVectorBytes && stops[*p])
                        break;
                    continue;
                }
            }
            const uint8_t b = *p;
            if (stops[b])
                break;
            if (b < 0x80) {
                if (b == '\n') {
                    ++line;
                    column = 0;
                } else if (b != '\r') {
                    ++column;
                    if (b != ' ' && b != '\t')
                        nonBlank = true;
                }
                put(b);
                ++p;
                continue;
            }
            // A multi-byte sequence, by the decoder's rules.
            int32_t more;
            uint32_t value;
            if (b < 0xC0 || b >= 0xFE)
                break;
            if (b < 0xE0) {
                more = 1;
                value = b & 0x1Fu;
            } else if (b < 0xF0) {
                more = 2;
                value = b & 0x0Fu;
            } else if (b < 0xF8) {
                more = 3;
                value = b & 0x07u;
            } else if (b < 0xFC) {
                more = 4;
                value = b & 0x03u;
            } else {
                more = 5;
                value = b & 0x01u;
            }
            if (end - p <= more)
                break;
            bool wellFormed = true;
            for (int32_t k = 1; k <= more; ++k) {
                const uint8_t c = p[k];
                wellFormed = wellFormed && (c & 0xC0) == 0x80;
                value = value << 6 | (c & 0x3Fu);
            }
            if (!wellFormed || value <= kLargestShorter[more] || value > 0x10FFFF)
                break;
            if (value > 0xFFFF) {
                put(static_cast<char16_t>((value >> 10) + 0xD7C0));
                put(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
                column += 2;
            } else {
                put(static_cast<char16_t>(value));
                ++column;
            }
            nonBlank = true;
            p += more + 1;
        }
        decoder_.Skip(static_cast<int32_t>(p - begin));
        if (out)
            out->Commit(static_cast<int32_t>(dst - outStart));
        if (p < end)
            break; // else the next slice, or the buffer filled again
    }
    line_ = line;
    column_ = column;
    prev1_ = prev1;
    prev2_ = prev2;
    if (kind == rkText && nonBlank)
        textPending_ = true;
}

bool TXMLReader::HandleChar(char16_t ch)
{
    switch (state_) {
    case stText:
        return TextEnd();
    case stAfterLess:
        switch (ch) {
        case u'?':
            state_ = stInstruction;
            return true;
        case u'!':
            state_ = stSpecial;
            return true;
        case u'/':
            state_ = stEndTag;
            return true;
        default:
            state_ = stStartTag;
            return ParseTag(ch);
        }
    case stInstruction:
        return ProcessingInstructionChar(ch);
    case stComment:
        if (ch == u'-')
            ++dashCount_;
        else if (ch == u'>' && prev1_ == u'-' && prev2_ == u'-' && dashCount_ >= 2)
            state_ = stText;
        return true;
    case stCData:
        if (ch == u'>' && prev1_ == u']' && prev2_ == u']') {
            std::u16string_view data = textBuffer_.View();
            data.remove_suffix(2);
            state_ = stText;
            bool ok = events_->Text(data);
            textBuffer_.Reset();
            return ok;
        }
        textBuffer_.Add(ch);
        return true;
    case stDocType:
        if (ch == u'[')
            inSubset_ = true;
        else if (ch == u']')
            inSubset_ = false;
        else if (ch == u'>' && !inSubset_)
            state_ = stText;
        return true;
    case stStartTag:
        return StartTagChar(ch);
    case stSpecial:
        return SpecialChar(ch);
    case stEndTag:
        if (ch == u'>') {
            state_ = stText;
            return events_->EndElement(nameBuffer_.View());
        }
        nameBuffer_.Add(ch);
        return true;
    default:
        return Fail(u"Wrong reader state");
    }
}

// The "<" that ends character data; Parse collects the data itself.
bool TXMLReader::TextEnd()
{
    // Text made only of blanks between tags is dropped unless the receiver
    // keeps it.
    if (textPending_ || (events_->KeepBlankText && textBuffer_.Count > 0)) {
        std::u16string_view text;
        if (!Resolved(textBuffer_.View(), text) || !events_->Text(text))
            return false;
    }
    textBuffer_.Reset();
    textPending_ = false;
    return BeginTag();
}

bool TXMLReader::BeginTag()
{
    state_ = stAfterLess;
    nameBuffer_.Reset();
    tagName_.clear();
    attrNameLength_ = 0;
    tagNameSet_ = false;
    attrNameSet_ = false;
    quote_ = xqNone;
    expectBlank_ = false;
    slashSeen_ = false;
    heldQuestionMarks_ = 0;
    dashCount_ = 0;
    inSubset_ = false;
    special_.clear();
    return true;
}

bool TXMLReader::ProcessingInstructionChar(char16_t ch)
{
    if (quote_ != xqNone)
        return ParseTag(ch);
    if (ch == u'?') {
        ++heldQuestionMarks_;
        return true;
    }
    if (ch == u'>' && prev1_ == u'?') {
        if (!tagNameSet_ && !NameComplete(true, u"Empty processing instruction tag name"))
            return false;
        inDeclaration_ = 0;
        heldQuestionMarks_ = 0;
        state_ = stText;
        return true;
    }
    if (heldQuestionMarks_ > 0) {
        heldQuestionMarks_ = 0;
        if (!ParseTag(u'?'))
            return false;
    }
    return ParseTag(ch);
}

bool TXMLReader::StartTagChar(char16_t ch)
{
    // Inside an attribute value (what ParseTag does there, without its tests).
    if (quote_ != xqNone) {
        if (ch == (quote_ == xqApostrophe ? u'\'' : u'"'))
            return FlushAttribute();
        nameBuffer_.Add(ch);
        return true;
    }
    if (slashSeen_ && ch != u'>')
        return Fail(u"Unexpected end sequence");
    if (ch == u'/') {
        slashSeen_ = true;
        return true;
    }
    if (ch != u'>')
        return ParseTag(ch);
    if (!tagNameSet_ && !NameComplete(false, u"Empty tag name"))
        return false;
    state_ = stText;
    if (slashSeen_)
        return events_->EndElement(tagName_);
    return true;
}

bool TXMLReader::SpecialChar(char16_t ch)
{
    special_ += ch;
    // "--" is the only opening of two characters, the others have seven.
    if (special_.size() == 2 && special_ == u"--") {
        dashCount_ = 0;
        state_ = stComment;
    } else if (special_.size() < 7) {
        return true;
    } else if (special_ == u"[CDATA[") {
        textBuffer_.Reset();
        state_ = stCData;
    } else if (special_ == u"DOCTYPE") {
        inSubset_ = false;
        state_ = stDocType;
    } else {
        return Fail(u"Unknown special tag");
    }
    return true;
}

bool TXMLReader::NameComplete(bool processingInstruction, const char16_t* emptyError)
{
    if (nameBuffer_.Count == 0)
        return Fail(emptyError);
    tagName_.assign(nameBuffer_.View());
    tagNameSet_ = true;
    nameBuffer_.Reset();
    if (processingInstruction)
        return BeginDeclaration(tagName_);
    return events_->BeginElement(tagName_);
}

bool TXMLReader::ParseTag(char16_t ch)
{
    bool blank = IsBlank(ch);
    if (expectBlank_) {
        expectBlank_ = false;
        if (!blank)
            return Fail(u"Expected space not found");
    }
    bool instruction = state_ == stInstruction;
    if (!tagNameSet_) {
        if (blank)
            return nameBuffer_.Count == 0 ||
                   NameComplete(instruction,
                                instruction ? u"Empty processing instruction tag name" : u"Empty tag name");
        if (nameBuffer_.Count == 0 ? !IsNameStartChar(ch) : !IsNameChar(ch))
            return Fail(nameBuffer_.Count == 0 ? u"Wrong tag name start char" : u"Wrong tag name char");
        nameBuffer_.Add(ch);
        return true;
    }
    // The body of an instruction other than the declaration is ignored.
    if (instruction && inDeclaration_ == 0)
        return true;
    if (!attrNameSet_) {
        if (blank)
            return true;
        if (ch == u'=') {
            if (nameBuffer_.Count == 0)
                return Fail(u"Empty attr name");
            attrNameLength_ = nameBuffer_.Count;
            attrNameSet_ = true;
            return true;
        }
        if (nameBuffer_.Count == 0 ? !IsNameStartChar(ch) : !IsNameChar(ch))
            return Fail(nameBuffer_.Count == 0 ? u"Wrong attr name start char" : u"Wrong attr name char");
        nameBuffer_.Add(ch);
        return true;
    }
    if (quote_ == xqNone) {
        if (blank)
            return true;
        if (ch == u'\'')
            quote_ = xqApostrophe;
        else if (ch == u'"')
            quote_ = xqQuotationMark;
        else
            return Fail(u"Wrong sequence");
        return true;
    }
    if ((quote_ == xqApostrophe && ch == u'\'') || (quote_ == xqQuotationMark && ch == u'"'))
        return FlushAttribute();
    nameBuffer_.Add(ch);
    return true;
}

bool TXMLReader::FlushAttribute()
{
    quote_ = xqNone;
    const std::u16string_view name = nameBuffer_.View().substr(0, static_cast<size_t>(attrNameLength_));
    std::u16string_view value;
    if (!Resolved(nameBuffer_.View().substr(name.size()), value))
        return false;
    bool ok = state_ == stInstruction ? DeclarationAttr(name, value) : events_->Attribute(name, value);
    attrNameLength_ = 0;
    attrNameSet_ = false;
    nameBuffer_.Reset();
    expectBlank_ = true;
    return ok;
}

bool TXMLReader::BeginDeclaration(std::u16string_view target)
{
    if (AsciiLowerCase(target) != u"xml")
        return true;
    if (declarationSeen_)
        return Fail(u"Declaration allowed only once");
    inDeclaration_ = 1;
    declarationSeen_ = true;
    return true;
}

bool TXMLReader::DeclarationAttr(std::u16string_view name, std::u16string_view value)
{
    if (AsciiLowerCase(name) != u"encoding")
        return true;
    const UnicodeString encodingName = AsciiLowerCase(value);
    // "utf-16" leaves the byte order to the mark, which has chosen it.
    if (encodingName == u"utf-16" && bomSeen_ &&
        (decoder_.Encoding() == xeUtf16LE || decoder_.Encoding() == xeUtf16BE))
        return true;
    int32_t encoding = XMLEncodingByName(encodingName);
    if (encoding < 0)
        return Fail(u"Unknown encoding: " + UnicodeString(value));
    // A byte-order mark outranks the declaration.
    if (!bomSeen_)
        decoder_.SetEncoding(encoding);
    return true;
}

bool TXMLReader::EntityError(const UnicodeString& message, UnicodeString& out)
{
    if (!events_->KeepBadEntities)
        return Fail(message);
    out += u'&';
    return true;
}

bool TXMLReader::Resolved(std::u16string_view text, std::u16string_view& out)
{
    // Text without references is handed on as it stands.
    if (!HasAmpersand(text)) {
        out = text;
        return true;
    }
    if (!ResolveEntities(text, resolved_))
        return false;
    out = resolved_;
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
            char16_t c = events_->ResolveEntity(body);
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
    : classMap_(classMap), classMapCount_(classMap ? classMapCount : 0), flags_(flags)
{
}

void TNOMUnserializeEvents::BeforeDestruction()
{
    stack_.clear();
    current_ = nullptr;
    FreeAndNil(root_);
    TUnserializeEvents::BeforeDestruction();
}

void TNOMUnserializeEvents::SetPositionRefs(const int32_t* line, const int32_t* column)
{
    lineRef_ = line;
    columnRef_ = column;
}

void TNOMUnserializeEvents::Error(std::u16string_view message)
{
    if (lineRef_ && columnRef_)
        errorText_ = IntToStr(*lineRef_) + u":" + IntToStr(*columnRef_) + u" " + UnicodeString(message);
    else
        errorText_.assign(message);
}

bool TNOMUnserializeEvents::Refuse(const UnicodeString& message)
{
    Error(message);
    return false;
}

const TNOMName& TNOMUnserializeEvents::Intern(std::u16string_view name)
{
    return names_.Intern(name);
}

void TNOMUnserializeEvents::NextElement()
{
    ++element_;
    attrsNoted_ = 0;
}

void TNOMUnserializeEvents::NoteAttributes()
{
    const int32_t count = current_->Attributes.Count();
    if (attrsNoted_ > count)
        NextElement(); // some were taken away: note them all again
    for (; attrsNoted_ < count; ++attrsNoted_) {
        TNOMAttr* attr = current_->Attributes[attrsNoted_];
        TNOMNameTable::TEntry& entry = names_.Find(attr->Name.Str());
        entry.AttrElement = element_;
        entry.Attr = attr;
    }
}

bool TNOMUnserializeEvents::BeginElement(std::u16string_view name)
{
    TNOMNode* node;
    if (!root_) {
        int32_t i = IndexOfNOMNodeClass(name, classMap_, classMapCount_);
        const TNOMName& interned = Intern(name);
        if (i >= 0 && classMap_[i].NodeClass)
            root_ = classMap_[i].NodeClass.Create(interned);
        else
            root_ = New<TNOMNode>(interned);
        node = root_.get();
    } else if (!current_) {
        return Refuse(u"Only one root allowed");
    } else {
        // Trees are freed and written recursively: refuse what could
        // exhaust the stack.
        if (static_cast<int64_t>(stack_.size()) >= MaxDepth)
            return Refuse(u"Element nesting too deep");
        node = current_->AddChildNode(Intern(name));
    }
    stack_.push_back(node);
    current_ = node;
    NextElement();
    return true;
}

bool TNOMUnserializeEvents::Attribute(std::u16string_view name, std::u16string_view value)
{
    if (!current_)
        return Refuse(u"Element not found");
    NoteAttributes();
    TNOMNameTable::TEntry& entry = names_.Find(name);
    TNOMAttr* attr = entry.AttrElement == element_ ? entry.Attr : nullptr;
    if (attr && (flags_ & kNOMRefuseRepeatedAttr))
        return Refuse(u"Attr already exists: " + UnicodeString(name));
    if (!attr) {
        attr = current_->Attributes.Add(New<TNOMAttr>(entry.Name, UnicodeString()));
        entry.AttrElement = element_;
        entry.Attr = attr;
        ++attrsNoted_;
    }
    attr->Value.assign(value);
    return true;
}

bool TNOMUnserializeEvents::Text(std::u16string_view text)
{
    if (!current_)
        return Refuse(u"Element not found");
    current_->Value.assign(text);
    return true;
}

bool TNOMUnserializeEvents::EndElement(std::u16string_view name)
{
    if (!current_)
        return Refuse(u"Element not found");
    if (current_->Name != name)
        return Refuse(u"End element mismatch: " + current_->Name.Str() + u" vs " + UnicodeString(name));
    stack_.pop_back();
    current_ = stack_.empty() ? nullptr : stack_.back();
    NextElement();
    return true;
}

bool TNOMUnserializeEvents::EndDocument()
{
    if (current_)
        return Refuse(u"Unexpected end of element");
    lineRef_ = nullptr;
    columnRef_ = nullptr;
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
