/*
 * Keeps content by URL as files in one folder, with a JSON index that is read back at
 * construction. TFileCache owns its items through urlIndex_, while idIndex_ points to the same
 * objects by file id, so the two lists must change together. A change only marks the cache as
 * modified; the index is written on a timer tick or at destruction. Item files and index are both
 * replaced whole, and the size recorded for an item decides whether its file is usable.
 * TNotifiedFileCache queues changed items for its listeners and delivers them on a second timer,
 * and TSingleCacheFileDescWatcher narrows that to one item.
 */
#include "net/cache/FileCache.h"

#include "base/containers/StringLists.h"
#include "base/core/Exceptions.h"
#include "base/debug/BaseDebug.h"
#include "base/formats/Json.h"
#include "base/formats/JsonWriter.h"
#include "base/io/FileReplace.h"
#include "base/io/FileUtil.h"
#include "base/io/FolderSearch.h"
#include "base/io/Streams.h"
#include "base/system/ProcessUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "base/threads/Timers.h"
#include "base/time/ProcessClock.h"
#include "net/http/HttpService.h"
#include "net/http/HttpStatus.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>
#include <vector>

namespace {

constexpr char16_t kLogPrefix[] = u"FileCache:";
// The file names of items: the id in this many hexadecimal digits.
constexpr int kFileIdDigits = 8;
// The largest file id NewFileId draws.
constexpr uint32_t kMaxFileId = 2147483646;
// Files are written under "." + their name + "." + random digits + this,
// then renamed into place; leftovers of a crash (also those of earlier
// versions: name + "." + process id + this) are swept once this many
// seconds old.
constexpr char16_t kTemporarySuffix[] = u".tmp";
constexpr int64_t kTemporaryMaxAge = 3600;
// The index text's block is made this large per item at once (an item with
// every member and a URL of about 60 characters takes some 250 bytes), so
// that it seldom grows while written.
constexpr int64_t kIndexItemBytes = 256;

// Must order URLs as operator< does in AddLoadedItems, which sorts the items before adding them to
// the list.
int CompareUrls(TSortKey key1, TSortKey key2)
{
    return static_cast<const UnicodeString*>(key1)->compare(*static_cast<const UnicodeString*>(key2));
}

TSortKey UrlKey(void* item)
{
    // The key is the item's own field, not a copy. Url, and FileId in IdKey, must therefore be set
    // before the item is inserted and stay unchanged afterwards, or the binary search goes astray.
    return &static_cast<TCacheFileDesc*>(item)->Url;
}

int CompareIds(TSortKey key1, TSortKey key2)
{
    const uint32_t a = *static_cast<const uint32_t*>(key1);
    const uint32_t b = *static_cast<const uint32_t*>(key2);
    // Compared rather than subtracted, since an unsigned difference wraps: 1 - 2 would come out as
    // a large positive number.
    return a < b ? -1 : (a > b ? 1 : 0);
}

TSortKey IdKey(void* item)
{
    return &static_cast<TCacheFileDesc*>(item)->FileId;
}

TOwned<TCacheFileDesc> DefaultItemClass(TFileCache* owner)
{
    return New<TCacheFileDesc>(owner);
}

// The item's file opened for reading when its size equals the item's size.
TOwned<TUnicodeFileStream> OpenSizedFile(const TCacheFileDesc& item)
{
    // A negative size marks an item without a file; 0 is a valid empty file.
    if (item.FileSize < 0)
        return nullptr;
    const UnicodeString name = item.GetFileName();
    if (name.empty())
        return nullptr;
    TOwned<TUnicodeFileStream> file = OpenFileStream(name, fomRead | fomShareDenyNone);
    // If 5000 bytes were recorded and a crash left 4096, the item counts as having no file.
    if (!file || file->GetSize() != item.FileSize)
        return nullptr;
    return file;
}

// The id that an eight-digit hexadecimal file name stands for.
bool ParseFileIdName(const UnicodeString& name, uint32_t& id)
{
    // The length is tested twice: eight UTF-16 units make eight UTF-8 bytes only if all are ASCII.
    // The check of `end` then refuses a name like "1234567g", where the conversion stops early.
    if (name.size() != kFileIdDigits)
        return false;
    const RawByteString text = StrToUtf8(name);
    if (text.size() != kFileIdDigits)
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id, 16);
    return error == std::errc() && end == text.data() + text.size();
}

