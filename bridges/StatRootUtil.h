// The statistics sender core (module StatRootUtil): the queue of statistics
// items, the merging of repeated events, the text line of every item, the
// batch that carries the whole queue in one request, the send rhythm with
// its back-off, and the optional "VER1" spool file. The server, the HTTP
// call, the identities and the personas come from the subclass.
//
// Lines are TAB-separated "name:value" fields after the kind name; every
// line of a batch ends with LF. An event line: EV, gtype, gdistr, ev, zm,
// pers, uidtyp, uid, vid, scnt, clts, extinf, tag, tag2..tag5, repcnt,
// repsec (span of the merged occurrences, for any two times; below 0 written
// 3000000001, above 2147483647 written 3000000002). An event's text, and its
// log line, hold at most kStatMaxTextBytes bytes of UTF-8, cut between
// characters, after every "code=" and "state=" value in it was masked as
// AddressLogText masks it (the text of every event, whoever sends it: an
// address refused by the URL policy, a page's message). Two events with equal texts and keys merge (smaller
// sequence number, earlier first time, later last time, counts added up to the 32-bit limits). At most
// GetMaxGroupedItems events are queued (a further distinct one is dropped, logged once per sender) and
// GetMaxOtherItems other items (a further one becomes event 999 with its kind as tag).
//
// Flush (main thread when IsMainThreadOnly; from another thread it logs
// "Process from non-main thread" once and does nothing): unless forced, only
// when nothing is in flight and the send interval has passed since the last
// batch, on the monotonic clock (setting the local clock back does not hold
// batches back). An empty queue sends nothing. Otherwise the identity item ("UID",
// unless a queued item names the user) and the last-send-result item ("LSR":
// the last HTTP status, -3 before any answer, and the escaped transport
// error) are queued, both queues move into one batch, and SendBatch gets
// GetSendUrl + "&chksum=" + the body's CRC-32 in lower-case hex + "&ord=" +
// the order number (not for a forced batch). OnSendResult: 200..399 is
// success (interval back to the minimum; the order number grows unless
// forced); anything else drops the batch's flag-1 items, queues the others
// again and doubles the interval up to the maximum.
//
// AddEvent, AddItem and AddUidItem may be called from any thread (one
// recursive lock guards both queues; sequence numbers come from one atomic
// process-wide counter). Times: event times are Unix seconds and the send
// times monotonic milliseconds, both read fresh from the process clock's
// source (base/time/ProcessClock), so tests step them.
//
// The spool (when GetSpoolFileName names one) is shared by every sender of
// its name, one after another or at once (a second copy of the program):
// the destructor adds the queues to the spool that is there (its items
// first, an equal event merged into one of them, the whole at most
// GetMaxGroupedItems events and GetMaxOtherItems other items) and writes it
// whole or not at all (ReplaceFileWith); an empty queue leaves it as it is.
// LoadSpool, called by the owner once it alone loads the spool (the
// launcher: once it holds the single-instance lock), moves the spool out of
// the way (to its name + "." + the process id + ".loading"), queues its
// items after those queued and deletes it; first it takes the same way what
// loads of processes no longer running left under such names (a crash
// between the taking and the deleting). Reading keeps
// the items before a cut or a broken item (a kind outside the table, a
// string longer than kStatMaxSpoolStringBytes, logged, or than the bytes
// left), within the same limits; a file that does not start with "VER1"
// loads nothing. The destructor's reading and rename, and the load's
// taking-away and reading, hold an exclusive lock on the spool's name +
// ".lock" (flock: senders of this and of other processes wait for each
// other, up to 5 s, then go on without it, logged); the holder deletes
// the lock file as it lets go. An item the sender did not make itself,
// with a string over that bound, is not spooled (logged).
#pragma once

#include "base/containers/GameId.h"
#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class TCRC32BaseHasher;
class TCriticalSection;
class TMemoryStream;
class TStream;

// Item kinds: the index of the item's name ("EV", "BITS", "GST", "MRR",
// "HW6", "PING", "SPD", "UID", "LSR"). Kinds 1 to 6 have no producer here.
enum TStatItemKind : int32_t {
    sikEvent = 0,
    sikBits,
    sikGst,
    sikMrr,
    sikHw6,
    sikPing,
    sikSpd,
    sikUid,
    sikLastSendResult,
};
inline constexpr int32_t kStatItemKindCount = sikLastSendResult + 1;
// The item's name; empty for a kind outside the table.
const char* StatItemKindName(int32_t kind);

// Item flags: dropped when its batch fails; names the user.
inline constexpr uint32_t kStatItemDropOnFailure = 1;
inline constexpr uint32_t kStatItemNamesUser = 2;

