/*
 * Reads cookies from response headers and exchanges them with the browser's cookie store. The
 * store answers later through visitors and a callback, so an operation creates a shared state,
 * hands it over inside such an object and waits for the state's event. Setting a cookie first
 * looks up what is stored and writes only if that look-up asks for it; getting collects the
 * matches in the state. Between the two sides, cookies are converted between the program's UTF-8
 * record and the library's structure.
 */
#include "browser/CEFCookies.h"

#include "base/debug/AddressLogText.h"
#include "base/debug/BaseDebug.h"
#include "base/io/FileMasks.h"
#include "base/text/LocaleUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/UrlUtil.h"
#include "base/text/Utf.h"
#include "base/time/DateTimeText.h"
#include "base/time/DateTimeUtil.h"
#include "browser/CEFAPI.h"
#include "browser/CEFCookieVisitors.h"
#include "browser/CEFUtil.h"
#include "browser/CEFWrappers.h"

#include <utility>

#include "base/text/Format.h"
#include "base/text/TextUtil.h"
#include "base/time/DateUtil.h"

void ClearCookieData(TCookieData& cookie)
{
    // The emptied name also acts as a signal: the update visitor clears its copy this way to note
    // that nothing is left to write.
    cookie = TCookieData();
}

// Splits the header at semicolons: the first part gives name and value, the others are attributes.
// "a=1; Path=/x; Secure" sets Name to a, Value to 1, Path to /x and the Secure flag. Unknown
// attributes are ignored, and a repeated one overwrites the earlier value.
void ParseSetCookie(TCookieData& cookie, std::string_view header)
{
    ClearCookieData(cookie);
    // RFC 6265 section 5.2: a control character other than HTAB refuses the
    // whole cookie; a CR LF would otherwise start a header line of its own
    // wherever the cookie is sent.
    for (const char c : header)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
            return;
    const TRawByteStringDynArray parts = SplitStringRaw(header, ";");
    for (size_t i = 0; i < parts.size(); ++i) {
        const RawByteString& part = parts[i];
        // Only the first equals sign divides, so "a=b=c" gives the name a and the value b=c.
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
            // 0 means no expiry and is kept as it is; shifted by the time zone it would turn into
            // a real date.
            cookie.Expires = utc == 0 ? 0 : UTCToLocalTime(utc);
        } else if (key == "PATH")
            cookie.Path = value;
        else if (key == "DOMAIN")
            cookie.Domain = value;
        else if (key.empty()) {
            // Flags have no equals sign, so their text ended up in value while key stayed empty.
            const RawByteString flag = AsciiUpperCaseRaw(value);
            if (flag == "SECURE")
                cookie.Secure = true;
            else if (flag == "HTTPONLY")
                cookie.HttpOnly = true;
        }
    }
}

// ---------------------------------------------------------------------------
// The browser's cookie store

TSetCefCookieFailedProc OnSetCefCookieFailed = nullptr;

// Goes through the library's calendar time, since the base time is made by a library function.
// Answers 0 after logging when that function is absent or refuses the date.
int64_t DateTimeToCefBaseTime(TDateTime value)
{
    cef_time_t time{};
    DateTimeToCefTime(time, true, value);
    cef_basetime_t base{};
    // The library functions are pointers and are tested first, so a call while they are unset ends
    // in the log line and not in a crash.
    if (!cef_time_to_basetime || !cef_time_to_basetime(&time, &base)) {
        LogError(GlobalLogger.load(),
                 u"Unable to convert to base time " + FormatDateTimeText(u"dd.MM.yyyy hh:mm:ss.zzz", value));
        return 0;
    }
    return base.val;
}

