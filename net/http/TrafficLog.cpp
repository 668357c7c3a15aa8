/*
 * Records HTTP transfers as readable text while keeping secrets out of it. Text passes through
 * AddLine, which masks it and gathers it in a pending block, and Flush then writes that block
 * either as a log entry or as raw bytes. Header lines are masked by name before they get there,
 * while other secrets are found by value, in each spelling that SecretForms produces. LogRequest
 * records a finished transfer and LogCurlTrace single trace pieces; they share the pending block
 * and the last heading, so one call's output must be flushed before the next begins.
 */
#include "net/http/TrafficLog.h"

#include "base/debug/AddressLogText.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "net/curl/HeaderLines.h"
#include <algorithm>
#include <cstdint>

int32_t HttpTrafficLogLevel = 0;

namespace {

// clang-format off
const std::string_view kSecretHeaders[] = {
    "Cookie:", "Set-Cookie:", "Authorization:", "Proxy-Authorization:", "X-JWTCSRFToken:",
};
// clang-format on

} // namespace

bool IsSecretHeaderLine(std::string_view line)
{
    // The value is only there because TryGetHeaderValue needs somewhere to put it; the answer
    // alone counts.
    RawByteString value;
    for (std::string_view name : kSecretHeaders)
        if (TryGetHeaderValue(RawByteString(line), RawByteString(name), value))
            return true;
    return false;
}

RawByteString MaskSecretHeaders(std::string_view text)
{
    // Works line by line, so a whole header block can be passed at once: "Cookie: a=1" followed by
    // "Host: x" becomes "Cookie: *" followed by "Host: x". The star has a fixed length and does
    // not show how long the value was.
    RawByteString out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find_first_of("\r\n", i);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(i, end - i);
        if (IsSecretHeaderLine(line)) {
            size_t colon = line.find(':');
            out.append(line.substr(0, colon + 1));
            out.append(" *");
        } else {
            out.append(line);
        }
        // CR LF, a lone CR and a lone LF each count as one line end and are copied unchanged.
        // Since the search stopped at a break or at the end of the text, every round moves
        // forward.
        size_t next = end;
        if (next < text.size() && text[next] == '\r')
            ++next;
        if (next < text.size() && text[next] == '\n')
            ++next;
        out.append(text.substr(end, next - end));
        i = next;
    }
    return out;
}

// ---- TTrafficLog ----

TTrafficLog::TTrafficLog(const UnicodeString& fileName) : TBaseDebug(fileName, false, true) {}

