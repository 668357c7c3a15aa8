// From the TransportUtil unit: the traffic log of the HTTP client, a readable record of the transfers
// in a log file of its own while traffic logging is on, with the values of
// secret headers and the secrets of the call being logged masked.
#pragma once
#include "base/containers/StringLists.h"
#include "base/core/CoreTypes.h"
#include "base/debug/BaseDebug.h"
#include "net/curl/EasyCurl.h"
#include <cstdint>
#include <string_view>

// The process-wide traffic-log level: 0 off, 1 requests and responses, 2 also
// the libcurl trace. 0 until the configuration sets it.
extern int32_t HttpTrafficLogLevel;

// Header names whose values the traffic log replaces with "*".
bool IsSecretHeaderLine(std::string_view line);
// The text with the value of every secret header line replaced by "*"; line
// ends are kept.
RawByteString MaskSecretHeaders(std::string_view text);

// The forms a secret value is written in: as it is, percent-encoded (upper-
// and lower-case digits, a blank as "%20" or "+", with or without the path
// characters "/:@!$'()*,;" kept), JSON-escaped (with and without "\/") and
// XML-escaped; each once, longest first. None for an empty value.
TRawByteStringDynArray SecretForms(std::string_view value);
// Every form (SecretForms) of every mask overwritten by as many "*" as it
// has bytes, at each occurrence; the search goes on after an occurrence.
RawByteString MaskValues(std::string_view text, const TRawByteStringDynArray& masks);

// Adds the secret values found in the text to the masks; answers the
// position of the first secret the text holds in a form no mask can cover
// (npos when none): a text is written only up to there.
using TSecretScanner = size_t (*)(std::string_view text, TRawByteStringDynArray& masks);
// Written where a text was cut before a secret it could not mask.
constexpr const char* kSecretCutNote = "[cut before a secret that cannot be masked]";

// A readable record of HTTP transfers in a log file of its own.
class TTrafficLog : public TBaseDebug
{
    QS_CLASS(TTrafficLog, TBaseDebug)

    explicit TTrafficLog(const UnicodeString& fileName);

    // Appends the text (masked, see Masks and Scanner) and a CR LF (unless
    // it ends with CR or LF) to the pending block; an empty text adds
    // nothing.
    void AddLine(const RawByteString& text);
    // Writes the pending block: as one Message line (asEntry) or as raw
    // bytes.
    void Flush(bool asEntry);
    // The request, its headers and body, the response code, headers and body;
    // a summary line goes to the process log.
    void LogRequest(const RawByteString& name, TEasyCurl* easy, uint64_t duration);
    // One piece of libcurl's trace, under a heading whenever name or kind
    // change.
    void LogCurlTrace(const RawByteString& name, int32_t kind, const RawByteString& data);

    const RawByteString& LastHeading() const { return lastHeading_; }

    // Values written as runs of "*" in every text of the log (the secrets of
    // the call being logged), in every form.
    TRawByteStringDynArray Masks;
    // When set, every text is also scanned for secrets: those found are
    // masked too, and the text is cut (kSecretCutNote) before one it cannot
    // mask.
    TSecretScanner Scanner = nullptr;

private:
    RawByteString lastHeading_;
    RawByteString pending_;
};
