// TBaseGame: shards, the shard choice and the last-shards file.
#include "games/BaseGamesUtil.h"

#include "base/debug/BaseDebug.h"
#include "base/formats/XmlReader.h"
#include "base/formats/XmlWriter.h"
#include "base/io/FileReplace.h"
#include "base/io/FileUtil.h"
#include "base/io/PathUtil.h"
#include "base/text/NumberUtil.h"
#include "base/time/ProcessClock.h"

namespace {

// A shard list counts as fresh this long after a save.
constexpr int64_t kShardListLifetime = 1800;
// A sent request makes the list fresh for this long.
constexpr int64_t kShardRequestPause = 10;
// The list time after a load attempt: tried, stale.
constexpr int64_t kShardsLoadTried = 1;

} // namespace

// Computed once and then kept, so a later change of the description value goes unnoticed while
// regionServersComputed_ stays true.
bool TBaseGame::GetRegionServersType()
{
    if (!regionServersComputed_) {
        regionServers_ = HasTerritories() && GetClientDescValue(u"RegionServersType") == u"1";
        regionServersComputed_ = true;
    }
    return regionServers_;
}

// The warning is on by default: a missing or non-numeric value gives true, and only a number equal
// to 0 turns it off.
bool TBaseGame::GetSwitchShardWarning()
{
    int32_t value = 0;
    return !TryStrToInt(GetClientDescValue(u"SwitchShardWarning"), value) || value != 0;
}

// Off by default, the reverse of GetSwitchShardWarning: the value must parse and differ from 0.
bool TBaseGame::GetGamePageShardSwitch()
{
    if (!NeedsShardSelection() || !(IsClientInstalled() || (IsCloudGamingSupported() && IsCloudPlayable())))
        return false;
    int32_t value = 0;
    return TryStrToInt(GetClientDescValue(u"GamePageShardSwitch"), value) && value != 0;
}

// A territory's shard wins over the stored one. Shard 0 is a valid id; only a negative value means
// the territory has none.
int32_t TBaseGame::GetSelectedShardId()
{
    const int32_t shard = GetSelectedTerritory().TerritoryShardId;
    return shard >= 0 ? shard : GetStoredShardId();
}

void TBaseGame::RequestShardsThrottled()
{
    // Back-dating the time by 1790 s leaves 10 s of freshness: a request at 10,000 stores 8,210,
    // which turns stale at 10,010. If RequestShards returns false, the time stays and the list
    // keeps its state.
    if (RequestShards())
        lastShardsTime_ = ProcessClockUnix() - (kShardListLifetime - kShardRequestPause);
}

bool TBaseGame::IsShardListStale()
{
    return lastShardsTime_ == 0 || ProcessClockUnix() - lastShardsTime_ >= kShardListLifetime;
}

void TBaseGame::ReadShardsNode(const TNOMNode* document)
{
    lastShards_ = ReadShardList(u"Shard", document);
    lastRegions_ = ReadShardList(u"Region", document);
}

void TBaseGame::SaveLastShards(TNOMNode* document)
{
    const UnicodeString path = GetLastShardsFileName();
    if (path.empty())
        return;
    // The lists in memory are updated before the write, so they are current even if saving fails.
    ReadShardsNode(document);
    UnicodeForceDirectories(ExtractFilePath(path));
    // Saved whole or not at all: a failed save keeps the last good file.
    const auto write = [document](TStream* stream) {
        SaveNOMToStream(stream, document, XMLF_BOM | XMLF_LF | XMLF_DECLARATION);
        return true;
    };
    try {
        if (ReplaceFileWith(path, 0666, write) != frSaved) {
            LogError(GlobalLogger.load(), u"UpdateLastShardsFile failed, open file error: " + path);
            return;
        }
        // Set only after a successful save, so a failed one does not earn the full 1800 s.
        lastShardsTime_ = ProcessClockUnix();
        RemoveStaleReplaceTemps(path); // of saves a crash cut off
    } catch (const std::exception& e) {
        LogException(GlobalLogger.load(), &e, u"UpdateLastShardsFile:");
    }
}

void TBaseGame::LoadLastShards()
{
    const UnicodeString path = GetLastShardsFileName();
    // A time above 0 means the lists were already saved or a load was tried, so older file
    // contents do not replace newer lists.
    if (path.empty() || !UnicodeFileExists(path) || lastShardsTime_ > 0)
        return;
    // Set before the file is opened, so a missing or broken file is not read again on each call.
    // The value 1 lies so far back that IsShardListStale still answers true.
    lastShardsTime_ = kShardsLoadTried;
    TOwned<TUnicodeFileStream> stream = OpenFileStream(path, fomRead);
    if (!stream) {
        LogError(GlobalLogger.load(), u"GetLastShardsInfo failed, open file error: " + path);
        return;
    }
    UnicodeString error;
    TOwned<TNOMNode> root = LoadNOMFromStream(stream.get(), error, nullptr, 0, 0);
    if (!root) {
        LogError(GlobalLogger.load(),
                 u"GetLastShardsInfo failed, parse error: " + error + u" for file " + path);
        return;
    }
    ReadShardsNode(root.get());
}

// The first call may read the file; later ones return a copy of the lists in memory.
TShardInfoDynArray TBaseGame::GetLastShards()
{
    LoadLastShards();
    return lastShards_;
}

// Searches only the list already in memory and does not load the file, unlike GetLastShards. An
// unknown id gives a default TShardInfo.
TShardInfo TBaseGame::GetSelectedShardInfo()
{
    const int32_t id = GetSelectedShardId();
    if (id >= 0)
        for (const TShardInfo& shard : lastShards_)
            if (shard.Id == id)
                return shard;
    return TShardInfo{};
}

UnicodeString TBaseGame::GetSelectedShardName()
{
    UnicodeString name;
    if (GetSelectedShardId() >= 0)
        name = GetSelectedShardInfo().GetDisplayName();
    // Covers both a negative shard id and a shard whose display name is empty.
    return name.empty() ? GetI18NString(iNotSelected) : name;
}