// Writes the file whole under a temporary name beside it and renames it
// into place (ReplaceFileWith), so that a reader (of this process or
// another) opens either the old file or the new one whole, never one being
// written. The index is flushed first, so a crash never leaves it cut; an
// item's file is not (one per download would cost a disk flush each): a
// crash may leave it short, and OpenSizedFile refuses it by its size. False (logged
// unless `quiet`) when the file could not be written; the old file is left then.
bool ReplaceFile(const UnicodeString& name, const std::function<void(TStream*)>& write,
                 TReplaceFileFlush flush, bool quiet = false)
{
    // `write` has no result, so it can report a failure only by throwing.
    const auto writeAll = [&write](TStream* file) {
        write(file);
        return true;
    };
    const TReplaceFileResult result = ReplaceFileWith(name, 0666, writeAll, flush);
    if (result == frSaved)
        return true;
    if (quiet)
        return false;
    LogError(GlobalLogger.load(),
             (result == frNoTempFile ? u"Unable to create a file beside " : u"Unable to replace ") + name,
             kLogPrefix);
    return false;
}

// True for a temporary file of ReplaceFile: a dot, an item's file name or
// the index's, a dot, anything and the suffix. Without the first dot: one
// left by an earlier version, which put the process id there.
bool IsTemporaryName(const UnicodeString& hiddenName)
{
    const UnicodeString name =
        !hiddenName.empty() && hiddenName[0] == u'.' ? hiddenName.substr(1) : hiddenName;
    const std::u16string_view suffix = kTemporarySuffix;
    const std::u16string_view index = TFileCache::IndexFileName;
    uint32_t id = 0;
    // ".00000010.123.tmp" loses its first dot, then has eight digits, a dot and the suffix, so it
    // matches. A finished item "00000010" and the index itself do not, as nothing follows their
    // names.
    const bool ownName = (name.size() > kFileIdDigits && name[kFileIdDigits] == u'.' &&
                          ParseFileIdName(name.substr(0, kFileIdDigits), id)) ||
                         (name.size() > index.size() && name.compare(0, index.size(), index) == 0 &&
                          name[index.size()] == u'.');
    // The length is tested first because the subtraction would wrap for a name shorter than the
    // suffix.
    return ownName && name.size() > suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The tree loader that also tells whether the top-level object ended well:
// the reader is lenient and answers the first half of a cut file as if it
// were all of it.
class TIndexLoader : public TSimpleJsonLoader
{
    QS_CLASS(TIndexLoader, TSimpleJsonLoader)

    // The top-level object is the only value with the root as its handle.
    void EndValue(void* handle, int kind) override
    {
        if (kind == jvkObject && handle == Root())
            ended_ = true;
        TSimpleJsonLoader::EndValue(handle, kind);
    }
    void AbortValue(void* handle, int kind) override
    {
        // An abort at any depth counts, since a value cut off inside the items also means an
        // incomplete file.
        aborted_ = true;
        TSimpleJsonLoader::AbortValue(handle, kind);
    }
    bool Complete() const { return ended_ && !aborted_; }

private:
    bool ended_ = false;
    bool aborted_ = false;
};

} // namespace

// ---- TCacheFileDesc ----

TCacheFileDesc::TCacheFileDesc(TFileCache* owner) : owner_(owner) {}

void TCacheFileDesc::BeforeDestruction()
{
    FreeImage();
    TObject::BeforeDestruction();
}

// A null `json`, which LoadIndex passes for an array entry that is not an object, leaves the item
// as constructed. The defaults here stand for the members that SaveToJson leaves out.
void TCacheFileDesc::LoadFromJson(TJSONObject* json)
{
    if (!json)
        return;
    Url = json->GetString("Url", u"");
    // Read as 64 bits because the upper half of the uint32_t range does not fit a signed 32-bit
    // integer.
    FileId = static_cast<uint32_t>(json->GetInt64("FileId", 0));
    FileTime = json->GetInt64("FileTime", 0);
    FileSize = json->GetInt64("FileSize", -1);
    CacheTime = json->GetInt64("CacheTime", 0);
    Mime = json->GetRawString("Mime", "");
    LocalTag = json->GetString("LocalTag", u"");
    ErrorCode = json->GetInteger("ErrorCode", 0);
}