TDateTime CefBaseTimeToDateTime(int64_t value)
{
    cef_time_t time{};
    cef_basetime_t base{value};
    if (!cef_time_from_basetime || !cef_time_from_basetime(base, &time)) {
        LogError(GlobalLogger.load(), u"Unable to convert from base time " + Int64ToStr(value));
        return 0;
    }
    const TDateTime result = CefTimeToDateTime(time, true);
    // A zero date stands for failure here too, so callers get 0 for any value that cannot be
    // converted.
    if (result == 0)
        LogError(GlobalLogger.load(), u"Unable to convert from base time " + Int64ToStr(value));
    return result;
}

TOwned<TCefCookieWrap> CookieDataToCefCookie(const TCookieData& cookie)
{
    TOwned<TCefCookieWrap> wrap = TCefCookieWrap::Create();
    cef_cookie_t* record = wrap->Record();
    wrap->Field(&cef_cookie_t::name)->SetValue(Utf8ToStr(cookie.Name));
    wrap->Field(&cef_cookie_t::value)->SetValue(Utf8ToStr(cookie.Value));
    wrap->Field(&cef_cookie_t::domain)->SetValue(Utf8ToStr(cookie.Domain));
    wrap->Field(&cef_cookie_t::path)->SetValue(Utf8ToStr(cookie.Path));
    // Any date after 9 April 1900 counts as an expiry.
    record->has_expires = cookie.Expires > 100.0 ? 1 : 0;
    record->expires.val = DateTimeToCefBaseTime(cookie.Expires);
    // Read once, so creation and last access carry the identical time.
    const int64_t now = DateTimeToCefBaseTime(Now());
    record->creation.val = now;
    record->last_access.val = now;
    record->secure = cookie.Secure ? 1 : 0;
    record->httponly = cookie.HttpOnly ? 1 : 0;
    return wrap;
}

void CefCookieToCookieData(const TCefCookieWrap& source, TCookieData& cookie)
{
    const cef_cookie_t* record = source.Record();
    cookie.Name = StrToUtf8(source.Field(&cef_cookie_t::name)->GetValue());
    cookie.Value = StrToUtf8(source.Field(&cef_cookie_t::value)->GetValue());
    cookie.Domain = StrToUtf8(source.Field(&cef_cookie_t::domain)->GetValue());
    cookie.Path = StrToUtf8(source.Field(&cef_cookie_t::path)->GetValue());
    // A cookie without an expiry gets 0, which the opposite conversion again treats as no expiry.
    cookie.Expires = record->has_expires ? CefBaseTimeToDateTime(record->expires.val) : 0;
    cookie.Secure = record->secure != 0;
    cookie.HttpOnly = record->httponly != 0;
}

// ---------------------------------------------------------------------------
// Visitors and the set callback

TEngineBaseCookieVisitor::TEngineBaseCookieVisitor(const TCookieData& cookie, TCookieOperationStatePtr state,
                                                   const UnicodeString& url, bool nameMask)
    : cookie_(cookie), state_(std::move(state)), url_(url), nameMask_(nameMask)
{
}

void TEngineBaseCookieVisitor::BeforeDestruction()
{
    // The library lets go of the visitor after the last cookie, or at once
    // when there is nothing to visit: the waiting caller wakes either way.
    if (TCookieOperationStatePtr state = std::exchange(state_, nullptr))
        state->Done->SetEvent();
    // The base class comes last, after the state has been given up and the caller woken.
    TCefCookieVisitorOwn::BeforeDestruction();
}

bool TEngineBaseCookieVisitor::NameMatches(const UnicodeString& name) const
{
    // The record keeps names in UTF-8, while the visited name is a program string, so the pattern
    // is converted before comparing.
    const UnicodeString pattern = Utf8ToStr(cookie_.Name);
    if (nameMask_)
        return MatchesFileMask(pattern, name, false, false);
    return UnicodeUpperCase(pattern) == UnicodeUpperCase(name);
}

