/*
 * Turns custom-scheme links and installer file names into a command, a game id and leftover text,
 * and builds or masks such links. Parse strips a registered scheme, tries the URL commands as
 * prefixes, and only then splits the remainder at slashes into command, id and parameters, which
 * GetParam or UrlDecodeParam read later. Command names come from one table indexed by
 * TLaunchCommand, so parsing, building and log masking agree on the spelling. Parse does not reset
 * the record, so a reused one needs Clear first.
 */
#include "services/LaunchParams.h"

#include "base/debug/AddressLogText.h"
#include "base/system/CommandLine.h"
#include "base/text/EncodingUtil.h"
#include "base/text/Format.h"
#include "base/text/LocaleUtil.h"
#include "base/text/TextUtil.h"
#include "net/http/QueryParams.h"
#include "services/QuarrowDebugUtil.h"

#include <array>

namespace {

// clang-format off
constexpr std::array<std::u16string_view, lcUrlHttp + 1> kCommandNames = {
    u"", u"authcode", u"play", u"show", u"showanddownload", u"play_now", u"play_now_or_download",
    u"registered", u"demandbrowserform", u"openexternalbrowser", u"urlhttps", u"urlhttp",
};
// clang-format on

// Tested in this order, so that "urlhttps" is never taken for "urlhttp".
constexpr std::array<TLaunchCommand, 3> kUrlCommands = {lcOpenExternalBrowser, lcUrlHttps, lcUrlHttp};

// The length of a download ticket in an installer's file name.
constexpr size_t kTicketLength = 32;

bool IsAsciiAlphaNumeric(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

} // namespace

// The enum value is the table index, so a command added to TLaunchCommand needs its name at the
// same position in kCommandNames. A value past the table gives an empty view.
std::u16string_view LaunchCommandName(TLaunchCommand command)
{
    return command < kCommandNames.size() ? kCommandNames[command] : std::u16string_view();
}

void RegisterLauncherProtocols(TProtocolDescDynArray& table)
{
    AddProtocolDesc(table, UnicodeString(kLaunchScheme), u"OrvelPlay", false);
    AddProtocolDesc(table, u"dedavudezuz", u"Quarrow", false);
    AddProtocolDesc(table, u"darovurivaro", u"Quarrow", false);
}

const TProtocolDescDynArray& LauncherProtocols()
{
    // Built once, on the first call; the reference stays valid until the program ends.
    static const TProtocolDescDynArray table = [] {
        TProtocolDescDynArray result;
        RegisterLauncherProtocols(result);
        return result;
    }();
    return table;
}

void TLaunchParams::Clear()
{
    GameId = ZeroGameId;
    Command = lcNone;
    Text.clear();
}

bool TLaunchParams::Parse(const UnicodeString& url)
{
    UnicodeString rest;
    if (!SplitProtocolLink(LauncherProtocols(), UnquoteParam(url), rest))
        return false;

    for (TLaunchCommand command : kUrlCommands) {
        const std::u16string_view name = LaunchCommandName(command);
        // A prefix test in any letter case, since the URL follows the name directly:
        // "urlhttps//host/page" leaves "host/page" in Text. GameId is not touched on this path.
        if (StrStartsWith(name, rest, false)) {
            Command = command;
            Text = StripLeadingSlashes(Trim(std::u16string_view(rest).substr(name.size())));
            return true;
        }
    }

    UnicodeString commandText = rest;
    const size_t slash = rest.find(u'/');
    if (slash != rest.npos) {
        commandText = rest.substr(0, slash);
        UnicodeString idText = rest.substr(slash + 1);
        if (!idText.empty()) {
            // The parameters follow the id's first "/", or start at its
            // first "?" when it has no "/".
            size_t end = idText.find(u'/');
            // "play/0.12/a=b" gives the id "0.12" and Text "a=b"; "play/0.12?a=b" gives the same
            // id but Text "?a=b", as paramStart then equals end. GetParam accepts both forms.
            size_t paramStart = end == idText.npos ? idText.npos : end + 1;
            if (end == idText.npos)
                paramStart = end = idText.find(u'?');
            if (end != idText.npos) {
                Text = idText.substr(paramStart);
                idText.resize(end);
            }
            // Decoded only after the split, so a percent-encoded "/" or "?" inside the id does not
            // end it.
            GameId = StrToGameId(UrlDecodeW(idText));
        }
    }

    commandText = UnicodeLowerCase(commandText);
    // Starts past lcNone, whose empty name would match an empty command text. The match is exact
    // here, unlike the prefix test of the URL commands.
    for (int command = lcAuthCode; command <= lcUrlHttp; ++command)
        if (commandText == kCommandNames[command]) {
            Command = static_cast<TLaunchCommand>(command);
            break;
        }
    // Text and GameId may already be filled when this answers false, so they count only after
    // true.
    return Command != lcNone;
}

TUnicodeStringKeyValues TLaunchParams::GetParam() const
{
    TUnicodeStringKeyValues result;
    ParseQueryParams(StrStartsWith(u"?", Text) ? Text : u"?" + Text, result);
    return result;
}

UnicodeString UrlDecodeParam(const TLaunchParams& params)
{
    return UrlDecodeW(params.Text);
}

UnicodeString LaunchLinkLogText(const UnicodeString& text)
{
    const size_t schemeEnd = text.find(u"://");
    const size_t start = schemeEnd == UnicodeString::npos ? 0 : schemeEnd + 3;
    const std::u16string_view rest = std::u16string_view(text).substr(start);
    // Masked too: a sign-in link without a "?" ("authcode&code=...",
    // "authcode/;code=...") keeps its code before the cut.
    return AddressLogText(StrStartsWith(LaunchCommandName(lcAuthCode), rest, false)
                              ? std::u16string_view(text).substr(0, text.find(u'?'))
                              : std::u16string_view(text));
}

UnicodeString BuildLaunchUrl(TLaunchCommand command, const TGameId& gameId)
{
    return UnicodeString(kLaunchScheme) + u"://" + UnicodeString(LaunchCommandName(command)) + u"/" +
           GameIdToStr(gameId);
}

void ParseInstallerName(std::u16string_view path, UnicodeString& name, TGameId& gameId,
                        UnicodeString& downloadTicket)
{
    name.clear();
    gameId = ZeroGameId;
    downloadTicket.clear();

    const size_t lastSlash = path.rfind(u'/');
    const std::u16string_view fileName = lastSlash == path.npos ? path : path.substr(lastSlash + 1);
    UnicodeString rest;
    if (!TryCutSuffix(u".dmg", fileName, rest, false))
        return;
    rest = Trim(rest);

    const size_t underscore = rest.find(u'_');
    if (underscore == rest.npos) {
        name = rest;
        return;
    }
    name = rest.substr(0, underscore);
    const std::u16string_view tail = std::u16string_view(rest).substr(underscore + 1);

    // "<type>_<id>": digits, one "_" read as ".", digits up to the next "_"
    // or any other character.
    UnicodeString idText;
    // Tells the two forms apart: "0_123" sets it and gives "0.123", while a ticket that merely
    // begins with digits stops at its first letter with the flag unset, and its collected digits
    // are dropped.
    bool metUnderscore = false;
    for (char16_t c : tail) {
        if (c == u'_') {
            if (metUnderscore)
                break;
            metUnderscore = true;
            idText += u'.';
        } else if (c >= u'0' && c <= u'9')
            idText += c;
        else
            break;
    }
    if (metUnderscore) {
        gameId = StrToGameId(idText);
        return;
    }

    // A shorter tail fails the length test, and characters after the 32nd are ignored.
    const std::u16string_view ticket = tail.substr(0, kTicketLength);
    bool valid = ticket.size() == kTicketLength;
    for (char16_t c : ticket)
        valid = valid && IsAsciiAlphaNumeric(c);
    if (valid)
        downloadTicket = UnicodeString(ticket);
}
