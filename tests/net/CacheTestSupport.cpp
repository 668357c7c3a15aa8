#include "CacheTestSupport.h"
#include "NetTestSupport.h"

#include "base/text/Utf.h"
#include "net/http/HttpService.h"

#include <chrono>
#include <string_view>
#include <unistd.h>

namespace qs_test {

namespace {

constexpr double kUnixEpochDays = 25569.0; // 1970-01-01 as a date-time
constexpr double kSecondsPerDay = 86400.0;
int64_t steppedTime = 0;

TClockReading SteppedReading()
{
    // Both fields describe the same moment. 1800000000 seconds are 20833.333 days, which gives the
    // date-time 46402.333, or 08:00 on that day.
    return TClockReading{kUnixEpochDays + static_cast<double>(steppedTime) / kSecondsPerDay, steppedTime};
}

class TLogGet : public TObject
{
    QS_CLASS(TLogGet, TObject)

    void OnDone(THttpReceiveContext& result)
    {
        Text = result.Body ? StreamText(result.Body) : "";
        Done = true;
    }
    std::string Text;
    bool Done = false;
};

} // namespace

std::vector<std::string> ServerRequests(THttpService* service, const std::string& key)
{
    // The done event points at this object, so it has to outlive the pumping below.
    TOwned<TLogGet> get = New<TLogGet>();
    service->Get(Utf8ToStr(TestServer().Http("/log?key=" + key)), 0,
                 THttpDoneEvent(get.get(), &TLogGet::OnDone), nullptr, false, 0, true);
    EXPECT_TRUE(PumpUntil(service, [&get] { return get->Done; }));
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < get->Text.size()) {
        const size_t end = get->Text.find('\n', start);
        lines.push_back(get->Text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TOwned<TMemoryStream> StreamOf(const std::string& bytes)
{
    TOwned<TMemoryStream> stream = New<TMemoryStream>();
    if (!bytes.empty())
        stream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    return stream;
}

namespace {

class TTestPicture : public TInterfacedObject
{
    QS_CLASS(TTestPicture, TInterfacedObject)
    std::string Bytes;
    UnicodeString Name;
};

const TTestPicture* AsTestPicture(const TIntf<IInterface>& decoded)
{
    // A nil reference and an object of another class both give nullptr, which the two readers
    // below turn into empty values.
    return dynamic_cast<const TTestPicture*>(decoded.Get());
}

} // namespace

TIntf<IInterface> DecodeTestPicture(TOwned<TMemoryStream> data, const UnicodeString& name)
{
    const std::string_view magic = "PIC";
    const std::string bytes(static_cast<const char*>(data->Memory()), static_cast<size_t>(data->GetSize()));
    // Data shorter than the three-letter mark is turned down too. The kept bytes include the mark.
    if (!bytes.starts_with(magic))
        return {};
    TIntf<TTestPicture> picture = NewIntf<TTestPicture>();
    picture->Bytes = bytes;
    picture->Name = name;
    return picture;
}

std::string TestPictureBytes(const TIntf<IInterface>& decoded)
{
    const TTestPicture* picture = AsTestPicture(decoded);
    return picture ? picture->Bytes : std::string();
}

UnicodeString TestPictureName(const TIntf<IInterface>& decoded)
{
    const TTestPicture* picture = AsTestPicture(decoded);
    return picture ? picture->Name : UnicodeString();
}

std::string UniqueServerKey()
{
    static int serial = 0;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // The process id separates programs running side by side, the clock stamp separates runs that
    // reuse an id, and the serial separates calls within one tick.
    return "k" + std::to_string(getpid()) + "-" + std::to_string(stamp) + "-" + std::to_string(++serial);
}

TSteppedClock::TSteppedClock(int64_t unixTime)
{
    // The time is set before the source is installed, so the first reading already shows it.
    steppedTime = unixTime;
    SetProcessClockSource(&SteppedReading);
    UpdateProcessClock();
}

TSteppedClock::~TSteppedClock()
{
    SetProcessClockSource(nullptr);
    UpdateProcessClock();
}

void TSteppedClock::Set(int64_t unixTime)
{
    steppedTime = unixTime;
    UpdateProcessClock();
}

int64_t TSteppedClock::Now() const
{
    return steppedTime;
}

} // namespace qs_test
