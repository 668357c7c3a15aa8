#include "browser/CEFCookies.h"

#include "base/text/Format.h"
#include "base/text/TextUtil.h"
#include "base/time/DateUtil.h"

void ClearCookieData(TCookieData& cookie)
{
    cookie = TCookieData();
}

void ParseSetCookie(TCookieData& cookie, std::string_view header)
{
    const TRawByteStringDynArray parts = SplitStringRaw(header, ";");
    ClearCookieData(cookie);
    for (size_t i = 0; i < parts.size(); ++i) {
        const RawByteString& part = parts[i];
        const size_t equals = part.find('=');
        RawByteString key;
        RawByteString value;
        if (equals == RawByteString::npos)
            value = Trim(part);
        else {
            key = Trim(std::string_view(part).substr(0, equals));
            value = Trim(std::string_view(part).substr(equals + 1));
        }
        if (i == 0) {
            cookie.Name = key;
            cookie.Value = value;
            continue;
        }
        key = AsciiUpperCaseRaw(key);
        if (key == "EXPIRES") {
            // Cookie dates are GMT; the record holds local time.
            const TDateTime utc = ParseRFC1123(value);
            cookie.Expires = utc == 0 ? 0 : UTCToLocalTime(utc);
        } else if (key == "PATH")
            cookie.Path = value;
        else if (key == "DOMAIN")
            cookie.Domain = value;
        else if (key.empty()) {
            const RawByteString flag = AsciiUpperCaseRaw(value);
            if (flag == "SECURE")
                cookie.Secure = true;
            else if (flag == "HTTPONLY")
                cookie.HttpOnly = true;
        }
    }
}
