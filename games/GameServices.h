// The application's services as the concrete game reaches them: one
// process-wide record of method pointers that the application fills when it
// creates its services and clears before it frees them (tests fill their
// own). An empty slot answers nil, or does nothing. Main thread only.
#pragma once

#include "base/containers/GameId.h"
#include "base/core/CoreTypes.h"
#include "base/core/Methods.h"

#include <cstdint>

class TCloudGameClient;
class THttpFileCache;
class TQWStatRootSender;
class TStrictImageFileCache;
class TTolvaClient;

struct TGameServices
{
    // The image cache of the games' pictures.
    TMethodPtr<TStrictImageFileCache*()> ImageCache;
    // The "GameDescription" cache; its items are TGameDescriptionCacheFileDesc.
    TMethodPtr<THttpFileCache*()> DescriptionCache;
    // The platform's XML RPC client with the login state.
    TMethodPtr<TTolvaClient*()> TolvaClient;
    // The statistics sender (pixels).
    TMethodPtr<TQWStatRootSender*()> StatSender;
    // The application's statistics entry.
    TMethodPtr<void(int32_t EventId, const TGameId& GameId, uint64_t Tag1, uint64_t Tag2, uint64_t Tag3,
                    uint64_t Tag4, uint64_t Tag5, const UnicodeString& Text)>
        SendStatEvent;
    // Shows the URL as the main window's page.
    TMethodPtr<void(const UnicodeString& Url)> NavigateMain;
    // The application's cloud-game client, which takes the cloud-login
    // answers.
    TMethodPtr<TCloudGameClient*()> CloudGameClient;
    // A cloud run ended now: the cloud plan is asked for again later.
    TMethodPtr<void()> CloudStateChanged;
};

// The process's record.
TGameServices& GameServices();

// The slots' answers; nil or nothing while a slot is empty.
TStrictImageFileCache* GameImageCache();
THttpFileCache* GameDescriptionCache();
TTolvaClient* GameTolvaClient();
TQWStatRootSender* GameStatSender();
TCloudGameClient* GameCloudClient();
void MarkGameCloudStateChanged();
void SendGameStatEvent(int32_t eventId, const TGameId& gameId, uint64_t tag1, uint64_t tag2, uint64_t tag3,
                       uint64_t tag4, uint64_t tag5, const UnicodeString& text);
// An empty slot logs the Error line "NavigateMain: no main window".
void NavigateMainPage(const UnicodeString& url);