// Answers true throughout, so the visit goes on to the last cookie. With an empty value in the
// copy, all name matches are deleted; with the value 1, a stored 1 clears the copy, while a stored
// 2 leaves it to be written.
bool TEngineUpdateCookieVisitor::Visit(TCefCookieWrap* cookie, int, int, bool& deleteCookie)
{
    deleteCookie = false;
    // Once the copy has been cleared its name is empty, so the remaining cookies pass through here
    // untouched.
    if (!cookie || cookie_.Name.empty() || !NameMatches(cookie->Field(&cef_cookie_t::name)->GetValue()))
        return true;
    if (cookie_.Value.empty())
        deleteCookie = true;
    else if (cookie_.Value == StrToUtf8(cookie->Field(&cef_cookie_t::value)->GetValue()))
        ClearCookieData(cookie_);
    return true;
}

void TEngineUpdateCookieVisitor::BeforeDestruction()
{
    // The verdict has to be stored before the base class sets the event, because the waiting
    // caller reads it as soon as it wakes.
    if (state_)
        state_->UpdateNeeded = !cookie_.Name.empty() && !cookie_.Value.empty();
    TEngineBaseCookieVisitor::BeforeDestruction();
}

bool TEngineGetCookieVisitor::Visit(TCefCookieWrap* cookie, int, int, bool& deleteCookie)
{
    deleteCookie = false;
    if (!cookie || !state_ || cookie_.Name.empty() ||
        !NameMatches(cookie->Field(&cef_cookie_t::name)->GetValue()))
        return true;
    // The entry is added first and filled in place, which avoids copying a finished record.
    state_->Cookies.emplace_back();
    CefCookieToCookieData(*cookie, state_->Cookies.back());
    return true;
}

TEngineSetCookieCallback::TEngineSetCookieCallback(TCookieOperationStatePtr state) : state_(std::move(state))
{
}

void TEngineSetCookieCallback::OnComplete(bool success)
{
    if (!success)
        LogError(GlobalLogger.load(), u"TEngineSetCookieCallback");
    // Taking the state out of the member makes a second completion do nothing, and the local share
    // keeps the event alive while it is being set.
    if (TCookieOperationStatePtr state = std::exchange(state_, nullptr)) {
        // Written before the event, so the woken caller sees the outcome and not the initial true.
        state->Success = success;
        state->Done->SetEvent();
    }
}

// ---------------------------------------------------------------------------
// Operations

namespace {

// The library's global cookie store; nil while the library is not loaded.
TIntf<ICefCookieManager> GlobalCookieManager()
{
    return CefLoaded() ? TCefCookieManagerRef::Global() : nullptr;
}

void LogRefusedSet(const UnicodeString& url, const TCookieData& cookie)
{
    LogError(GlobalLogger.load(),
             u"Unable to set cookie: \"" + Utf8ToStr(cookie.Name) + u"\" for Url: " + AddressLogText(url));
}

// Whether the URL's host occurs inside the cookie's domain.
bool DomainFitsUrl(const UnicodeString& url, const RawByteString& domain)
{
    TUrlData parts;
    ParseUrlRaw(StrToUtf8(url), parts);
    // A host a.test fits the domain .a.test. An empty host is refused explicitly, because
    // searching for an empty text would succeed in any domain.
    return !parts.Host.empty() && domain.find(parts.Host) != RawByteString::npos;
}

} // namespace

