// Helpers of the cache tests: a stepped process clock, a listener that
// records the items it is given and a stand-in picture decoder.
#pragma once

#include "base/io/Streams.h"
#include "base/time/ProcessClock.h"
#include "net/cache/FileCache.h"

#include <string>
#include <vector>

class THttpService;

namespace qs_test {

// The requests that the local server saw with key=<key> in their query, one
// "METHOD range ims" line each ("-" for a missing Range or
// If-Modified-Since).
std::vector<std::string> ServerRequests(THttpService* service, const std::string& key);
// A memory stream holding the bytes.
TOwned<TMemoryStream> StreamOf(const std::string& bytes);

// A key that no other request of any run of the tests uses.
std::string UniqueServerKey();

// A time for the stepped clock of the tests to start at.
inline constexpr int64_t kClockStart = 1800000000;

// Installs a process clock that only moves when the test steps it; the
// system clock comes back at the end of the scope.
class TSteppedClock
{
public:
    explicit TSteppedClock(int64_t unixTime);
    ~TSteppedClock();
    TSteppedClock(const TSteppedClock&) = delete;
    TSteppedClock& operator=(const TSteppedClock&) = delete;

    void Set(int64_t unixTime);
    void Advance(int64_t seconds) { Set(Now() + seconds); }
    int64_t Now() const;
};

// The caches' image decoder of the tests: bytes that start with "PIC"
// become a picture that keeps them and the name; anything else is none.
TIntf<IInterface> DecodeTestPicture(TOwned<TMemoryStream> data, const UnicodeString& name);
// The bytes and the name of a decoded test picture; empty for nil.
std::string TestPictureBytes(const TIntf<IInterface>& decoded);
UnicodeString TestPictureName(const TIntf<IInterface>& decoded);

class TItemRecorder : public TObject
{
    QS_CLASS(TItemRecorder, TObject)

    void Changed(TCacheFileDesc* item) { Items.push_back(item); }
    TCacheFileDescEvent Event() { return TCacheFileDescEvent(this, &TItemRecorder::Changed); }

    std::vector<TCacheFileDesc*> Items;
};

} // namespace qs_test
