// InterCom messages: the 20-byte peer address, the message object with its
// counted payload holders, the blob list and the per-target pending counters.
//
// A message is one frame on the wire; messages may be chained to be queued as
// one unit, and freeing a message frees the rest of its chain. Payloads are
// shared, never copied, on the way out.
#pragma once

#include "base/containers/OrderedLists.h"
#include "base/core/CoreTypes.h"
#include "base/core/Interfaces.h"
#include "base/core/Methods.h"
#include "base/core/RootObject.h"

#include <cstdint>
#include <vector>

class TNOMNode;
class TMemoryStream;

// Five 32-bit fields. The self-service client puts its per-process sequence
// number in Field2 and its role in Field4.
struct TICAddress
{
    int32_t Field1 = 0;
    int32_t Field2 = 0;
    int32_t Field3 = 0;
    int32_t Field4 = 0;
    int32_t Field5 = 0;

    bool IsEmpty() const { return Field1 == 0 && Field2 == 0 && Field3 == 0 && Field4 == 0 && Field5 == 0; }
    int32_t Role() const { return Field4; }
    bool operator==(const TICAddress&) const = default;
};

// The size of an address on the wire.
constexpr int32_t kICAddressSize = 20;

// Unsigned 32-bit little-endian numbers of frames and addresses.
uint32_t ICGetLE32(const void* in);
void ICPutLE32(void* out, uint32_t value);

// Field 1 first, each field as a signed number.
int CompareICAddress(const TICAddress& a, const TICAddress& b);
// The five fields, each 32-bit little-endian.
RawByteString ICAddressToBytes(const TICAddress& address);
// Answers False (address untouched) unless size is exactly kICAddressSize.
bool ICAddressFromBytes(const void* data, int32_t size, TICAddress& address);

// Peer address to peer object; an address already present is not added again.
class TICAddressOrderedList : public TOrderedListGen<TICAddress>
{
    QS_CLASS(TICAddressOrderedList, TOrderedListGen<TICAddress>)
    int Compare(const TICAddress& a, const TICAddress& b) const override;
};

// A counted payload.
struct IICMessageData : virtual IInterface
{
    static constexpr TGUID IID{0xB9E8DD19, 0xD3BB, 0x4340, {0x8E, 0x31, 0x10, 0xFF, 0x87, 0x89, 0x8C, 0x22}};
    virtual const void* GetData() = 0;
    virtual int32_t GetSize() = 0;
    virtual void Clear() = 0;
};

// No bytes. Every empty payload is the one shared instance of ICZeroData.
class TICMessageZeroData : public TInterfacedObject, public IICMessageData
{
    QS_CLASS(TICMessageZeroData, TInterfacedObject)

    const void* GetData() override { return nullptr; }
    int32_t GetSize() override { return 0; }
    void Clear() override {}

protected:
    void* GetInterface(const TGUID& iid) override;
};

// The shared empty payload.
TIntf<IICMessageData> ICZeroData();

// A node serialised as UTF-8 with a byte-order mark and no declaration.
class TICMessageMemoryStreamData : public TInterfacedObject, public IICMessageData
{
    QS_CLASS(TICMessageMemoryStreamData, TInterfacedObject)

    // Serialises the node and frees it.
    explicit TICMessageMemoryStreamData(TOwned<TNOMNode> node);

    const void* GetData() override;
    int32_t GetSize() override;
    void Clear() override;

protected:
    void* GetInterface(const TGUID& iid) override;

private:
    TOwned<TMemoryStream> stream_;
};

// A copy of given bytes in a block aligned to 16 bytes.
class TICMessageAlignMemData : public TInterfacedObject, public IICMessageData
{
    QS_CLASS(TICMessageAlignMemData, TInterfacedObject)

    TICMessageAlignMemData(const void* data, int32_t size);
    ~TICMessageAlignMemData() override;
    TICMessageAlignMemData(const TICMessageAlignMemData&) = delete;
    TICMessageAlignMemData& operator=(const TICMessageAlignMemData&) = delete;

    const void* GetData() override { return aligned_; }
    int32_t GetSize() override { return size_; }
    void Clear() override;

protected:
    void* GetInterface(const TGUID& iid) override;

private:
    char* block_ = nullptr;
    char* aligned_ = nullptr;
    int32_t size_ = 0;
};

// A copy of the bytes, or the shared empty payload for size 0.
TIntf<IICMessageData> ICCopyData(const void* data, int32_t size);

enum TICMessageKind : int32_t {
    ickInit = 0,
    ickDisconnect = 1,
    ickBlob = 2,
    ickXml = 3,
};

// The highest target index that is counted; 0 is not counted.
constexpr int32_t kICMaxTargetIndex = 255;

class TICMessage : public TObject
{
    QS_CLASS(TICMessage, TObject)

    TICMessage() = default;
    TICMessage(TICMessageKind kind, const TICAddress& address, TIntf<IICMessageData> data);
    // Frees the rest of the chain.
    void BeforeDestruction() override;

    TICMessageKind Kind = ickInit;
    // Received messages: the sender; sent messages: the destination.
    TICAddress Address;
    TIntf<IICMessageData> Data;
    // 1..255 counts the message in that slot; 0 does not count it.
    int32_t TargetIndex = 0;
    // Refused when more than this many messages of its target are pending.
    int32_t PendingLimit = 0;
    // The next message of a chain; owned.
    TICMessage* Next = nullptr;
};

// A message of kind XML whose payload is the serialised node (freed).
TOwned<TICMessage> NewICXmlMessage(const TICAddress& address, TOwned<TNOMNode> node);

// Payloads received since a peer's last XML message.
class TBlobList : public TObject
{
    QS_CLASS(TBlobList, TObject)

    // Appends; a full array grows to the new count plus 128.
    void Add(TIntf<IICMessageData> data);
    // Releases every item; the count becomes 0.
    void Clear();

    int32_t Count() const { return count_; }
    IICMessageData* Get(int32_t index) const { return items_[static_cast<size_t>(index)].Get(); }

private:
    std::vector<TIntf<IICMessageData>> items_;
    int32_t count_ = 0;
};

// Told about a refused message and the counter of its target.
using TICOverflowHandler = TMethodPtr<void(TICMessage* message, int32_t pending)>;

struct TICPendingCounters
{
    int32_t Counters[256] = {};
    TICOverflowHandler OnOverflow;

    // Change the counter of an index in 1..255; other indexes are ignored.
    void Inc(int32_t index);
    void Dec(int32_t index);
    void Clear();
    // True (after calling the handler) when the message's target index is in
    // 1..255 and its counter is above the message's pending limit.
    bool CheckOverflow(TICMessage* message);
};
