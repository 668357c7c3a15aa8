/*
 * Turns peer addresses into little-endian wire bytes and back, orders them, and holds message
 * payloads behind one counted interface. A payload is either serialised from a node or copied from
 * given bytes, and the message then keeps a counted reference to it. Messages own the rest of
 * their chain, while the blob list and the pending counters keep their own state apart from it.
 * Nothing here takes a lock, so callers that share a list or counters between threads must
 * serialise the calls.
 */
#include "net/intercom/InterComMessages.h"
#include "base/formats/NodeModel.h"
#include "base/formats/XmlWriter.h"
#include "base/io/Streams.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Received payloads start on this boundary.
constexpr uintptr_t kPayloadAlignment = 16;
// A full blob array grows by this many entries beyond the new count.
constexpr int32_t kBlobListGrowth = 128;

int CompareInt(int32_t a, int32_t b)
{
    // Compares instead of subtracting, because a difference such as INT32_MIN - 1 would overflow.
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

uint32_t ICGetLE32(const void* in)
{
    const auto* p = static_cast<const unsigned char*>(in);
    uint32_t v = 0;
    // Reads byte by byte, so neither the host's byte order nor the alignment of the input matters:
    // 78 56 34 12 gives 0x12345678. The cast comes before the shift because a byte of 0x80 or more
    // moved up by 24 would not fit a signed int.
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

void ICPutLE32(void* out, uint32_t value)
{
    auto* p = static_cast<unsigned char*>(out);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

// The first differing field decides. The result is 0 exactly when all five fields match, so it
// agrees with operator== on what counts as the same peer.
int CompareICAddress(const TICAddress& a, const TICAddress& b)
{
    if (int c = CompareInt(a.Field1, b.Field1))
        return c;
    if (int c = CompareInt(a.Field2, b.Field2))
        return c;
    if (int c = CompareInt(a.Field3, b.Field3))
        return c;
    if (int c = CompareInt(a.Field4, b.Field4))
        return c;
    return CompareInt(a.Field5, b.Field5);
}

RawByteString ICAddressToBytes(const TICAddress& address)
{
    RawByteString bytes(kICAddressSize, '\0');
    const int32_t fields[] = {address.Field1, address.Field2, address.Field3, address.Field4, address.Field5};
    // A negative field goes out as its two's complement: -1 becomes FF FF FF FF, and the cast in
    // ICAddressFromBytes restores it.
    for (size_t i = 0; i < 5; ++i)
        ICPutLE32(bytes.data() + 4 * i, static_cast<uint32_t>(fields[i]));
    return bytes;
}

bool ICAddressFromBytes(const void* data, int32_t size, TICAddress& address)
{
    if (size != kICAddressSize || !data)
        return false;
    const auto* p = static_cast<const unsigned char*>(data);
    address.Field1 = static_cast<int32_t>(ICGetLE32(p));
    address.Field2 = static_cast<int32_t>(ICGetLE32(p + 4));
    address.Field3 = static_cast<int32_t>(ICGetLE32(p + 8));
    address.Field4 = static_cast<int32_t>(ICGetLE32(p + 12));
    address.Field5 = static_cast<int32_t>(ICGetLE32(p + 16));
    return true;
}

int TICAddressOrderedList::Compare(const TICAddress& a, const TICAddress& b) const
{
    return CompareICAddress(a, b);
}

void* TICMessageZeroData::GetInterface(const TGUID& iid)
{
    // The cast picks the interface's own subobject before the type is lost in void*; a plain this
    // could point elsewhere in the object.
    if (iid == IICMessageData::IID)
        return static_cast<IICMessageData*>(this);
    return TInterfacedObject::GetInterface(iid);
}

TIntf<IICMessageData> ICZeroData()
{
    // Sharing one instance works because its Clear does nothing, so one holder cannot change it
    // for another.
    static const TIntf<IICMessageData> shared(NewIntf<TICMessageZeroData>());
    return shared;
}

TICMessageMemoryStreamData::TICMessageMemoryStreamData(TOwned<TNOMNode> node) : stream_(New<TMemoryStream>())
{
    SaveNOMToStream(stream_.get(), node.get(), XMLF_BOM);
}

const void* TICMessageMemoryStreamData::GetData()
{
    return stream_->Memory();
}

int32_t TICMessageMemoryStreamData::GetSize()
{
    return static_cast<int32_t>(stream_->GetSize());
}

void TICMessageMemoryStreamData::Clear()
{
    stream_->Clear();
}

void* TICMessageMemoryStreamData::GetInterface(const TGUID& iid)
{
    if (iid == IICMessageData::IID)
        return static_cast<IICMessageData*>(this);
    return TInterfacedObject::GetInterface(iid);
}

TICMessageAlignMemData::TICMessageAlignMemData(const void* data, int32_t size)
{
    if (size <= 0)
        return;
    block_ = static_cast<char*>(std::malloc(static_cast<size_t>(size) + kPayloadAlignment - 1));
    if (!block_)
        throw std::bad_alloc();
    const auto address = reinterpret_cast<uintptr_t>(block_);
    // Moves up to the next multiple of 16, at most 15 bytes, which the allocation added. An
    // address ending in hex 8 moves by 8; the outer remainder turns a move of 16 into 0 for a
    // block already aligned.
    aligned_ = block_ + ((kPayloadAlignment - address % kPayloadAlignment) % kPayloadAlignment);
    std::memcpy(aligned_, data, static_cast<size_t>(size));
    size_ = size;
}

TICMessageAlignMemData::~TICMessageAlignMemData()
{
    std::free(block_);
}

void TICMessageAlignMemData::Clear()
{
    std::free(block_);
    // Without this the destructor would free the same block again.
    block_ = aligned_ = nullptr;
    size_ = 0;
}

void* TICMessageAlignMemData::GetInterface(const TGUID& iid)
{
    if (iid == IICMessageData::IID)
        return static_cast<IICMessageData*>(this);
    return TInterfacedObject::GetInterface(iid);
}

TIntf<IICMessageData> ICCopyData(const void* data, int32_t size)
{
    if (size <= 0)
        return ICZeroData();
    return NewIntf<TICMessageAlignMemData>(data, size);
}

TICMessage::TICMessage(TICMessageKind kind, const TICAddress& address, TIntf<IICMessageData> data)
    : Kind(kind), Address(address), Data(std::move(data))
{
}

void TICMessage::BeforeDestruction()
{
    // Unlinked one by one so that a long chain does not recurse.
    TICMessage* next = Next;
    Next = nullptr;
    while (next) {
        // Read before the free, which destroys the link. With its Next cleared, the freed message
        // finds no chain of its own to walk.
        TICMessage* after = next->Next;
        next->Next = nullptr;
        Free(next);
        next = after;
    }
}

TOwned<TICMessage> NewICXmlMessage(const TICAddress& address, TOwned<TNOMNode> node)
{
    return New<TICMessage>(ickXml, address, NewIntf<TICMessageMemoryStreamData>(std::move(node)));
}

void TBlobList::Add(TIntf<IICMessageData> data)
{
    // The array's size is its capacity and count_ the part in use. The first Add makes 129
    // entries, the 130th makes 258.
    if (count_ == static_cast<int32_t>(items_.size()))
        items_.resize(static_cast<size_t>(count_ + 1 + kBlobListGrowth));
    items_[static_cast<size_t>(count_++)] = std::move(data);
}

void TBlobList::Clear()
{
    // Drops the payload references but keeps the array for later Adds.
    for (int32_t i = 0; i < count_; ++i)
        items_[static_cast<size_t>(i)].Reset();
    count_ = 0;
}

void TICPendingCounters::Inc(int32_t index)
{
    if (index >= 1 && index <= kICMaxTargetIndex)
        ++Counters[index];
}

void TICPendingCounters::Dec(int32_t index)
{
    if (index >= 1 && index <= kICMaxTargetIndex)
        --Counters[index];
}

void TICPendingCounters::Clear()
{
    std::memset(Counters, 0, sizeof(Counters));
}

bool TICPendingCounters::CheckOverflow(TICMessage* message)
{
    const int32_t index = message->TargetIndex;
    // With a limit of 5, a counter of 5 passes and 6 is refused. The counter itself is left
    // unchanged.
    if (index < 1 || index > kICMaxTargetIndex || Counters[index] <= message->PendingLimit)
        return false;
    if (OnOverflow)
        OnOverflow(message, Counters[index]);
    return true;
}
