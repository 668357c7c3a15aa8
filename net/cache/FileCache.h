// Downloaded files kept on disk under the URL they came from.
//
// A cache is one folder: each item's file is named after its 32-bit file id
// in eight upper-case hexadecimal digits, and "map.json" beside them maps
// URLs to items (server file time, size, validation time, content type,
// caller tag, last error). An item's file can be decoded, through the
// cache's image decoder, into an object (a picture, as the drawing layer's
// DecodeImageFile makes it) that is kept for a limited age. TNotifiedFileCache queues changed items and
// calls its listeners for them on the next 45 ms tick; a
// TSingleCacheFileDescWatcher lets one element follow one item.
//
// Times are read from the process clock (base/time/ProcessClock.h):
// validation times in Unix seconds, image times in milliseconds. Main
// thread only.
#pragma once

#include "base/containers/Lists.h"
#include "base/core/CoreTypes.h"
#include "base/core/Interfaces.h"
#include "base/core/Methods.h"
#include "base/core/RootObject.h"
#include "base/hash/Digests.h"

#include <cstdint>
#include <vector>

class TFileCache;
class TJSONObject;
class TJSONWriter;
class TMemoryStream;
class TNotifiedFileCache;
class TStream;
class TTimerPool;

// Turns an item's bytes into the object the cache keeps for it; nil when the
// bytes are not one. name is the item's URL. Takes the bytes over; must not
// raise.
using TCacheImageDecoder = TIntf<IInterface> (*)(TOwned<TMemoryStream> data, const UnicodeString& name);

// One cached item.
class TCacheFileDesc : public TObject
{
    QS_CLASS(TCacheFileDesc, TObject)

    // FileSize -1, everything else empty.
    explicit TCacheFileDesc(TFileCache* owner);
    TCacheFileDesc(const TCacheFileDesc&) = delete;
    TCacheFileDesc& operator=(const TCacheFileDesc&) = delete;
    void BeforeDestruction() override;

    // Members of another JSON type than expected read as their defaults.
    virtual void LoadFromJson(TJSONObject* json);
    // The members that differ from their defaults ("FileSize" always), in
    // the index file's order.
    virtual void SaveToJson(TJSONWriter* writer);

    // Folder + FileId in eight upper-case hex digits; empty without folder.
    UnicodeString GetFileName() const;
    // With a file (FileSize >= 0): deletes it, forgets size and file time.
    void DeleteFile();
    void ClearFileTime() { FileTime = 0; }
    void ClearCacheTime() { CacheTime = 0; }
    void SetErrorCode(int32_t value) { ErrorCode = value; }

    // With acceptErrors, an item holding 403 or 404 counts; otherwise the
    // file must open with exactly FileSize bytes.
    bool IsValid(bool acceptErrors) const;
    // The file's MD5, read in chunks, when its size is FileSize.
    bool CalcMD5(TMD5Digest& digest, int32_t chunkSize) const;
    // Replaces the stream's content with the file when its size is FileSize.
    bool LoadToStream(TStream* stream) const;
    // Writes the whole stream as the item's file and sets FileSize (-1 when
    // it could not be written). The file is written under a temporary name
    // and renamed into place: readers in any process see the old content or
    // the new one, never a mix.
    void StoreStream(TStream* stream);

    // Decodes the file through the owner's image decoder; false without a
    // decoder, without a whole file, or when the decoder answers nil.
    bool LoadImage();
    void SetImage(const TIntf<IInterface>& holder);
    void FreeImage();
    // Drops the image when it has no time or is at least maxAge ms old.
    void ExpireImage(int64_t maxAge);
    // Marks the image as used now (the process clock's milliseconds), so that
    // ExpireImage counts its age from here; decoding sets the time too.
    void TouchImage();

    TFileCache* Owner() const { return owner_; }
    const TIntf<IInterface>& Image() const { return image_; }
    int64_t ImageTime() const { return imageTime_; }

    // Unix seconds of the last validation; 0: the next request validates.
    int64_t CacheTime = 0;
    // -1 when there is no file.
    int64_t FileSize = -1;
    UnicodeString LocalTag;
    // 0 success, an HTTP status of 400 or above, -1 network failure, -2 TLS
    // connect failure.
    int32_t ErrorCode = 0;
    uint32_t FileId = 0;
    UnicodeString Url;
    RawByteString Mime;
    // The server's Last-Modified in Unix seconds; 0 unknown.
    int64_t FileTime = 0;

private:
    TFileCache* owner_;
    TIntf<IInterface> image_;
    int64_t imageTime_ = 0;
};

// Makes an item of the cache's item class.
using TCacheFileDescClass = TOwned<TCacheFileDesc> (*)(TFileCache* owner);

class TFileCache : public TObject
{
    QS_CLASS(TFileCache, TObject)

