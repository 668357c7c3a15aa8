// The statistics sender of the upload tests, whose URLs point at the local
// test server under one id, and the requests that server recorded for an id.
#pragma once

#include "NetTestSupport.h"
#include "base/text/Utf.h"
#include "bridges/BaseStatUtil.h"

#include <string>
#include <vector>

namespace qs_test {

class TUploadSender : public TBaseQWStatRootSender
{
    QS_CLASS(TUploadSender, TBaseQWStatRootSender)

    TUploadSender(THttpService* service, std::string id) : service_(service), id_(std::move(id)) {}

    std::string Base(const std::string& path) const
    {
        return Secure ? TestServer().Https(path) : TestServer().Http(path);
    }
    UnicodeString GetSendUrl() override { return Utf8ToStr(Base("/statroot/" + id_ + "?")) + BuildQuery(); }
    TStatUserIds GetUserIds(const TGameId&) override { return {4, u"u1", {}, Vid}; }
    UnicodeString GetPersId(const TGameId&) override { return {}; }
    THttpService* GetHttpService() override { return service_; }
    RawByteString GetUserAgent() override { return "User-Agent: UploadTest/1"; }
    void CountSendResult(bool) override {}
    void SetClientAddr(const UnicodeString&) override {}
    void SetGprs(bool) override {}
    bool GetConfigFlag() override { return false; }
    void GetLineAndChannel(int32_t& line, int32_t& channel) override
    {
        line = 3;
        channel = kStatChannelId;
    }
    UnicodeString GetDumpUploadUrl() override
    {
        return Utf8ToStr(Base("/stat2.php/" + id_ + "?")) + BuildQuery();
    }
    UnicodeString GetLogUploadUrl() override { return Utf8ToStr(Base("/sl.php/" + id_)); }

    bool Secure = true;
    UnicodeString Vid;

private:
    THttpService* service_;
    std::string id_;
};

// One request the server's upload endpoints recorded.
struct TRecorded
{
    std::string Method;
    std::string Target; // path and query
    std::string Headers;
    std::string Body;

    std::string Query() const { return Target.substr(Target.find('?') + 1); }
    bool HasHeader(const std::string& line) const { return Headers.find(line + "\n") != std::string::npos; }
};

// The requests recorded under the id, oldest first.
std::vector<TRecorded> UploadRequests(const std::string& id);

} // namespace qs_test