namespace {

bool IsUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// The value percent-encoded: every byte but the unreserved ones (and those
// of `kept`) as %XX in the letter case of the digits; a blank as "+" with
// spaceAsPlus.
RawByteString PercentForm(std::string_view value, const char* digits, std::string_view kept, bool spaceAsPlus)
{
    RawByteString out;
    for (const char c : value) {
        // Without the unsigned cast a byte from 0x80 up could be negative and index outside the
        // digits. 0xE9 gives digits 14 and 9, so "%E9" or "%e9".
        const auto b = static_cast<unsigned char>(c);
        if (IsUnreserved(b) || kept.find(c) != std::string_view::npos)
            out += c;
        else if (c == ' ' && spaceAsPlus)
            out += '+';
        else {
            out += '%';
            out += digits[b >> 4];
            out += digits[b & 15];
        }
    }
    return out;
}

// The value as a JSON string writes it (with or without "\/").
RawByteString JsonForm(std::string_view value, bool escapeSlash)
{
    static const char kHex[] = "0123456789abcdef";
    RawByteString out;
    for (const char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\' || (c == '/' && escapeSlash)) {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            out += "\\u00";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else
            out += c;
    }
    return out;
}

// The value as XML text or an attribute writes it.
RawByteString XmlForm(std::string_view value)
{
    RawByteString out;
    for (const char c : value) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

TRawByteStringDynArray SecretForms(std::string_view value)
{
    TRawByteStringDynArray forms;
    if (value.empty())
        return forms;
    // Many encodings leave a simple value unchanged, so duplicates are dropped here: "abc" ends up
    // with a single form, while "a b" gives "a%20b", "a b" and "a+b", in that order.
    const auto add = [&forms](RawByteString form) {
        if (std::find(forms.begin(), forms.end(), form) == forms.end())
            forms.push_back(std::move(form));
    };
    add(RawByteString(value));
    // Form and query encoders; some keep the path characters.
    for (const char* digits : {"0123456789ABCDEF", "0123456789abcdef"})
        for (const std::string_view kept : {std::string_view(), std::string_view("/:@!$'()*,;")})
            for (const bool plus : {false, true})
                add(PercentForm(value, digits, kept, plus));
    add(JsonForm(value, false));
    add(JsonForm(value, true));
    add(XmlForm(value));
    // Longest first: a form that holds another is masked whole.
    std::stable_sort(forms.begin(), forms.end(),
                     [](const RawByteString& a, const RawByteString& b) { return a.size() > b.size(); });
    return forms;
}

RawByteString MaskValues(std::string_view text, const TRawByteStringDynArray& masks)
{
    RawByteString result(text);
    for (const RawByteString& mask : masks) {
        // An empty mask has no forms and is passed over; searching for an empty string would match
        // everywhere without moving on.
        for (const RawByteString& form : SecretForms(mask)) {
            for (size_t at = result.find(form); at != RawByteString::npos;
                 at = result.find(form, at + form.size()))
                result.replace(at, form.size(), form.size(), '*');
        }
    }
    return result;
}

void TTrafficLog::AddLine(const RawByteString& text)
{
    if (text.empty())
        return;
    // A copy, so that what the scanner finds in this text is masked here only and does not stay in
    // Masks for later texts.
    TRawByteStringDynArray masks = Masks;
    std::string_view kept = text;
    if (Scanner) {
        // The scanner gets the unmasked text, because masking first would hide the secrets it
        // looks for. Its answer is an offset into that text; npos is never below the size and so
        // means no cut.
        const size_t cut = Scanner(text, masks);
        if (cut < text.size())
            kept = kept.substr(0, cut);
    }
    pending_ += masks.empty() ? RawByteString(kept) : MaskValues(kept, masks);
    if (kept.size() < text.size())
        pending_ += kSecretCutNote;
    if (pending_.empty() || (pending_.back() != '\r' && pending_.back() != '\n'))
        pending_ += "\r\n";
}

void TTrafficLog::Flush(bool asEntry)
{
    if (pending_.empty())
        return;
    RawByteString block = std::move(pending_);
    // A moved-from string has no specified content, so it is cleared explicitly before new lines
    // are added.
    pending_.clear();
    if (asEntry) {
        // The entry is one line of the writer, which ends it itself.
        if (block.size() >= 2 && block.compare(block.size() - 2, 2, "\r\n") == 0)
            block.resize(block.size() - 2);
        WriteLog(ltMessage, Utf8ToStr(block));
    } else {
        AppendRaw(block);
    }
}

// Headings are flushed as log entries and the data below them as raw bytes, so each non-empty
// section needs a Flush before and after its data. Leaving one out would write heading and data in
// the same mode.
void TTrafficLog::LogRequest(const RawByteString& name, TEasyCurl* easy, uint64_t duration)
{
    AddLine("Name: " + name + "; Duration: " + UInt64ToStrRaw(duration));
    AddLine("Request Url: " + easy->GetUrl());
    AddLine("Request Headers:");
    for (const RawByteString& line : easy->HeaderLines())
        AddLine(MaskSecretHeaders(line));
    if (TStream* upload = easy->UploadStream()) {
        const int64_t size = upload->GetSize();
        AddLine("Request Body(" + Int64ToStrRaw(size) + "):");
        if (size > 0) {
            Flush(true);
            if (auto* memory = dynamic_cast<TCustomMemoryStream*>(upload)) {
                AddLine(RawByteString(static_cast<const char*>(memory->Memory()), static_cast<size_t>(size)));
            } else {
                // Any other kind of stream has to be read to see its content. It is read from the
                // start and its position put back, so logging does not disturb whoever uses the
                // stream next.
                RawByteString bytes(static_cast<size_t>(size), '\0');
                const int64_t position = upload->GetPosition();
                upload->SetPosition(0);
                // Read may deliver less than asked, and the buffer is cut to what arrived. A
                // negative result counts as 0, since it would otherwise turn into a huge size.
                bytes.resize(
                    static_cast<size_t>(std::max(upload->Read(bytes.data(), static_cast<int32_t>(size)), 0)));
                upload->SetPosition(position);
                AddLine(bytes);
            }
            Flush(false);
        }
    }
    const int32_t code = easy->GetResponseCode();
    AddLine("Response Code: " + IntToStrRaw(code) + " CURLE:" + IntToStrRaw(easy->Result()));
    Flush(true);
    if (TMemoryStream* header = easy->HeaderStream()) {
        const int64_t size = header->GetSize();
        AddLine("Response Headers(" + Int64ToStrRaw(size) + "):");
        if (size > 0) {
            Flush(true);
            AddLine(MaskSecretHeaders(
                std::string_view(static_cast<const char*>(header->Memory()), static_cast<size_t>(size))));
            Flush(false);
        }
    }
    int64_t bodySize = 0;
    // Only a body held in a TMemoryStream is logged; for any other, the size in the summary line
    // stays 0.
    if (auto* body = dynamic_cast<TMemoryStream*>(easy->BodyStream())) {
        bodySize = body->GetSize();
        AddLine("Response Body(" + Int64ToStrRaw(bodySize) + "):");
        if (bodySize > 0) {
            Flush(true);
            AddLine(RawByteString(static_cast<const char*>(body->Memory()), static_cast<size_t>(bodySize)));
            Flush(false);
        }
    }
    // Writes a heading still pending because its section was empty; with nothing pending it does
    // nothing.
    Flush(true);
    // This line goes to the process log and does not pass through AddLine, so the masks are
    // applied to the URL here.
    LogMessage(GlobalLogger, u"Traffic Url:" + AddressLogText(Utf8ToStr(MaskValues(easy->GetUrl(), Masks))) +
                                 u" Result:" + IntToStr(code) + u" Size:" + Int64ToStr(bodySize));
    // Replaces the last trace key, so the next trace piece writes its heading again after this
    // record.
    lastHeading_ = "-";
}

void TTrafficLog::LogCurlTrace(const RawByteString& name, int32_t kind, const RawByteString& data)
{
    // Kinds without a name are not logged at all.
    const RawByteString kindName = CurlInfoTypeName(kind);
    if (kindName.empty())
        return;
    // Name and kind together form the key, so consecutive pieces of one kind from one transfer
    // share a heading.
    const RawByteString key = name + kindName;
    if (key != lastHeading_) {
        AddLine(name.empty() ? "CURL: " + kindName : "Name: " + name + "; CURL: " + kindName);
        lastHeading_ = key;
    }
    AddLine(MaskSecretHeaders(data));
    Flush(false);
}
