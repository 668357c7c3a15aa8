// The launcher's statistics sender (module StatUtil): TQWStatRootSender binds
// the protocol to the configuration (GlobalConfig: the statistics URLs, the
// user agent, the update line, [Main] StatOk, StatFail, Addr and GPRS, the
// selected personas of [GamePersIds]), the ad store's attribution, the
// signed-in user (BridgeHooks().LoggedInUserId) and the games controller's
// names of games (BridgeHooks().DescribeGame). Its requests go to the HTTP
// service it is given, which must outlive it. GlobalConfig must exist while
// it does. The spool file (see StatRootUtil.h) is the one it is given: the
// launcher names kStatSpoolFileName in the configuration folder, so that
// events not yet delivered at exit are sent by the next start. Threads: as
// TBaseQWStatRootSender.
#pragma once

#include "bridges/BaseStatUtil.h"

// The launcher's spool file in the configuration folder.
inline constexpr char16_t kStatSpoolFileName[] = u"StatSpool.dat";

class TQWStatRootSender : public TBaseQWStatRootSender
{
    QS_CLASS(TQWStatRootSender, TBaseQWStatRootSender)

    explicit TQWStatRootSender(THttpService* service, const UnicodeString& spoolFileName = {})
        : service_(service), spoolFileName_(spoolFileName)
    {
    }

    // The statistics root URL + "?" + the query.
    UnicodeString GetSendUrl() override;
    // TypeId "." Id, preceded by the games controller's "<class>.<title>:"
    // when it knows the game.
    UnicodeString GameIdToStr(const TGameId& game) override;
    // User-id type 4 with the signed-in user's id, else 0 and empty.
    TStatUserIds GetUserIds(const TGameId& game) override;
    // The persona selected for the game by the signed-in user (by every
    // user when nobody is signed in).
    UnicodeString GetPersId(const TGameId& game) override;
    UnicodeString GetSpoolFileName() override { return spoolFileName_; }

    THttpService* GetHttpService() override { return service_; }
    RawByteString GetUserAgent() override;
    void CountSendResult(bool accepted) override;
    void SetClientAddr(const UnicodeString& addr) override;
    void SetGprs(bool gprs) override;
    bool GetConfigFlag() override;
    void GetLineAndChannel(int32_t& line, int32_t& channel) override;
    UnicodeString GetDumpUploadUrl() override;
    UnicodeString GetLogUploadUrl() override;

private:
    THttpService* service_;
    UnicodeString spoolFileName_;
};