void TCacheFileDesc::SaveToJson(TJSONWriter* writer)
{
    if (!Url.empty())
        writer->WriteString("Url", Url);
    if (FileId != 0)
        writer->WriteInt64("FileId", FileId);
    if (FileTime != 0)
        writer->WriteInt64("FileTime", FileTime);
    // Written even when 0, because a missing size is read back as -1, which means no file.
    writer->WriteInt64("FileSize", FileSize);
    if (CacheTime != 0)
        writer->WriteInt64("CacheTime", CacheTime);
    if (!Mime.empty())
        writer->WriteRawString("Mime", Mime);
    if (!LocalTag.empty())
        writer->WriteString("LocalTag", LocalTag);
    if (ErrorCode != 0)
        writer->WriteInteger("ErrorCode", ErrorCode);
}

// Empty for a cache without a folder, which callers take as "no file". The folder already ends in
// a slash, so id 16 gives the folder followed by "00000010".
UnicodeString TCacheFileDesc::GetFileName() const
{
    if (!owner_ || owner_->Folder().empty())
        return {};
    return owner_->Folder() + IntToHex(FileId, kFileIdDigits);
}

// The item itself stays in the cache and keeps its id, so a later StoreStream writes under the
// same name. With size -1 and no error code, SaveIndex leaves it out.
void TCacheFileDesc::DeleteFile()
{
    if (FileSize < 0)
        return;
    const UnicodeString name = GetFileName();
    if (!name.empty())
        UnicodeDeleteFile(name);
    FileTime = 0;
    FileSize = -1;
    if (owner_)
        owner_->SetModified();
}

// With `acceptErrors`, a remembered 403 or 404 is a valid answer that needs no file. Otherwise the
// file is opened on each call to compare its size, so this costs a disk access.
bool TCacheFileDesc::IsValid(bool acceptErrors) const
{
    if (acceptErrors && (ErrorCode == kHttpForbidden || ErrorCode == kHttpNotFound))
        return true;
    return OpenSizedFile(*this) != nullptr;
}

// Reads in chunks, so a large file is never held whole: 10000 bytes with a chunk of 4096 take
// reads of 4096, 4096 and 1808. `digest` is set only on success; a file that ends early gives
// false.
bool TCacheFileDesc::CalcMD5(TMD5Digest& digest, int32_t chunkSize) const
{
    try {
        TOwned<TUnicodeFileStream> file = OpenSizedFile(*this);
        if (!file || chunkSize <= 0)
            return false;
        std::vector<uint8_t> chunk(static_cast<size_t>(chunkSize));
        TMD5Context context;
        MD5Init(context);
        int64_t left = FileSize;
        while (left > 0) {
            const int32_t n = file->Read(chunk.data(), chunkSize);
            if (n <= 0)
                return false;
            MD5Update(context, chunk.data(), static_cast<size_t>(n));
            left -= n;
        }
        digest = MD5Final(context);
        return true;
    } catch (...) {
        LogException(GlobalLogger.load(), std::current_exception(), kLogPrefix);
        return false;
    }
}

bool TCacheFileDesc::LoadToStream(TStream* stream) const
{
    try {
        TOwned<TUnicodeFileStream> file = OpenSizedFile(*this);
        if (!file || !stream)
            return false;
        // A memory stream is sized once and filled directly, without an intermediate copy, and its
        // position stays at 0. If the read then throws, the result is false but the stream has
        // already been resized.
        if (auto* memory = dynamic_cast<TMemoryStream*>(stream)) {
            memory->SetSize(FileSize);
            memory->SetPosition(0);
            if (FileSize > 0)
                file->ReadBuffer(memory->Memory(), static_cast<int32_t>(FileSize));
            return true;
        }
        stream->SetPosition(0);
        const int64_t copied = FileSize > 0 ? stream->CopyFrom(file.get(), FileSize) : 0;
        // Cuts off what a longer earlier content would leave behind the copied bytes.
        stream->SetSize(copied);
        return true;
    } catch (...) {
        LogException(GlobalLogger.load(), std::current_exception(), kLogPrefix);
        return false;
    }
}