// Events the core queues itself.
inline constexpr int32_t kStatEventItemDropped = 999;
// The most UTF-8 bytes of an event's text and of its log line.
inline constexpr size_t kStatMaxTextBytes = 2048;
// The most UTF-8 bytes of every other free-text value of an item (an
// event's attribution, persona, user and visitor ids, the identity's user
// id, the last send's error), escaped and cut between characters: the queue
// counts items, not bytes, and the spool's reader bounds its strings.
inline constexpr size_t kStatMaxValueBytes = 16384;
// The longest string a sender writes to the spool: an event's text, with
// its four numbers at their longest (11 characters) and its four values at
// kStatMaxValueBytes ("gtype:", "gdistr:", "ev:", "zm:", "pers:", "uidtyp:",
// "uid:", "vid:" and 7 TABs). Its key, the identity's and the last send's
// texts are shorter. A spool string announced longer is a broken spool.
inline constexpr size_t kStatMaxSpoolStringBytes =
    (6 + 7 + 3 + 3 + 5 + 7 + 4 + 4) + 4 * 11 + 7 + 4 * kStatMaxValueBytes;
// repsec values of a span below 0 and above 2147483647.
inline constexpr int64_t kStatSpanNegative = 3000000001LL;
inline constexpr int64_t kStatSpanTooLong = 3000000002LL;

// A value for an item field: CR LF, then each TAB, CR and LF become "|",
// other bytes below 0x20 are removed (worked on the UTF-8 bytes).
UnicodeString StatEscapeValue(const UnicodeString& value);
RawByteString StatEscapeError(const RawByteString& value);

// The spool's string form: the UTF-8 length as 16 bits (65535 and 32 bits
// when longer), then the bytes; integers little-endian. False (and an Error
// line "StatRoot: Unable to write <n>") on a short write.
bool WriteStatSpoolString(TStream* stream, const UnicodeString& text);
bool WriteStatSpoolBytes(TStream* stream, const void* data, int32_t count);

// One queued item.
class TStatDataItem : public TObject
{
    QS_CLASS(TStatDataItem, TObject)

    TStatDataItem(int32_t kind, const UnicodeString& text, uint32_t flags);

    // Writes kind, flags and text to the spool; false on a short write.
    virtual bool SaveToStream(TStream* stream);
    // The kind name, TAB and the text (no line end).
    virtual UnicodeString ToText();

    const UnicodeString& Text() const { return text_; }
    int32_t Kind() const { return kind_; }
    uint32_t Flags() const { return flags_; }

private:
    UnicodeString text_;
    int32_t kind_;
    uint32_t flags_;
};

// One statistics event, standing for RepeatCount equal ones.
class TStatEventDataItem : public TStatDataItem
{
    QS_CLASS(TStatEventDataItem, TStatDataItem)

    // Both times the given Unix time, count 1, the next sequence number.
    TStatEventDataItem(const UnicodeString& text, const UnicodeString& key, int64_t unixTime);
    // An item read back from the spool.
    TStatEventDataItem(const UnicodeString& text, const UnicodeString& key, int32_t sequence,
                       int64_t firstTime, int64_t lastTime, int32_t repeatCount);

    bool SaveToStream(TStream* stream) override;
    UnicodeString ToText() override;

    // Same text and key, character for character.
    bool SameEvent(const TStatEventDataItem& other) const;
    // Joins an equal event into this one.
    void Merge(const TStatEventDataItem& other);

    const UnicodeString& Key() const { return key_; }
    int32_t Sequence() const { return sequence_; }
    int64_t FirstTime() const { return firstTime_; }
    int64_t LastTime() const { return lastTime_; }
    int32_t RepeatCount() const { return repeatCount_; }

    // The next number of the process-wide counter (the first is 1).
    static int32_t NextSequence();

private:
    UnicodeString key_;
    int32_t sequence_;
    int64_t firstTime_;
    int64_t lastTime_;
    int32_t repeatCount_;
};

using TStatItemList = std::vector<TOwned<TStatDataItem>>;

// One batch in flight: the body, the items it was made from and whether a
// forced flush made it. Owns all of them.
class TStatRootSendingInfo : public TObject
{
    QS_CLASS(TStatRootSendingInfo, TObject)

    TStatRootSendingInfo(TOwned<TMemoryStream> body, TStatItemList items, bool forced);
    ~TStatRootSendingInfo() override;

    TMemoryStream* Body() const { return body_.get(); }
    TStatItemList& Items() { return items_; }
    bool Forced() const { return forced_; }

private:
    TOwned<TMemoryStream> body_;
    TStatItemList items_;
    bool forced_;
};

// The identities of a game's events.
struct TStatUserIds
{
    int32_t UidType = 0;
    UnicodeString Uid;
    UnicodeString Attribution;
    UnicodeString Vid;
};

class TStatRootSender : public TObject
{
    QS_CLASS(TStatRootSender, TObject)

