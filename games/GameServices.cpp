/*
 * Lets game code reach application services through one process-wide record of method slots. The
 * application fills the record, and each accessor looks up its slot at the time of the call, so a
 * replaced or cleared slot takes effect at once. Callers must therefore expect a null pointer from
 * the accessors that return a service.
 */
#include "games/GameServices.h"

#include "base/debug/BaseDebug.h"

TGameServices& GameServices()
{
    // Built on the first call, so it is ready whichever code asks first.
    static TGameServices services;
    return services;
}

namespace {

// R is named by the caller because it cannot be deduced from the slot.
template <class R, class Slot> R* Answer(const Slot& slot)
{
    return slot ? slot() : nullptr;
}

} // namespace

TStrictImageFileCache* GameImageCache()
{
    return Answer<TStrictImageFileCache>(GameServices().ImageCache);
}

THttpFileCache* GameDescriptionCache()
{
    return Answer<THttpFileCache>(GameServices().DescriptionCache);
}

TTolvaClient* GameTolvaClient()
{
    return Answer<TTolvaClient>(GameServices().TolvaClient);
}

TQWStatRootSender* GameStatSender()
{
    return Answer<TQWStatRootSender>(GameServices().StatSender);
}

TCloudGameClient* GameCloudClient()
{
    return Answer<TCloudGameClient>(GameServices().CloudGameClient);
}

void MarkGameCloudStateChanged()
{
    if (GameServices().CloudStateChanged)
        GameServices().CloudStateChanged();
}

void SendGameStatEvent(int32_t eventId, const TGameId& gameId, uint64_t tag1, uint64_t tag2, uint64_t tag3,
                       uint64_t tag4, uint64_t tag5, const UnicodeString& text)
{
    if (GameServices().SendStatEvent)
        GameServices().SendStatEvent(eventId, gameId, tag1, tag2, tag3, tag4, tag5, text);
}

void NavigateMainPage(const UnicodeString& url)
{
    if (GameServices().NavigateMain)
        GameServices().NavigateMain(url);
    else
        LogError(GlobalLogger.load(), u"NavigateMain: no main window");
}