// Has no result: the outcome shows in FileSize, which is the stream's size on success and -1 on
// failure. Without a folder nothing happens at all.
void TCacheFileDesc::StoreStream(TStream* stream)
{
    const UnicodeString name = GetFileName();
    if (name.empty() || !stream)
        return;
    FileSize = stream->GetSize();
    owner_->SetModified();
    try {
        if (!UnicodeDirectoryExists(owner_->Folder()))
            UnicodeForceDirectories(owner_->Folder());
        const int64_t size = FileSize;
        // Rewinds first, so the whole stream is stored wherever its position was. The stream
        // remains the caller's.
        const auto copy = [stream, size](TStream* file) {
            stream->SetPosition(0);
            if (size > 0)
                file->CopyFrom(stream, size);
        };
        // The old file may still be there, but it no longer belongs to what the item describes; -1
        // keeps it from being served.
        if (!ReplaceFile(name, copy, rflNoFlush))
            FileSize = -1;
    } catch (...) {
        FileSize = -1;
        LogException(GlobalLogger.load(), std::current_exception(), kLogPrefix);
    }
}

// The image is replaced only after reading and decoding have both worked, so a failure leaves the
// earlier one in place. The decoder takes over the data.
bool TCacheFileDesc::LoadImage()
{
    const TCacheImageDecoder decoder = owner_ ? owner_->ImageDecoder() : nullptr;
    if (!decoder)
        return false;
    TOwned<TMemoryStream> data = New<TMemoryStream>();
    if (!LoadToStream(data.get()))
        return false;
    TIntf<IInterface> decoded = decoder(std::move(data), Url);
    if (!decoded)
        return false;
    SetImage(decoded);
    return true;
}

void TCacheFileDesc::SetImage(const TIntf<IInterface>& holder)
{
    TIntf<IInterface> kept = holder; // may be the image being dropped
    FreeImage();
    image_ = std::move(kept);
    imageTime_ = ProcessClockMs();
}

void TCacheFileDesc::FreeImage()
{
    image_.Reset();
    imageTime_ = 0;
}

void TCacheFileDesc::TouchImage()
{
    imageTime_ = ProcessClockMs();
}

// Age counts from the last SetImage or TouchImage. With a `maxAge` of 60000 and a touch at 100000,
// the image goes at the first call from 160000 on. A `maxAge` of 0 drops it at once, unlike an
// imageMaxAge_ of 0, which makes OnTimer skip expiry.
void TCacheFileDesc::ExpireImage(int64_t maxAge)
{
    if (imageTime_ == 0 || ProcessClockMs() - imageTime_ >= maxAge)
        FreeImage();
}

// ---- TFileCache ----

TFileCache::TFileCache(const UnicodeString& folder, bool noSave, TCacheFileDescClass itemClass,
                       int64_t imageMaxAge, int64_t indexMaxAge)
    : imageMaxAge_(imageMaxAge), indexMaxAge_(indexMaxAge), noSave_(noSave), folder_(folder),
      itemClass_(itemClass ? itemClass : &DefaultItemClass)
{
    // File names are built by plain concatenation, hence the slash. With an empty folder
    // indexPath_ stays empty too, which turns off loading, sweeping and saving.
    if (!folder_.empty()) {
        if (folder_.back() != u'/')
            folder_ += u'/';
        indexPath_ = folder_ + IndexFileName;
    }
}

void TFileCache::AfterConstruction()
{
    TObject::AfterConstruction();
    if (TTimerPool* pool = GetTimerPool2000())
        pool->Subscribe(this, TTimerPoolCallback(this, &TFileCache::OnTimer));
    urlIndex_ = New<TSortedList>(&CompareUrls, &UrlKey);
    idIndex_ = New<TSortedList>(&CompareIds, &IdKey);
    if (indexPath_.empty())
        return;
    // Sweeping needs a complete index: after a partial load, files of the items not read would
    // look like orphans and be deleted.
    if (LoadIndex())
        DeleteOrphanFiles();
    else
        LogError(GlobalLogger.load(),
                 u"the index " + indexPath_ + u" is unreadable or cut short: no file swept", kLogPrefix);
}

