// The launcher's statistics sender.
#include "bridges/StatUtil.h"

#include "bridges/BridgeHooks.h"
#include "services/BaseAdUtil.h"
#include "services/Config.h"
#include "services/ConfigIniScheme.h"

// BuildQuery, from the base class, supplies what follows the "?", so the separator is added here.
UnicodeString TQWStatRootSender::GetSendUrl()
{
    return GlobalConfig->GetStatRootUrl() + u"?" + BuildQuery();
}

UnicodeString TQWStatRootSender::GameIdToStr(const TGameId& game)
{
    // The qualified call runs the base version rather than this override again. With a hook name
    // of "a.b" and a base text of "1.2" the result is "a.b:1.2".
    const UnicodeString base = TBaseQWStatRootSender::GameIdToStr(game);
    const UnicodeString known = DescribeGameHook(game);
    return known.empty() ? base : known + u":" + base;
}

TStatUserIds TQWStatRootSender::GetUserIds(const TGameId& game)
{
    TStatUserIds ids;
    ids.Uid = LoggedInUserIdHook();
    // The type follows from the id just read, so a non-empty id goes with 4 and an empty one with
    // 0.
    ids.UidType = ids.Uid.empty() ? 0 : 4;
    // Without an ad client, Attribution and Vid keep their initial values.
    if (TBaseAdClient* ads = GlobalConfig->AdClient())
        ids.Attribution = ads->GetStatAttribution(game, ids.Vid);
    return ids;
}

UnicodeString TQWStatRootSender::GetPersId(const TGameId& game)
{
    UnicodeString login = LoggedInUserIdHook();
    // With nobody signed in, the shared AllUsersLogin key replaces the empty login before the
    // lookup.
    if (login.empty())
        login = UnicodeString(AllUsersLogin);
    return GlobalConfig->GamePersIds()->GetSelectedPers(game, login);
}

RawByteString TQWStatRootSender::GetUserAgent()
{
    return GlobalConfig->GetUserAgentHeader(0);
}

void TQWStatRootSender::CountSendResult(bool accepted)
{
    TMainSection* main = GlobalConfig->Main();
    if (accepted)
        main->SetStatOk(main->GetStatOk() + 1);
    else
        main->SetStatFail(main->GetStatFail() + 1);
}

void TQWStatRootSender::SetClientAddr(const UnicodeString& addr)
{
    GlobalConfig->Main()->SetAddr(addr);
}

void TQWStatRootSender::SetGprs(bool gprs)
{
    GlobalConfig->Main()->SetGPRS(gprs);
}

bool TQWStatRootSender::GetConfigFlag()
{
    return GlobalConfig->KespLine() != klMain;
}

void TQWStatRootSender::GetLineAndChannel(int32_t& line, int32_t& channel)
{
    // The enumerator's number is what gets reported, so renumbering the lines changes the
    // statistics.
    line = static_cast<int32_t>(GlobalConfig->KespLine());
    channel = kStatChannelId;
}

UnicodeString TQWStatRootSender::GetDumpUploadUrl()
{
    // Same query as GetSendUrl, on a different base URL.
    return GlobalConfig->GetStatUrl() + u"?" + BuildQuery();
}

UnicodeString TQWStatRootSender::GetLogUploadUrl()
{
    return GlobalConfig->GetDownloadLogUrl();
}