    // folder empty: a cache without files. itemClass nil: TCacheFileDesc.
    // imageMaxAge in ms (0: images are never dropped); indexMaxAge in
    // seconds (0: every item is saved).
    TFileCache(const UnicodeString& folder, bool noSave, TCacheFileDescClass itemClass, int64_t imageMaxAge,
               int64_t indexMaxAge);
    TFileCache(const TFileCache&) = delete;
    TFileCache& operator=(const TFileCache&) = delete;
    // Joins the 2000 ms pool, reads the index and sweeps the item files it
    // does not name (and temporary files an hour old), unless the index
    // could not be read whole (logged; nothing is swept then).
    void AfterConstruction() override;
    // Leaves the pool, saves the index and frees the items.
    void BeforeDestruction() override;

    // The item of the URL; with create a new one when there is none.
    TCacheFileDesc* GetFileDesc(const UnicodeString& url, bool create);
    // Stores the stream as the URL's file; validationTime 0 means now.
    TCacheFileDesc* StoreFile(const UnicodeString& url, TStream* stream, int64_t fileTime,
                              const RawByteString& mime, int64_t validationTime);
    // In URL order.
    TCacheFileDesc* GetItem(int32_t index) const;
    int32_t GetCount() const;
    // A random id 0..2147483646 that no item uses.
    uint32_t NewFileId() const;
    // Writes "map.json" when something changed, under a temporary name
    // renamed into place.
    void SaveIndex();
    // The 2000 ms tick: SaveIndex, then expires old images.
    void OnTimer(TTimerPool* pool);

    const UnicodeString& Folder() const { return folder_; }
    const UnicodeString& IndexPath() const { return indexPath_; }
    bool Modified() const { return modified_; }
    void SetModified() { modified_ = true; }
    int64_t ImageMaxAge() const { return imageMaxAge_; }
    int64_t IndexMaxAge() const { return indexMaxAge_; }
    // nil (the default): no item decodes.
    void SetImageDecoder(TCacheImageDecoder decoder) { imageDecoder_ = decoder; }
    TCacheImageDecoder ImageDecoder() const { return imageDecoder_; }

    static constexpr const char16_t* IndexFileName = u"map.json";

private:
    TOwned<TCacheFileDesc> NewItem();
    // False when the index exists but could not be read whole.
    bool LoadIndex();
    // Adds the items read from the index, in file order, to both indexes.
    void AddLoadedItems(std::vector<TOwned<TCacheFileDesc>>& loaded);
    void DeleteOrphanFiles();

    int64_t imageMaxAge_;
    int64_t indexMaxAge_;
    bool noSave_;
    TOwned<TSortedList> urlIndex_; // owns the items
    TOwned<TSortedList> idIndex_;
    UnicodeString folder_;
    UnicodeString indexPath_;
    TCacheFileDescClass itemClass_;
    TCacheImageDecoder imageDecoder_ = nullptr;
    bool modified_ = false;
    // The last save of the index failed (and was logged).
    bool indexSaveFailed_ = false;
};

using TCacheFileDescEvent = TMethodPtr<void(TCacheFileDesc* Item)>;

// A file cache whose changed items reach listeners on the next 45 ms tick.
class TNotifiedFileCache : public TFileCache
{
    QS_CLASS(TNotifiedFileCache, TFileCache)

    class TNotifier : public TObject
    {
        QS_CLASS(TNotifier, TObject)
        TCacheFileDescEvent Method;
        bool Removed = false;
    };

    using TFileCache::TFileCache;
    void AfterConstruction() override;
    void BeforeDestruction() override;

    // While false, queued changes wait.
    virtual bool CanNotify();

    // Queues the item; with unique, not when it is queued already.
    void NotifyChanged(TCacheFileDesc* item, bool unique);
    // A listener registered again only loses its removed flag.
    void AddNotifier(const TCacheFileDescEvent& method);
    // Marks the listener removed; the next delivery pass frees it.
    void RemoveNotifier(const TCacheFileDescEvent& method);
    TNotifier* FindNotifier(const TCacheFileDescEvent& method) const;
    // The 45 ms tick: delivers the queued changes.
    void OnTimer(TTimerPool* pool);

    int32_t QueuedCount() const { return queue_ ? queue_->Count() : 0; }
    int32_t NotifierCount() const { return notifiers_ ? notifiers_->Count() : 0; }

private:
    TOwned<TList> queue_;
    TOwned<TList> notifiers_; // of TNotifier, owned
};

// Follows one item of a notified cache.
class TSingleCacheFileDescWatcher : public TObject
{
    QS_CLASS(TSingleCacheFileDescWatcher, TObject)

    TSingleCacheFileDescWatcher() = default;
    TSingleCacheFileDescWatcher(const TSingleCacheFileDescWatcher&) = delete;
    TSingleCacheFileDescWatcher& operator=(const TSingleCacheFileDescWatcher&) = delete;
    void BeforeDestruction() override;

    // A nil item or callback unwatches; the item's cache must be a
    // TNotifiedFileCache.
    void Watch(TCacheFileDesc* item, const TCacheFileDescEvent& callback);
    void Unwatch();

    TCacheFileDesc* Item() const { return item_; }
    TNotifiedFileCache* Cache() const { return cache_; }

private:
    void Changed(TCacheFileDesc* item);

    TCacheFileDesc* item_ = nullptr;
    TNotifiedFileCache* cache_ = nullptr;
    TCacheFileDescEvent callback_;
};