// The order matters: the timer is stopped first, the index is saved while the items still exist,
// and idIndex_ goes before the items it merely points to. urlIndex_ holds plain pointers, so each
// item is put into a TOwned to be freed.
void TFileCache::BeforeDestruction()
{
    if (TTimerPool* pool = GetTimerPool2000())
        pool->Unsubscribe(this);
    if (urlIndex_) {
        SaveIndex();
        idIndex_.reset();
        for (int32_t i = urlIndex_->Count() - 1; i >= 0; --i)
            TOwned<TCacheFileDesc> item(static_cast<TCacheFileDesc*>(urlIndex_->Get(i)));
        urlIndex_.reset();
    }
    TObject::BeforeDestruction();
}

TOwned<TCacheFileDesc> TFileCache::NewItem()
{
    return itemClass_(this);
}

bool TFileCache::LoadIndex()
{
    // A missing index counts as a complete, empty one, so the sweep that follows removes all files
    // with item names.
    if (!UnicodeFileExists(indexPath_))
        return true;
    TOwned<TUnicodeFileStream> file = OpenFileStream(indexPath_, fomRead | fomShareDenyNone);
    if (!file)
        return false;
    // Owns the items until AddLoadedItems moves the kept ones into the URL index; the rest are
    // freed on return.
    std::vector<TOwned<TCacheFileDesc>> loaded;
    bool complete = false;
    try {
        const int64_t size = file->GetSize();
        RawByteString text(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
        if (size > 0)
            file->ReadBuffer(text.data(), static_cast<int32_t>(size));
        TOwned<TIndexLoader> loader = New<TIndexLoader>();
        JSONParseText(text, loader.get(), 1);
        TJSONObject* root = loader->Root();
        TJSONObject* items = root ? root->GetObject("Items") : nullptr;
        // Items read before a cut or an error are still added below; the result tells the caller
        // only whether it may sweep.
        complete = loader->Complete() && items;
        const int32_t count = items ? items->GetCount() : 0;
        loaded.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            loaded.push_back(NewItem());
            loaded.back()->LoadFromJson(dynamic_cast<TJSONObject*>(items->GetItem(i)));
        }
    } catch (...) {
        LogException(GlobalLogger.load(), std::current_exception(), kLogPrefix);
        complete = false;
    }
    AddLoadedItems(loaded);
    return complete;
}

void TFileCache::AddLoadedItems(std::vector<TOwned<TCacheFileDesc>>& loaded)
{
    // An item whose URL, or else whose file id, repeats an earlier one is
    // skipped: two items sharing one file would serve one URL's content for
    // another, and the indexes take each key once. Items are sorted by
    // position in the file where keys are equal, so the first one stays.
    const size_t count = loaded.size();
    // Positions are sorted instead of the items. Take 0 = (URL b, id 5), 1 = (a, 5), 2 = (a, 7):
    // byUrl becomes 1, 2, 0. Item 2 repeats the URL of 1, so byId gets 1 and 0, sorted to 0, 1 as
    // their ids are equal. Item 1 then repeats the id of 0, and only 0 is kept.
    std::vector<uint32_t> byUrl(count);
    for (size_t i = 0; i < count; ++i)
        byUrl[i] = static_cast<uint32_t>(i);
    const auto urlBefore = [&loaded](uint32_t a, uint32_t b) { return loaded[a]->Url < loaded[b]->Url; };
    // The index is written in URL order, so it mostly comes sorted.
    if (!std::is_sorted(byUrl.begin(), byUrl.end(), urlBefore))
        std::stable_sort(byUrl.begin(), byUrl.end(), urlBefore);
    std::vector<uint32_t> byId;
    byId.reserve(count);
    for (size_t i = 0; i < count; ++i)
        if (i == 0 || loaded[byUrl[i]]->Url != loaded[byUrl[i - 1]]->Url)
            byId.push_back(byUrl[i]);
    std::sort(byId.begin(), byId.end(), [&loaded](uint32_t a, uint32_t b) {
        const uint32_t idA = loaded[a]->FileId, idB = loaded[b]->FileId;
        return idA != idB ? idA < idB : a < b;
    });
    std::vector<bool> kept(count, false);
    idIndex_->SetCapacity(static_cast<int32_t>(byId.size()));
    for (size_t i = 0; i < byId.size(); ++i)
        if (i == 0 || loaded[byId[i]]->FileId != loaded[byId[i - 1]]->FileId) {
            kept[byId[i]] = true;
            idIndex_->Add(loaded[byId[i]].get());
        }
    urlIndex_->SetCapacity(idIndex_->Count());
    // Walks in URL order, so each item is added behind the one before it.
    for (uint32_t i : byUrl)
        if (kept[i])
            urlIndex_->Add(loaded[i].release()); // owned by the URL index now
    // Kept entries are empty after release(), so only the skipped ones may be dereferenced here.
    for (size_t i = 0; i < count; ++i)
        if (!kept[i])
            LogDebug(GlobalLogger.load(),
                     u"skipped a repeated item " + loaded[i]->Url + u" " +
                         IntToHex(loaded[i]->FileId, kFileIdDigits),
                     kLogPrefix);
}

