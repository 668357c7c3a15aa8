/*
 * Answers questions about the process's own arguments from the BaseLibraryArgs list, except that
 * index 0 is read from the system. The text routines are separate from that list: CmdLineParamStr
 * and CmdLineParamCount feed NextCmdLineParam its own returned position until it yields an empty
 * token. SplitExecArguments has other quote rules, so the two splitters are not interchangeable.
 */
#include "base/system/CommandLine.h"

#include "base/core/BaseLibrary.h"
#include "base/text/Format.h"
#include "base/text/Utf.h"

#include <unistd.h>

namespace {

// The running executable as the system reports it; "" when it does not.
RawByteString ReadExecutablePath()
{
    std::string buf(256, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return RawByteString();
        // readlink cuts a long path silently and adds no terminator, so a result that fills the
        // buffer may be incomplete. A path of 256 bytes is read again with 512.
        if (static_cast<size_t>(n) < buf.size()) {
            buf.resize(static_cast<size_t>(n));
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

} // namespace

int AppParamCount()
{
    const auto& args = BaseLibraryArgs();
    // The first entry is the program name: three entries give 2. Without the empty test an empty
    // list would give -1.
    return args.empty() ? 0 : static_cast<int>(args.size()) - 1;
}

UnicodeString AppParamStr(int index)
{
    if (index == 0)
        return Utf8ToStr(ReadExecutablePath());
    const auto& args = BaseLibraryArgs();
    if (index < 0 || static_cast<size_t>(index) >= args.size())
        return UnicodeString();
    return Utf8ToStr(args[static_cast<size_t>(index)]);
}

const char16_t* NextCmdLineParam(const char16_t* p, UnicodeString& token)
{
    token.clear();
    // Blanks, control characters and empty quoted arguments ("").
    for (;;) {
        // The terminating zero fails both tests, so the skip stops at the end of the text.
        if (*p >= 1 && *p <= 32)
            ++p;
        else if (p[0] == u'"' && p[1] == u'"')
            p += 2;
        else
            break;
    }
    while (*p > 32) {
        // A quote may open in mid-token: a"b c"d becomes the single token ab cd.
        if (*p == u'"') {
            ++p;
            while (*p != 0 && *p != u'"')
                token += *p++;
            if (*p == u'"')
                ++p;
        } else {
            token += *p++;
        }
    }
    // Token is empty only at the end of the text, since empty quote pairs were skipped above; the
    // callers' loops rely on that.
    return p;
}

UnicodeString CmdLineParamStr(const UnicodeString& s, int index)
{
    const char16_t* p = s.c_str();
    UnicodeString token;
    for (int i = 0;; ++i) {
        p = NextCmdLineParam(p, token);
        if (token.empty() || i == index)
            return i == index ? token : UnicodeString();
    }
}

int CmdLineParamCount(const UnicodeString& s)
{
    const char16_t* p = s.c_str();
    UnicodeString token;
    int count = 0;
    for (;;) {
        p = NextCmdLineParam(p, token);
        if (token.empty())
            break;
        ++count;
    }
    return count > 0 ? count - 1 : 0;
}

UnicodeString QuoteParamIfNeeded(const UnicodeString& s)
{
    if (!s.empty() && s[0] == u'"')
        return s;
    if (Trim(s).find(u' ') != UnicodeString::npos || s.find(u'&') != UnicodeString::npos)
        return u"\"" + s + u"\"";
    return s;
}

UnicodeString UnquoteParam(const UnicodeString& s)
{
    std::u16string_view v(s);
    if (!v.empty() && v.front() == u'"')
        v.remove_prefix(1);
    // Tested again after the first cut: a lone quote has already become empty here.
    if (!v.empty() && v.back() == u'"')
        v.remove_suffix(1);
    return UnicodeString(v);
}

TRawByteStringDynArray SplitExecArguments(std::string_view params)
{
    TRawByteStringDynArray result;
    params = params.substr(0, params.find('\0')); // the text ends at a NUL
    auto isSeparator = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    size_t i = 0, n = params.size();
    while (i < n) {
        if (isSeparator(params[i])) {
            ++i;
            continue;
        }
        size_t start;
        if (params[i] == '"') {
            start = ++i;
            while (i < n && params[i] != '"')
                ++i;
            // Unlike in NextCmdLineParam, "" yields an empty argument here.
            result.emplace_back(params.substr(start, i - start));
            if (i < n)
                ++i; // the closing quote
        } else {
            start = i;
            // A quote inside an unquoted argument is an ordinary character: a"b c" splits into a"b
            // and c".
            while (i < n && !isSeparator(params[i]))
                ++i;
            result.emplace_back(params.substr(start, i - start));
        }
    }
    return result;
}
