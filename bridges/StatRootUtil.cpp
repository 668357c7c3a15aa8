// The statistics sender core.
#include "bridges/StatRootUtil.h"

#include "base/debug/AddressLogText.h"
#include "base/debug/BaseDebug.h"
#include "base/hash/Hashers.h"
#include "base/io/FileReplace.h"
#include "base/io/FileUtil.h"
#include "base/io/FolderSearch.h"
#include "base/io/PathUtil.h"
#include "base/io/Streams.h"
#include "base/io/SystemCalls.h"
#include "base/system/ProcessUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "base/threads/SyncObjs.h"
#include "base/time/ProcessClock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char* const kKindNames[kStatItemKindCount] = {"EV",   "BITS", "GST", "MRR", "HW6",
                                                    "PING", "SPD",  "UID", "LSR"};
constexpr char kSpoolMagic[4] = {'V', 'E', 'R', '1'};
constexpr uint16_t kLongStringMark = 65535;
constexpr char16_t kTab = u'\t';

std::atomic<int32_t> g_sequence{0};

// The name a load of the process gives the spool while it reads it.
UnicodeString LoadingName(const UnicodeString& spool, int64_t pid)
{
    return spool + u"." + IntToStr(pid) + u".loading";
}

// Whether a process of the id runs (another user's counts too).
bool ProcessRuns(int64_t pid)
{
    return pid > 0 && pid <= INT_MAX && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The spools that loads of processes no longer running took and never
// deleted (a crash between the taking and the deleting). A file of this
// process's own id belongs to no load under way either: an earlier process
// of that id left it.
std::vector<UnicodeString> AbandonedLoads(const UnicodeString& spool)
{
    struct TFound
    {
        UnicodeString Prefix;
        std::vector<UnicodeString> Names;
    } found{ExtractFileName(spool) + u".", {}};
    const UnicodeString folder = ExtractFilePath(spool);
    ListFolderNames(
        folder.empty() ? UnicodeString(u".") : folder,
        [](void* data, UnicodeString entry, bool isFolder) {
            auto* f = static_cast<TFound*>(data);
            constexpr std::u16string_view kSuffix = u".loading";
            if (isFolder || entry.size() <= f->Prefix.size() + kSuffix.size() ||
                entry.compare(0, f->Prefix.size(), f->Prefix) != 0 ||
                entry.compare(entry.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
                return;
            const UnicodeString digits =
                entry.substr(f->Prefix.size(), entry.size() - f->Prefix.size() - kSuffix.size());
            int64_t pid = 0;
            if (std::all_of(digits.begin(), digits.end(),
                            [](char16_t c) { return c >= u'0' && c <= u'9'; }) &&
                TryStrToInt64(digits, pid) && (pid == CurrentProcessId() || !ProcessRuns(pid)))
                f->Names.push_back(entry);
        },
        &found);
    std::sort(found.Names.begin(), found.Names.end());
    std::vector<UnicodeString> names;
    for (const UnicodeString& entry : found.Names)
        names.push_back(folder + entry);
    return names;
}

// A spool's lock waits this many steps of kSpoolLockStepMs for another
// sender's save or load (a few milliseconds each) before it goes on
// without the lock: its holder is stuck.
constexpr int32_t kSpoolLockTries = 1000;
constexpr int32_t kSpoolLockStepMs = 5;

// Takes the exclusive lock of the open file without waiting; errno tells
// why not (EWOULDBLOCK: another holder has it).
bool TakeLock(int fd)
{
    return RetryIfInterrupted([fd] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0;
}

// Whether the descriptor is the file the path names now.
bool IsFileAt(int fd, const RawByteString& path)
{
    struct stat opened;
    struct stat named;
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// The exclusive lock of the senders of one spool, in this process and in
// others, held from its making to its end: an advisory lock (flock, so two
// threads of one process exclude each other too) on the spool's name +
// ".lock", opened close-on-exec and without following a link. Its holder
// deletes the lock file before it lets go, so that nothing is left beside
// the spool; a waiter that then holds the lock of the deleted file opens
// the name anew. Without a lock file (a folder the sender may not write,
// where the spool cannot be written either) or after kSpoolLockTries steps
// the sender goes on without the lock, logged.
class TSpoolLock
{
public:
    TSpoolLock(const UnicodeString& spool, const UnicodeString& prefix) : path_(StrToUtf8(spool + u".lock"))
    {
        for (int32_t tries = 0; tries < kSpoolLockTries; ++tries) {
            const int fd = OpenRetrying(path_, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
            if (fd < 0)
                break;
            bool locked = false;
            while (!(locked = TakeLock(fd)) && errno == EWOULDBLOCK && ++tries < kSpoolLockTries)
                std::this_thread::sleep_for(std::chrono::milliseconds(kSpoolLockStepMs));
            // A lock file that its holder deleted meanwhile locks nothing:
            // the name is opened anew.
            if (locked && IsFileAt(fd, path_)) {
                fd_ = fd;
                return;
            }
            ::close(fd);
            if (!locked)
                break;
        }
        LogError(GlobalLogger, u"Unable to lock " + Utf8ToStr(path_), prefix);
    }
    ~TSpoolLock()
    {
        if (fd_ < 0)
            return;
        ::unlink(path_.c_str());
        ::close(fd_);
    }
    TSpoolLock(const TSpoolLock&) = delete;
    TSpoolLock& operator=(const TSpoolLock&) = delete;

private:
    RawByteString path_;
    int fd_ = -1;
};

UnicodeString Field(const char16_t* name, const UnicodeString& value)
{
    return UnicodeString(name) + value;
}

// A free-text value of an item: escaped and cut to kStatMaxValueBytes.
UnicodeString ItemValue(const UnicodeString& value)
{
    return CutToUtf8Bytes(StatEscapeValue(value), kStatMaxValueBytes);
}

// Whether the item's strings fit the spool (those the sender makes always
// do; an item a subclass made itself may not).
bool FitsSpool(TStatDataItem& item)
{
    const auto fits = [](const UnicodeString& text) {
        return text.size() <= kStatMaxSpoolStringBytes && StrToUtf8(text).size() <= kStatMaxSpoolStringBytes;
    };
    auto* event = dynamic_cast<TStatEventDataItem*>(&item);
    return fits(item.Text()) && (!event || fits(event->Key()));
}

bool ReadExact(TStream* stream, void* buffer, int32_t count)
{
    if (stream->Read(buffer, count) == count)
        return true;
    LogError(GlobalLogger, u"Unable to read " + IntToStr(count), u"StatRoot:");
    return false;
}

template <class T> bool WriteValue(TStream* stream, T value)
{
    return WriteStatSpoolBytes(stream, &value, sizeof(value));
}

template <class T> bool ReadValue(TStream* stream, T& value)
{
    return ReadExact(stream, &value, sizeof(value));
}

bool ReadSpoolString(TStream* stream, UnicodeString& text)
{
    uint16_t shortLength = 0;
    if (!ReadValue(stream, shortLength))
        return false;
    uint32_t length = shortLength;
    if (shortLength == kLongStringMark && !ReadValue(stream, length))
        return false;
    // No sender writes a longer one: the spool is broken, and its length
    // must not decide what a load allocates.
    if (length > kStatMaxSpoolStringBytes) {
        LogError(GlobalLogger,
                 u"Broken spool: a string of " + UInt64ToStr(length) + u" bytes, at most " +
                     UInt64ToStr(kStatMaxSpoolStringBytes) + u" are written",
                 u"StatRoot:");
        return false;
    }
    const int64_t left = stream->GetSize() - stream->GetPosition();
    if (static_cast<int64_t>(length) > left)
        return false;
    RawByteString bytes(length, '\0');
    if (length > 0 && !ReadExact(stream, bytes.data(), static_cast<int32_t>(length)))
        return false;
    text = Utf8ToStr(bytes);
    return true;
}

// The seconds from the first to the last time; a spool may hold any two
// values, so the difference is taken in unsigned arithmetic, where it cannot
// overflow.
UnicodeString SpanText(int64_t firstTime, int64_t lastTime)
{
    if (lastTime < firstTime)
        return Int64ToStr(kStatSpanNegative);
    const uint64_t span = static_cast<uint64_t>(lastTime) - static_cast<uint64_t>(firstTime);
    if (span > 2147483647ULL)
        return Int64ToStr(kStatSpanTooLong);
    return Int64ToStr(static_cast<int64_t>(span));
}

} // namespace

const char* StatItemKindName(int32_t kind)
{
    return kind >= 0 && kind < kStatItemKindCount ? kKindNames[kind] : "";
}

RawByteString StatEscapeError(const RawByteString& value)
{
    RawByteString result;
    result.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') {
            result += '|';
            ++i;
        } else if (c == '\t' || c == '\r' || c == '\n')
            result += '|';
        else if (c >= 0x20)
            result += static_cast<char>(c);
    }
    return result;
}

UnicodeString StatEscapeValue(const UnicodeString& value)
{
    if (value.empty())
        return {};
    return Utf8ToStr(StatEscapeError(StrToUtf8(value)));
}

bool WriteStatSpoolBytes(TStream* stream, const void* data, int32_t count)
{
    if (count == 0 || stream->Write(data, count) == count)
        return true;
    LogError(GlobalLogger, u"Unable to write " + IntToStr(count), u"StatRoot:");
    return false;
}

bool WriteStatSpoolString(TStream* stream, const UnicodeString& text)
{
    const RawByteString bytes = StrToUtf8(text);
    bool ok = true;
    if (bytes.size() < kLongStringMark)
        ok = WriteValue(stream, static_cast<uint16_t>(bytes.size()));
    else
        ok = WriteValue(stream, kLongStringMark) && WriteValue(stream, static_cast<uint32_t>(bytes.size()));
    return ok && WriteStatSpoolBytes(stream, bytes.data(), static_cast<int32_t>(bytes.size()));
}

RawByteString StatChecksumText(uint32_t crc)
{
    static const char kDigits[] = "0123456789abcdef";
    RawByteString text;
    do {
        text.insert(text.begin(), kDigits[crc & 0xF]);
        crc >>= 4;
    } while (crc != 0);
    return text;
}

// ---------------------------------------------------------------------------

TStatDataItem::TStatDataItem(int32_t kind, const UnicodeString& text, uint32_t flags)
    : text_(text), kind_(kind), flags_(flags)
{
}

bool TStatDataItem::SaveToStream(TStream* stream)
{
    return WriteValue(stream, kind_) && WriteValue(stream, flags_) && WriteStatSpoolString(stream, text_);
}

UnicodeString TStatDataItem::ToText()
{
    return Utf8ToStr(StatItemKindName(kind_)) + kTab + text_;
}

TStatEventDataItem::TStatEventDataItem(const UnicodeString& text, const UnicodeString& key, int64_t unixTime)
    : TStatEventDataItem(text, key, NextSequence(), unixTime, unixTime, 1)
{
}

TStatEventDataItem::TStatEventDataItem(const UnicodeString& text, const UnicodeString& key, int32_t sequence,
                                       int64_t firstTime, int64_t lastTime, int32_t repeatCount)
    : TStatDataItem(sikEvent, text, kStatItemNamesUser), key_(key), sequence_(sequence),
      firstTime_(firstTime), lastTime_(lastTime), repeatCount_(repeatCount)
{
}

int32_t TStatEventDataItem::NextSequence()
{
    return ++g_sequence;
}

bool TStatEventDataItem::SaveToStream(TStream* stream)
{
    return TStatDataItem::SaveToStream(stream) && WriteStatSpoolString(stream, key_) &&
           WriteValue(stream, sequence_) && WriteValue(stream, firstTime_) && WriteValue(stream, lastTime_) &&
           WriteValue(stream, repeatCount_);
}

UnicodeString TStatEventDataItem::ToText()
{
    UnicodeString line = TStatDataItem::ToText();
    line += kTab + Field(u"scnt:", IntToStr(sequence_));
    line += kTab + Field(u"clts:", Int64ToStr(firstTime_));
    line += kTab + key_;
    line += kTab + Field(u"repcnt:", IntToStr(repeatCount_));
    line += kTab + Field(u"repsec:", SpanText(firstTime_, lastTime_));
    return line;
}

bool TStatEventDataItem::SameEvent(const TStatEventDataItem& other) const
{
    return Text() == other.Text() && key_ == other.key_;
}

void TStatEventDataItem::Merge(const TStatEventDataItem& other)
{
    sequence_ = std::min(sequence_, other.sequence_);
    firstTime_ = std::min(firstTime_, other.firstTime_);
    lastTime_ = std::max(lastTime_, other.lastTime_);
    // Counts read from a spool may be anything: the sum stops at the limits.
    const int64_t sum = static_cast<int64_t>(repeatCount_) + other.repeatCount_;
    repeatCount_ = static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// ---------------------------------------------------------------------------

TStatRootSendingInfo::TStatRootSendingInfo(TOwned<TMemoryStream> body, TStatItemList items, bool forced)
    : body_(std::move(body)), items_(std::move(items)), forced_(forced)
{
}

TStatRootSendingInfo::~TStatRootSendingInfo() = default;

// ---------------------------------------------------------------------------

TStatRootSender::TStatRootSender()
    : lock_(New<TCriticalSection>()), hasher_(CreateCRC32Hasher()), lastSendTime_(ReadMonotonicMs())
{
}

TStatRootSender::~TStatRootSender() = default;

void TStatRootSender::AfterConstruction()
{
    TObject::AfterConstruction();
    sendInterval_ = GetMinSendInterval();
}

void TStatRootSender::BeforeDestruction()
{
    SaveSpool();
    TObject::BeforeDestruction();
}

UnicodeString TStatRootSender::GameIdToStr(const TGameId& game)
{
    return ::GameIdToStr(game);
}

UnicodeString TStatRootSender::EventToStr(int32_t eventId)
{
    return u"Event: {" + IntToStr(eventId) + u"}";
}

int32_t TStatRootSender::GroupedCount()
{
    TCriticalSectionGuard guard(lock_.get());
    return static_cast<int32_t>(grouped_.size());
}

int32_t TStatRootSender::OtherCount()
{
    TCriticalSectionGuard guard(lock_.get());
    return static_cast<int32_t>(other_.size());
}

void TStatRootSender::AddEvent(int32_t eventId, const TGameId& game, uint64_t tag1, uint64_t tag2,
                               uint64_t tag3, uint64_t tag4, uint64_t tag5, const UnicodeString& fullText)
{
    // Texts may come from web pages: the queue counts items, not bytes. An
    // address in a text (a refused URL, a page's message) keeps no sign-in
    // code or login state: the text goes to the log and off the machine.
    const UnicodeString text = CutToUtf8Bytes(AddressLogText(fullText), kStatMaxTextBytes);
    const TStatUserIds ids = GetUserIds(game);
    const UnicodeString pers = GetPersId(game);
    const UnicodeString eventText =
        Field(u"gtype:", IntToStr(game.TypeId)) + kTab + Field(u"gdistr:", IntToStr(game.Id)) + kTab +
        Field(u"ev:", IntToStr(eventId)) + kTab + Field(u"zm:", ItemValue(ids.Attribution)) + kTab +
        Field(u"pers:", ItemValue(pers)) + kTab + Field(u"uidtyp:", IntToStr(ids.UidType)) + kTab +
        Field(u"uid:", ItemValue(ids.Uid)) + kTab + Field(u"vid:", ItemValue(ids.Vid));
    const UnicodeString key = Field(u"extinf:", StatEscapeValue(text)) + kTab +
                              Field(u"tag:", UInt64ToStr(tag1)) + kTab + Field(u"tag2:", UInt64ToStr(tag2)) +
                              kTab + Field(u"tag3:", UInt64ToStr(tag3)) + kTab +
                              Field(u"tag4:", UInt64ToStr(tag4)) + kTab + Field(u"tag5:", UInt64ToStr(tag5));
    AddItem(New<TStatEventDataItem>(eventText, key, ReadUnixTime()));

    UnicodeString line = EventToStr(eventId);
    if (tag1 != 0)
        line += u" " + UInt64ToStr(tag1);
    const uint64_t tags[] = {tag2, tag3, tag4, tag5};
    for (int i = 0; i < 4; ++i)
        if (tags[i] != 0)
            line += u" tag" + IntToStr(i + 2) + u"=" + UInt64ToStr(tags[i]);
    line += u" " + GameIdToStr(game);
    if (!text.empty())
        line += u" " + text;
    LogMessage(GlobalLogger, CutToUtf8Bytes(line, kStatMaxTextBytes));
}

void TStatRootSender::AddItem(TOwned<TStatDataItem> item)
{
    TCriticalSectionGuard guard(lock_.get());
    if (auto* event = dynamic_cast<TStatEventDataItem*>(item.get())) {
        for (auto it = grouped_.rbegin(); it != grouped_.rend(); ++it) {
            auto* queued = static_cast<TStatEventDataItem*>(it->get());
            if (queued->SameEvent(*event)) {
                queued->Merge(*event);
                return;
            }
        }
        if (static_cast<int32_t>(grouped_.size()) < GetMaxGroupedItems())
            grouped_.push_back(std::move(item));
        else
            DropGroupedItem(std::move(item));
        return;
    }
    if (static_cast<int32_t>(other_.size()) < GetMaxOtherItems()) {
        other_.push_back(std::move(item));
        return;
    }
    const int32_t kind = item->Kind();
    item.reset();
    AddEvent(kStatEventItemDropped, ZeroGameId, static_cast<uint64_t>(kind), 0, 0, 0, 0, {});
}

void TStatRootSender::DropGroupedItem(TOwned<TStatDataItem> item)
{
    item.reset();
    if (tooManyGroupedLogged_)
        return;
    tooManyGroupedLogged_ = true;
    LogErrorWithStack(u"Too many QW statistic grouped items");
}

bool TStatRootSender::QueueNamesUser() const
{
    auto namesUser = [](const TOwned<TStatDataItem>& item) {
        return (item->Flags() & kStatItemNamesUser) != 0;
    };
    return std::any_of(grouped_.begin(), grouped_.end(), namesUser) ||
           std::any_of(other_.begin(), other_.end(), namesUser);
}

void TStatRootSender::AddUidItem()
{
    const TStatUserIds ids = GetUserIds(ZeroGameId);
    TCriticalSectionGuard guard(lock_.get());
    if (QueueNamesUser())
        return;
    AddItem(New<TStatDataItem>(
        sikUid, Field(u"uidtyp:", IntToStr(ids.UidType)) + kTab + Field(u"uid:", ItemValue(ids.Uid)),
        kStatItemDropOnFailure | kStatItemNamesUser));
}

void TStatRootSender::AddLastErrorItem()
{
    TCriticalSectionGuard guard(lock_.get());
    const UnicodeString text =
        Field(u"code:", IntToStr(lastResultCode_)) + kTab + Field(u"err:", ItemValue(Utf8ToStr(lastError_)));
    lastResultCode_ = -2;
    lastError_.clear();
    AddItem(New<TStatDataItem>(sikLastSendResult, text, kStatItemDropOnFailure));
}

void TStatRootSender::Flush(bool force)
{
    const bool mainOnly = IsMainThreadOnly();
    if (mainOnly && CurrentThreadId() != MainThreadId()) {
        if (!nonMainThreadLogged_.exchange(true))
            LogErrorWithStack(u"Process from non-main thread", Utf8ToStr(ClassName()));
        return;
    }
    if (!force && (IsSending() || ReadMonotonicMs() - lastSendTime_ < sendInterval_))
        return;

    TStatItemList items;
    TOwned<TMemoryStream> body = New<TMemoryStream>();
    {
        TCriticalSectionGuard guard(lock_.get());
        if (grouped_.empty() && other_.empty())
            return;
        if (force)
            LogDebug(GlobalLogger,
                     u"Force send GrpCount=" + IntToStr(static_cast<int32_t>(grouped_.size())) +
                         u" NonGrpCount=" + IntToStr(static_cast<int32_t>(other_.size())),
                     Utf8ToStr(ClassName()));
        AddUidItem();
        AddLastErrorItem();
        items = std::move(grouped_);
        for (auto& item : other_)
            items.push_back(std::move(item));
        grouped_.clear();
        other_.clear();
        RawByteString text;
        for (auto& item : items) {
            AppendUtf8(text, item->ToText());
            text += '\n';
        }
        body->WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
    }

    uint32_t crc = 0;
    const uint32_t size = static_cast<uint32_t>(body->GetSize());
    if (mainOnly)
        crc = hasher_->CalcBuffer(body->Memory(), size);
    else
        crc = CreateCRC32Hasher()->CalcBuffer(body->Memory(), size);
    UnicodeString url = GetSendUrl() + u"&chksum=" + Utf8ToStr(StatChecksumText(crc));
    if (!force)
        url += u"&ord=" + IntToStr(orderNumber_);
    body->SetPosition(0);
    SendBatch(url, New<TStatRootSendingInfo>(std::move(body), std::move(items), force));
    lastSendTime_ = ReadMonotonicMs();
    batchSent_ = true;
}

void TStatRootSender::OnSendResult(int32_t code, const RawByteString& error,
                                   TOwned<TStatRootSendingInfo> batch)
{
    OnSendResult(code, error, std::move(batch), code >= 200 && code <= 399);
}

void TStatRootSender::OnSendResult(int32_t code, const RawByteString& error,
                                   TOwned<TStatRootSendingInfo> batch, bool success)
{
    lastResultCode_ = code;
    lastError_ = error;
    if (success) {
        sendInterval_ = GetMinSendInterval();
        if (!batch->Forced())
            ++orderNumber_;
        return;
    }
    RequeueItems(*batch);
    IncreaseSendInterval();
}

void TStatRootSender::RequeueItems(TStatRootSendingInfo& batch)
{
    for (auto& item : batch.Items())
        if ((item->Flags() & kStatItemDropOnFailure) == 0)
            AddItem(std::move(item));
    batch.Items().clear();
}

void TStatRootSender::IncreaseSendInterval()
{
    if (sendInterval_ < GetMinSendInterval()) {
        sendInterval_ = GetMinSendInterval();
        return;
    }
    sendInterval_ = std::min(sendInterval_ * 2, GetMaxSendInterval());
}

// ---- the spool ----

void TStatRootSender::SaveSpool()
{
    const UnicodeString name = GetSpoolFileName();
    if (name.empty())
        return;
    const UnicodeString prefix = Utf8ToStr(ClassName());
    TCriticalSectionGuard guard(lock_.get());
    // Nothing to add: a spool another sender left stays as it is.
    if (grouped_.empty() && other_.empty())
        return;
    // The items another sender saved meanwhile (a second copy, a copy that
    // ended before this one) come first, as far as the file is whole. No
    // other sender saves or takes the spool from the reading to the rename,
    // which would drop its items or load the ones read here a second time.
    const TSpoolLock spoolLock(name, prefix);
    TStatItemList grouped;
    TStatItemList other;
    if (UnicodeFileExists(name))
        if (TOwned<TUnicodeFileStream> file = OpenFileStream(name, fomRead))
            ReadSpool(file.get(), grouped, other);
    const int32_t dropped = JoinQueueTo(grouped, other);
    if (dropped > 0)
        LogMessage(GlobalLogger, u"Spool items over the queue limits dropped: " + IntToStr(dropped), prefix);
    // Written whole or not at all: a cut spool would cost the next start
    // every item after the cut.
    bool written = false;
    const TReplaceFileResult result = ReplaceFileWith(name, 0600, [&](TStream* file) {
        bool ok = WriteStatSpoolBytes(file, kSpoolMagic, sizeof(kSpoolMagic)) &&
                  WriteValue(file, static_cast<int32_t>(grouped.size() + other.size()));
        for (TStatItemList* list : {&grouped, &other})
            for (auto& item : *list)
                ok = ok && item->SaveToStream(file);
        written = ok;
        return ok;
    });
    if (result == frNoTempFile)
        LogError(GlobalLogger, u"Unable to create " + name, prefix);
    else if (result != frSaved || !written)
        LogError(GlobalLogger, u"Unable to serialize stat to " + name, prefix);
}

int32_t TStatRootSender::JoinQueueTo(TStatItemList& grouped, TStatItemList& other)
{
    const size_t maxGrouped = static_cast<size_t>(std::max(GetMaxGroupedItems(), 0));
    const size_t maxOther = static_cast<size_t>(std::max(GetMaxOtherItems(), 0));
    int32_t dropped = 0;
    int32_t tooLong = 0;
    for (auto& item : grouped_) {
        if (!FitsSpool(*item)) {
            ++tooLong;
            continue;
        }
        auto* event = static_cast<TStatEventDataItem*>(item.get());
        const auto same =
            std::find_if(grouped.begin(), grouped.end(), [event](const TOwned<TStatDataItem>& there) {
                return static_cast<TStatEventDataItem*>(there.get())->SameEvent(*event);
            });
        if (same != grouped.end())
            static_cast<TStatEventDataItem*>(same->get())->Merge(*event);
        else if (grouped.size() < maxGrouped)
            grouped.push_back(std::move(item));
        else
            ++dropped;
    }
    for (auto& item : other_) {
        if (!FitsSpool(*item))
            ++tooLong;
        else if (other.size() < maxOther)
            other.push_back(std::move(item));
        else
            ++dropped;
    }
    grouped_.clear();
    other_.clear();
    if (tooLong > 0)
        LogError(GlobalLogger, u"Spool items too long dropped: " + IntToStr(tooLong), Utf8ToStr(ClassName()));
    return dropped;
}

void TStatRootSender::LoadSpool()
{
    const UnicodeString name = GetSpoolFileName();
    if (name.empty())
        return;
    // What a save cut off by a crash left beside the spool.
    RemoveStaleReplaceTemps(name);
    // The spool is taken out of the way before it is read: a sender that
    // saves meanwhile makes a new one instead of adding to the one read here
    // (which would then be deleted with its items).
    const UnicodeString taken = LoadingName(name, CurrentProcessId());
    TStatItemList grouped;
    TStatItemList other;
    {
        // No sender saves from the taking to the reading: what it read
        // before the taking would come back into the spool beside the items
        // loaded here.
        const TSpoolLock spoolLock(name, Utf8ToStr(ClassName()));
        // First the spools that loads cut off by a crash had taken (their
        // items are the older ones), each moved to this load's name before
        // it is read, so that a load of another process at the same time
        // cannot read it too. One of this process's own id is read first:
        // the others are moved onto its name.
        std::vector<UnicodeString> abandoned = AbandonedLoads(name);
        std::stable_partition(abandoned.begin(), abandoned.end(),
                              [&](const UnicodeString& file) { return file == taken; });
        for (const UnicodeString& file : abandoned)
            if (file == taken || UnicodeRenameFile(file, taken))
                ReadSpoolFile(taken, grouped, other);
        if (UnicodeFileExists(name)) {
            const UnicodeString source = UnicodeRenameFile(name, taken) ? taken : name;
            if (!ReadSpoolFile(source, grouped, other)) {
                LogError(GlobalLogger, u"Unable to open " + name, Utf8ToStr(ClassName()));
                if (source != name)
                    UnicodeRenameFile(source, name);
            }
        }
    }
    TCriticalSectionGuard guard(lock_.get());
    for (auto& item : grouped)
        grouped_.push_back(std::move(item));
    for (auto& item : other)
        other_.push_back(std::move(item));
}

bool TStatRootSender::ReadSpoolFile(const UnicodeString& fileName, TStatItemList& grouped,
                                    TStatItemList& other)
{
    TOwned<TUnicodeFileStream> file = OpenFileStream(fileName, fomRead);
    if (!file)
        return false;
    ReadSpool(file.get(), grouped, other);
    file.reset();
    UnicodeDeleteFile(fileName);
    return true;
}

// Reads the items as far as the file is whole (a file cut by a crash keeps
// what precedes the cut) and as far as the queues take them.
bool TStatRootSender::ReadSpool(TStream* stream, TStatItemList& grouped, TStatItemList& other)
{
    char magic[4] = {};
    if (!ReadExact(stream, magic, sizeof(magic)))
        return false;
    if (std::memcmp(magic, kSpoolMagic, sizeof(magic)) != 0) {
        int32_t value = 0;
        std::memcpy(&value, magic, sizeof(value));
        LogDebug(GlobalLogger, u"Version mismatch " + IntToStr(value), Utf8ToStr(ClassName()));
        return false;
    }
    int32_t count = 0;
    if (!ReadValue(stream, count))
        return false;
    const size_t maxGrouped = static_cast<size_t>(std::max(GetMaxGroupedItems(), 0));
    const size_t maxOther = static_cast<size_t>(std::max(GetMaxOtherItems(), 0));
    for (int32_t i = 0; i < count; ++i) {
        if (grouped.size() >= maxGrouped && other.size() >= maxOther) {
            LogMessage(GlobalLogger, u"Spool items over the queue limits dropped: " + IntToStr(count - i),
                       Utf8ToStr(ClassName()));
            break;
        }
        int32_t kind = 0;
        uint32_t flags = 0;
        UnicodeString text;
        if (!ReadValue(stream, kind) || kind < 0 || kind >= kStatItemKindCount || !ReadValue(stream, flags) ||
            !ReadSpoolString(stream, text))
            return false;
        if (kind != sikEvent) {
            if (other.size() < maxOther)
                other.push_back(New<TStatDataItem>(kind, text, flags));
            continue;
        }
        UnicodeString key;
        int32_t sequence = 0;
        int64_t firstTime = 0;
        int64_t lastTime = 0;
        int32_t repeatCount = 0;
        if (!ReadSpoolString(stream, key) || !ReadValue(stream, sequence) || !ReadValue(stream, firstTime) ||
            !ReadValue(stream, lastTime) || !ReadValue(stream, repeatCount))
            return false;
        if (grouped.size() < maxGrouped)
            grouped.push_back(New<TStatEventDataItem>(text, key, sequence, firstTime, lastTime, repeatCount));
    }
    return true;
}