// Deletes files that have an item name but no item in idIndex_, so the index must be loaded
// before. Files with other names are left alone, apart from old temporary ones.
void TFileCache::DeleteOrphanFiles()
{
    TOwned<TUnicodeStringList> names = New<TUnicodeStringList>();
    EnumFolderEntries(folder_, names.get(), efFiles | efBareNames);
    const TDateTime oldTemporary = UnixToFileDate(ProcessClockUnix() - kTemporaryMaxAge);
    for (int32_t i = 0; i < names->Count(); ++i) {
        const UnicodeString& name = names->Get(i);
        uint32_t id = 0;
        int32_t index = 0;
        // The age limit spares a temporary file that another process may be writing at this
        // moment.
        if (ParseFileIdName(name, id) && !idIndex_->Find(&id, index))
            UnicodeDeleteFile(folder_ + name);
        else if (IsTemporaryName(name) && UnicodeFileAge(folder_ + name) < oldTemporary)
            UnicodeDeleteFile(folder_ + name);
    }
}

// The cache keeps ownership of the returned item. A null result is possible only without `create`.
TCacheFileDesc* TFileCache::GetFileDesc(const UnicodeString& url, bool create)
{
    int32_t index = 0;
    if (urlIndex_->Find(const_cast<UnicodeString*>(&url), index))
        return static_cast<TCacheFileDesc*>(urlIndex_->Get(index));
    if (!create)
        return nullptr;
    TOwned<TCacheFileDesc> item = NewItem();
    item->FileId = NewFileId();
    int32_t idIndex = 0;
    // NewFileId has already avoided the ids in use; this search is needed for the position at
    // which to insert. The URL position found above still holds, as urlIndex_ has not changed
    // since.
    if (idIndex_->Find(&item->FileId, idIndex))
        throw Exception(std::string("Internal error in TFileCache.GetFileDesc"));
    item->Url = url;
    idIndex_->Insert(idIndex, item.get());
    urlIndex_->Insert(index, item.get());
    modified_ = true;
    return item.release();
}

// Returns the item even if its file could not be written, so callers must look at FileSize or
// IsValid. A `validationTime` of 0 stands for the current time.
TCacheFileDesc* TFileCache::StoreFile(const UnicodeString& url, TStream* stream, int64_t fileTime,
                                      const RawByteString& mime, int64_t validationTime)
{
    TCacheFileDesc* item = GetFileDesc(url, true);
    item->Mime = mime;
    item->FileTime = fileTime;
    item->StoreStream(stream);
    item->CacheTime = validationTime != 0 ? validationTime : ProcessClockUnix();
    modified_ = true;
    return item;
}

// Positions follow URL order and shift when an item is inserted, so they must not be kept across a
// GetFileDesc that may create one.
TCacheFileDesc* TFileCache::GetItem(int32_t index) const
{
    return static_cast<TCacheFileDesc*>(urlIndex_->Get(index));
}

int32_t TFileCache::GetCount() const
{
    return urlIndex_ ? urlIndex_->Count() : 0;
}