    TStatRootSender();
    ~TStatRootSender() override;
    TStatRootSender(const TStatRootSender&) = delete;
    TStatRootSender& operator=(const TStatRootSender&) = delete;
    void AfterConstruction() override;
    // Saves the spool (when named); a batch in flight is the transport's.
    void BeforeDestruction() override;

    // ---- the subclass's operations ----

    // The batch URL without checksum and order.
    virtual UnicodeString GetSendUrl() = 0;
    // TypeId "." Id.
    virtual UnicodeString GameIdToStr(const TGameId& game);
    // "Event: {<id>}" (log text).
    virtual UnicodeString EventToStr(int32_t eventId);
    virtual int32_t GetMaxGroupedItems() { return 1000; }
    virtual int32_t GetMaxOtherItems() { return 2000; }
    virtual TStatUserIds GetUserIds(const TGameId& game) = 0;
    virtual UnicodeString GetPersId(const TGameId& game) = 0;
    virtual int64_t GetMinSendInterval() { return 2000; }
    virtual int64_t GetMaxSendInterval() { return 150000; }
    virtual bool IsMainThreadOnly() { return true; }
    // A batch is in flight.
    virtual bool IsSending() = 0;
    // Hands the batch to the transport, which answers through OnSendResult.
    virtual void SendBatch(const UnicodeString& url, TOwned<TStatRootSendingInfo> batch) = 0;
    // Empty: no spool.
    virtual UnicodeString GetSpoolFileName() { return {}; }

    // The operating-system code of the query.
    static int32_t GetOsCode() { return 2; }

    // ---- entry points ----

    // Builds, queues and logs one event (any thread).
    void AddEvent(int32_t eventId, const TGameId& game, uint64_t tag1, uint64_t tag2, uint64_t tag3,
                  uint64_t tag4, uint64_t tag5, const UnicodeString& text);
    // Takes the item over; queues, merges or drops it (any thread).
    void AddItem(TOwned<TStatDataItem> item);
    // Queues the identity item unless a queued item names the user.
    void AddUidItem();
    // Queues the spool's items and deletes it (see above); nothing without
    // a spool name or file.
    void LoadSpool();
    void Flush(bool force);
    // One answer of a batch; takes the batch over and frees it. Success is
    // a code of 200..399 unless the transport says otherwise (an answer
    // that did not come from the statistics server is a failure whatever
    // its status).
    void OnSendResult(int32_t code, const RawByteString& error, TOwned<TStatRootSendingInfo> batch);
    void OnSendResult(int32_t code, const RawByteString& error, TOwned<TStatRootSendingInfo> batch,
                      bool success);
    // The back-off step.
    void IncreaseSendInterval();

    // ---- state ----

    int64_t SendInterval() const { return sendInterval_; }
    // Monotonic milliseconds (ReadMonotonicMs) of the last batch.
    int64_t LastSendTime() const { return lastSendTime_; }
    // A batch was handed to the transport in this sender's life.
    bool BatchSent() const { return batchSent_; }
    int32_t LastResultCode() const { return lastResultCode_; }
    int32_t OrderNumber() const { return orderNumber_; }
    int32_t GroupedCount();
    int32_t OtherCount();

protected:
    // Queues "LSR" with the last result, then sets it to -2 and the error
    // empty.
    void AddLastErrorItem();
    // Queues the batch's items again, but those with kStatItemDropOnFailure,
    // which are freed; the batch keeps its body.
    void RequeueItems(TStatRootSendingInfo& batch);

private:
    void DropGroupedItem(TOwned<TStatDataItem> item);
    bool QueueNamesUser() const;
    void SaveSpool();
    // Moves the queued items into the spool's lists, within the limits;
    // answers how many did not fit.
    int32_t JoinQueueTo(TStatItemList& grouped, TStatItemList& other);
    bool ReadSpool(TStream* stream, TStatItemList& grouped, TStatItemList& other);
    // Reads the spool file and deletes it; False when it cannot be opened.
    bool ReadSpoolFile(const UnicodeString& fileName, TStatItemList& grouped, TStatItemList& other);

    RawByteString lastError_;
    TOwned<TCriticalSection> lock_;
    TStatItemList grouped_;
    TStatItemList other_;
    int64_t sendInterval_ = 0;
    TOwned<TCRC32BaseHasher> hasher_;
    int64_t lastSendTime_ = 0;
    int32_t lastResultCode_ = -3;
    int32_t orderNumber_ = 1;
    bool batchSent_ = false;
    std::atomic<bool> nonMainThreadLogged_{false};
    bool tooManyGroupedLogged_ = false;
};

// The body's CRC-32 as the query writes it: lower-case hex, no leading
// zeros, at least one digit.
RawByteString StatChecksumText(uint32_t crc);