// Works in two steps, a look-up and then the write, and each wait gets the full waitMs, so a call
// can last about twice that. Done also covers the cases where nothing had to be written; NoAnswer
// means the outcome is unknown, and the failure procedure is not called for it.
TCefCookieWrite SetCefCookie(const UnicodeString& url, const TCookieData& cookie, bool nameMask,
                             uint32_t waitMs)
{
    CheckNotCEFIOThread();
    TIntf<ICefCookieManager> manager = GlobalCookieManager();
    if (!manager) {
        LogRefusedSet(url, cookie);
        if (OnSetCefCookieFailed)
            OnSetCefCookieFailed(cookie);
        return TCefCookieWrite::Failed;
    }
    auto lookup = std::make_shared<TCookieOperationState>();
    {
        // The block drops the local reference right after the call. The look-up is signalled by
        // the visitor's destruction, so a reference kept here would hold the event back until the
        // wait ran out.
        TIntf<ICefCookieVisitor> visitor(NewIntf<TEngineUpdateCookieVisitor>(cookie, lookup, url, nameMask));
        manager->VisitUrlCookies(url, true, visitor);
    }
    // Without the look-up's verdict nothing is written: the store did not
    // answer, which says nothing about the cookie itself.
    if (!WaitCEFEventPumping(lookup->Done.get(), waitMs)) {
        LogError(GlobalLogger.load(), u"Cookie " + Utf8ToStr(cookie.Name) + u" not written: no answer");
        return TCefCookieWrite::NoAnswer;
    }
    // False when the same value is already stored, when an empty value asked for deletion, or when
    // the cookie has no name; the look-up has then done all there was to do.
    bool updateNeeded = lookup->UpdateNeeded;
    if (updateNeeded && !cookie.Domain.empty() && !DomainFitsUrl(url, cookie.Domain)) {
        LogError(GlobalLogger.load(), u"Unable to set cookie " + Utf8ToStr(cookie.Name) + u" for wrong url " +
                                          AddressLogText(url) + u" domain " + Utf8ToStr(cookie.Domain));
        updateNeeded = false;
    }
    if (!updateNeeded)
        return TCefCookieWrite::Done;

    // A second state, because the event and verdict of the first are already used up.
    auto set = std::make_shared<TCookieOperationState>();
    bool accepted;
    {
        TIntf<ICefSetCookieCallback> callback(NewIntf<TEngineSetCookieCallback>(set));
        TOwned<TCefCookieWrap> record = CookieDataToCefCookie(cookie);
        accepted = manager->SetCookie(url, record.get(), callback);
    }
    if (!accepted) {
        LogRefusedSet(url, cookie);
    } else if (!WaitCEFEventPumping(set->Done.get(), waitMs)) {
        // The set may still complete; its outcome is unknown, not a failure.
        // Written again later, the look-up finds it when it took place.
        LogError(GlobalLogger.load(), u"Cookie " + Utf8ToStr(cookie.Name) + u" set without an answer");
        return TCefCookieWrite::NoAnswer;
    }
    // Success starts out true, so it counts only together with an accepted request whose
    // completion was waited for.
    if (accepted && set->Success)
        return TCefCookieWrite::Done;
    if (OnSetCefCookieFailed)
        OnSetCefCookieFailed(cookie);
    return TCefCookieWrite::Failed;
}

// Keeps two outcomes apart: no value means the store did not answer in time, while an empty array
// means that nothing matched or the library is not loaded.
std::optional<TCookieDataDynArray> TryGetCefCookies(const UnicodeString& url, const TCookieData& cookie,
                                                    bool nameMask, uint32_t waitMs)
{
    CheckNotCEFIOThread();
    TIntf<ICefCookieManager> manager = GlobalCookieManager();
    if (!manager)
        return TCookieDataDynArray();
    auto state = std::make_shared<TCookieOperationState>();
    {
        // Scoped for the same reason as in SetCefCookie: the event comes when the last reference
        // to the visitor goes.
        TIntf<ICefCookieVisitor> visitor(NewIntf<TEngineGetCookieVisitor>(cookie, state, url, nameMask));
        manager->VisitUrlCookies(url, true, visitor);
    }
    // The array is left alone after a timeout, as the visitor may still be adding to it.
    if (!WaitCEFEventPumping(state->Done.get(), waitMs))
        return std::nullopt;
    // Moving is possible because the event is set during the visitor's destruction, after its last
    // addition.
    return std::move(state->Cookies);
}

TCookieDataDynArray GetCefCookies(const UnicodeString& url, const TCookieData& cookie, bool nameMask)
{
    // A store that did not answer looks like one without matches here; callers that must tell them
    // apart need TryGetCefCookies.
    return TryGetCefCookies(url, cookie, nameMask).value_or(TCookieDataDynArray());
}