uint32_t TFileCache::NewFileId() const
{
    for (;;) {
        // The remainder lies between 0 and kMaxFileId, both included: a draw of 2147483650 gives
        // 3. An id already in use is drawn again.
        uint32_t id = static_cast<uint32_t>(HttpRandom()) % (kMaxFileId + 1);
        int32_t index = 0;
        if (!idIndex_->Find(&id, index))
            return id;
    }
}

void TFileCache::SaveIndex()
{
    if (noSave_ || !modified_ || indexPath_.empty())
        return;
    // A folder that stays full or read-only is tried again on every tick
    // but logged once, until a save works again.
    bool saved = false;
    try {
        const int64_t now = ProcessClockUnix();
        if (!UnicodeDirectoryExists(folder_))
            UnicodeForceDirectories(folder_);
        TOwned<TJSONWriter> writer = New<TJSONWriter>(true, jlbCRLF);
        // The product is computed in 64 bits and capped before the cast, so a huge count cannot
        // overflow. 100 items reserve 25600 bytes.
        writer->Reserve(static_cast<int32_t>(
            std::min<int64_t>(urlIndex_->Count() * kIndexItemBytes, std::numeric_limits<int32_t>::max())));
        writer->WriteInteger("Version", 1);
        writer->BeginArray("Items");
        for (int32_t i = 0; i < urlIndex_->Count(); ++i) {
            TCacheFileDesc* item = GetItem(i);
            // With a limit of 86400, an item cached at 1000000 is left out once the time passes
            // 1086400. It stays in memory for this run, but its file becomes an orphan for the
            // next start. A limit of 0 turns this off.
            if (indexMaxAge_ != 0 && item->CacheTime + indexMaxAge_ < now)
                continue;
            // Without a file or an error code there is nothing worth remembering. A stored error
            // is kept although it has no file.
            if (item->FileSize < 0 && item->ErrorCode == 0)
                continue;
            writer->BeginObject();
            item->SaveToJson(writer.get());
            writer->EndObject();
        }
        writer->EndArray();
        saved = ReplaceFile(
            indexPath_, [&writer](TStream* file) { writer->SaveToStream(file); }, rflFlush, indexSaveFailed_);
    } catch (...) {
        if (!indexSaveFailed_)
            LogException(GlobalLogger.load(), std::current_exception(), kLogPrefix, true);
    }
    // A failed save leaves the cache marked as modified, which is what makes the next tick try
    // again.
    modified_ = !saved;
    indexSaveFailed_ = !saved;
}

void TFileCache::OnTimer(TTimerPool*)
{
    SaveIndex();
    if (imageMaxAge_ == 0)
        return;
    // Drops only decoded images from memory; items and files stay, and LoadImage can decode them
    // again.
    for (int32_t i = GetCount() - 1; i >= 0; --i) {
        TCacheFileDesc* item = GetItem(i);
        if (item->Image())
            item->ExpireImage(imageMaxAge_);
    }
}

// ---- TNotifiedFileCache ----

void TNotifiedFileCache::AfterConstruction()
{
    // The lists are made before the base runs, so they already exist while it loads the index.
    queue_ = New<TList>();
    notifiers_ = New<TList>();
    TFileCache::AfterConstruction();
    if (TTimerPool* pool = GetTimerPool45())
        pool->Subscribe(this, TTimerPoolCallback(this, &TNotifiedFileCache::OnTimer));
}

// The callback reads both lists, so the timer is stopped before they go. The queue merely refers
// to items, which the base frees last, while the notifiers belong to this class and are deleted
// one by one.
void TNotifiedFileCache::BeforeDestruction()
{
    if (TTimerPool* pool = GetTimerPool45())
        pool->Unsubscribe(this);
    queue_.reset();
    if (notifiers_) {
        for (int32_t i = notifiers_->Count() - 1; i >= 0; --i)
            TOwned<TNotifier> notifier(static_cast<TNotifier*>(notifiers_->Get(i)));
        notifiers_.reset();
    }
    TFileCache::BeforeDestruction();
}

// While this is false, OnTimer leaves the queue as it is, and the changes wait for a later tick.
bool TNotifiedFileCache::CanNotify()
{
    return true;
}

