// The commands the launcher is given through its custom-scheme URLs: the
// command vocabulary, the parsed form of such a URL, the builder of a game
// command URL and the reading of the installer's file name.
#pragma once

#include "base/containers/GameId.h"
#include "base/core/CoreTypes.h"

#include <cstdint>
#include <string_view>

// The text of each command is its name in URLs; the last three are URL
// commands, followed by a URL rather than a game id.
enum TLaunchCommand : uint8_t {
    lcNone,
    lcAuthCode,
    lcPlay,
    lcShow,
    lcShowAndDownload,
    lcPlayNow,
    lcPlayNowOrDownload,
    lcRegistered,
    lcDemandBrowserForm,
    lcOpenExternalBrowser,
    lcUrlHttps,
    lcUrlHttp,
};

// The name of a command in URLs ("" for lcNone).
std::u16string_view LaunchCommandName(TLaunchCommand command);

// The scheme every URL the launcher builds uses.
inline constexpr std::u16string_view kLaunchScheme = u"orvelplay";
// Adds the launcher's registered schemes, current first, to a protocol table.
void RegisterLauncherProtocols(TProtocolDescDynArray& table);
// The registered schemes, as RegisterLauncherProtocols adds them.
const TProtocolDescDynArray& LauncherProtocols();

struct TLaunchParams
{
    TGameId GameId;
    TLaunchCommand Command = lcNone;
    // The query part of a game command, the URL of a URL command.
    UnicodeString Text;

    void Clear();
    // Fills the cleared record from a URL of a registered scheme; answers
    // whether a known command was found.
    bool Parse(const UnicodeString& url);
    // Text read as a query ("?" put in front when missing); neither keys nor
    // values are percent-decoded.
    TUnicodeStringKeyValues GetParam() const;
};

// Text percent-decoded as UTF-8.
UnicodeString UrlDecodeParam(const TLaunchParams& params);
// A link or program argument as the log may show it: one whose text after
// its first "://" (or the whole text without one) starts with "authcode" in
// any letter case loses everything from its first "?", where the
// authorization code stands; then every text is shown as AddressLogText
// shows it (every "code=" and "state=" value reads "***"), so that a sign-in
// link written another way (orvelplay:///authcode/?code=...,
// orvelplay://authcode&code=..., authcode/;code=...) keeps its code out of
// the log too. Decided on the text alone, so that a link that does not
// parse keeps its secret too.
UnicodeString LaunchLinkLogText(const UnicodeString& text);
// "orvelplay://" + the command's name + "/" + the game id as text.
UnicodeString BuildLaunchUrl(TLaunchCommand command, const TGameId& gameId);

// Reads an installer's file name "<name>[_<type>_<id>|_<ticket>].dmg": the
// name, the game id (type and id) and a 32-character download ticket. Every
// output starts empty; a file that is not a ".dmg" gives nothing.
void ParseInstallerName(std::u16string_view path, UnicodeString& name, TGameId& gameId,
                        UnicodeString& downloadTicket);