// The item is delivered on a later tick, so it must live until then. With `unique` an item already
// waiting is not added again; without it, listeners are called once per entry.
void TNotifiedFileCache::NotifyChanged(TCacheFileDesc* item, bool unique)
{
    if (unique && queue_->IndexOf(item) >= 0)
        return;
    queue_->Add(item);
}

// A method is registered at most once. If it was removed but not yet swept, clearing the mark
// brings it back.
void TNotifiedFileCache::AddNotifier(const TCacheFileDescEvent& method)
{
    if (TNotifier* notifier = FindNotifier(method)) {
        notifier->Removed = false;
        return;
    }
    TOwned<TNotifier> notifier = New<TNotifier>();
    notifier->Method = method;
    notifiers_->Add(notifier.release());
}

// Only marks the entry. A listener may remove itself from inside its own call, and deleting here
// would free the notifier whose method is running and shift the list under OnTimer.
void TNotifiedFileCache::RemoveNotifier(const TCacheFileDescEvent& method)
{
    if (TNotifier* notifier = FindNotifier(method))
        notifier->Removed = true;
}

TNotifiedFileCache::TNotifier* TNotifiedFileCache::FindNotifier(const TCacheFileDescEvent& method) const
{
    for (int32_t i = notifiers_->Count() - 1; i >= 0; --i) {
        auto* notifier = static_cast<TNotifier*>(notifiers_->Get(i));
        if (notifier->Method == method)
            return notifier;
    }
    return nullptr;
}

void TNotifiedFileCache::OnTimer(TTimerPool*)
{
    if (!CanNotify())
        return;
    while (queue_->Count() > 0) {
        auto* item = static_cast<TCacheFileDesc*>(queue_->Get(0));
        // Taken out before the listeners run, so a change they report for the same item is queued
        // anew, even with `unique`. The loop runs until the queue is empty, so a listener must not
        // queue an item again on every call.
        queue_->Delete(0);
        // By index: a listener may add listeners or remove itself meanwhile.
        int32_t i = 0;
        while (i < notifiers_->Count()) {
            auto* notifier = static_cast<TNotifier*>(notifiers_->Get(i));
            if (notifier->Removed) {
                // The next notifier moves into this position, so `i` is not advanced.
                notifiers_->Delete(i);
                TOwned<TNotifier> freed(notifier);
                continue;
            }
            try {
                // An exception from one listener is logged and the others are still called.
                notifier->Method(item);
            } catch (...) {
                LogException(GlobalLogger.load(), std::current_exception(), Utf8ToStr(ClassName() + ":"));
            }
            ++i;
        }
    }
}

// ---- TSingleCacheFileDescWatcher ----

void TSingleCacheFileDescWatcher::BeforeDestruction()
{
    // The cache's notifier refers to this object, so it must be marked as removed before the
    // object goes.
    Unwatch();
    TObject::BeforeDestruction();
}

// A null item or an empty callback ends the watch. The throw below comes before any change, so an
// earlier watch survives it. Another item of the same cache reuses the registration.
void TSingleCacheFileDescWatcher::Watch(TCacheFileDesc* item, const TCacheFileDescEvent& callback)
{
    if (!item || !callback) {
        Unwatch();
        return;
    }
    auto* cache = dynamic_cast<TNotifiedFileCache*>(item->Owner());
    if (!cache)
        throw Exception(std::string("TSingleCacheFileDescWatcher: the item's cache sends no notifications"));
    if (cache != cache_) {
        Unwatch();
        cache->AddNotifier(TCacheFileDescEvent(this, &TSingleCacheFileDescWatcher::Changed));
        cache_ = cache;
    }
    // Set after Unwatch, which clears item_.
    item_ = item;
    callback_ = callback;
}

// cache_ is a plain pointer, so the cache must still exist when a watch ends. callback_ keeps its
// value, but with item_ null Changed no longer calls it.
void TSingleCacheFileDescWatcher::Unwatch()
{
    if (cache_)
        cache_->RemoveNotifier(TCacheFileDescEvent(this, &TSingleCacheFileDescWatcher::Changed));
    cache_ = nullptr;
    item_ = nullptr;
}

// Runs for each item the cache announces, so the others are filtered out here.
void TSingleCacheFileDescWatcher::Changed(TCacheFileDesc* item)
{
    if (item && item == item_ && callback_)
        callback_(item);
}
