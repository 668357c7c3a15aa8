/*
 * Receives messages from connected processes and routes them to handlers. ProcessMessages takes
 * them from the queue and HandleMessage acts on their kind: a client object is created on init,
 * collects blobs, has its XML dispatched and is freed on disconnect. For XML the message is parsed
 * into a node tree, whose root name selects the container that checks the role and calls the
 * handler. The lookup table is built once per client class, at its first XML message, and points
 * to containers owned by the map. Handlers must therefore be registered before messages are
 * processed.
 */
#include "net/intercom/InterComDispatch.h"

#include "base/core/Exceptions.h"
#include "base/debug/BaseDebug.h"
#include "base/formats/XmlReader.h"
#include "base/system/ProcessUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"

#include <algorithm>

// ---------------------------------------------------------------------------
// TReadMemoryStream

TReadMemoryStream::TReadMemoryStream(const void* data, int64_t size)
{
    // The const is cast away only to suit SetPointer; the data stays unchanged through this class
    // because Write throws.
    SetPointer(const_cast<void*>(data), size);
}

int32_t TReadMemoryStream::Write(const void*, int32_t)
{
    throw EStreamError(ClassName());
}

// ---------------------------------------------------------------------------
// The map

void AddXmlRootMap(TICXmlRootMapDynArray& roots, const TNOMNodeClassMap* map, int32_t count)
{
    roots.push_back(TICXmlRootMap{map, count});
}

TICXmlDispatchMap::TICXmlDispatchMap() : containers_(New<TPointerOrderedList>()) {}

void TICXmlDispatchMap::BeforeDestruction()
{
    // Add releases the containers into the list as plain pointers, so they have to be freed here.
    containers_->ClearAndFreeObjects();
    TObject::BeforeDestruction();
}

void TICXmlDispatchMap::Add(const TNOMNodeClass& nodeClass, TOwned<TICXmlDispatchContainer> container)
{
    int32_t index;
    // A second registration for the same node class replaces the first. The old container leaves
    // the list before it is freed, so the list never holds a dead pointer.
    if (containers_->Find(nodeClass.Info(), index)) {
        TObject* old = containers_->GetValue(index);
        containers_->Delete(index);
        Free(old);
    }
    containers_->Add(nodeClass.Info(), container.release());
}

void TICXmlDispatchMap::BuildDispatchData(TICXmlDispatchData& data, const TICXmlRootMapDynArray& roots) const
{
    // Merges all roots into one list sorted by name. If a name occurs twice, the entry met first
    // stays: roots (b, a) and (a, c) give a, b, c, with a taken from the first root.
    TNOMNodeClassMapDynArray all;
    for (const TICXmlRootMap& root : roots)
        for (int32_t i = 0; i < root.Count; ++i) {
            const TNOMNodeClassMap& entry = root.Map[i];
            auto at = std::lower_bound(all.begin(), all.end(), entry.Name,
                                       [](const TNOMNodeClassMap& e, const UnicodeString& name) {
                                           return CompareNOMNames(e.Name, name) < 0;
                                       });
            if (at == all.end() || at->Name != entry.Name)
                all.insert(at, entry);
        }
    data.ClassMap.clear();
    data.Containers.clear();
    for (const TNOMNodeClassMap& entry : all) {
        auto* container =
            static_cast<TICXmlDispatchContainer*>(containers_->FindValue(entry.NodeClass.Info()));
        // Names without a registered handler are left out of both lists, which keeps their indexes
        // in step; Dispatch relies on that. If none remains, the class map stays empty and the
        // next XML message builds it again.
        if (!container)
            continue;
        data.ClassMap.push_back(entry);
        data.Containers.push_back(container);
    }
}

bool TICXmlDispatchMap::Dispatch(TICMessage* message, TICDispatchClient* client,
                                 const TICXmlDispatchData& data)
{
    if (data.ClassMap.empty()) {
        LogError(GlobalLogger, u"Empty dispatch data");
        return false;
    }
    const int32_t count = static_cast<int32_t>(data.ClassMap.size());
    // A message without data is read as an empty stream.
    TOwned<TReadMemoryStream> stream = New<TReadMemoryStream>(
        message->Data ? message->Data->GetData() : nullptr, message->Data ? message->Data->GetSize() : 0);
    UnicodeString errorText;
    TOwned<TNOMNode> root = LoadNOMFromStream(stream.get(), errorText, data.ClassMap.data(), count);
    if (!errorText.empty()) {
        LogError(GlobalLogger, errorText);
        return false;
    }
    if (!root) {
        LogError(GlobalLogger, u"Empty Root node");
        return false;
    }
    // The name is copied now because the handler gets the root by reference and may take the tree,
    // while the error line below still needs the name.
    const UnicodeString name = root->Name;
    const int32_t index = IndexOfNOMNodeClass(name, data.ClassMap.data(), count);
    if (index < 0) {
        LogError(GlobalLogger, u"Unmapped " + name);
        return false;
    }
    if (data.Containers[static_cast<size_t>(index)]->Dispatch(root, client))
        return true;
    LogError(GlobalLogger, u"Protocol error " + name);
    return false;
}

// ---------------------------------------------------------------------------
// Clients

TICDispatchClient::TICDispatchClient(TICDispatchServer* server, const TICAddress& address)
    : server_(server), blobs_(New<TBlobList>()), address_(address)
{
}

TICXmlDispatchData& TICDispatchClient::GetDispatchData()
{
    // The table belongs to the client's actual class, so all clients of one class on this server
    // share it.
    return server_->DispatchDataFor(ClassType());
}

// Without an override no root names are mapped, so XML for such a client ends as empty dispatch
// data.
void TICDispatchClient::GetRootMap(TICXmlRootMapDynArray&) {}

bool TICDispatchClient::CanDispatch()
{
    return true;
}

void TICDispatchClient::OnConnect() {}

void TICDispatchClient::OnDisconnect() {}

// ---------------------------------------------------------------------------
// The dispatch server

TICDispatchServer::TClientEventContainer::TClientEventContainer(TICClientEventHandler handler, int32_t role,
                                                                TICDispatchGate gate)
    : handler_(handler), role_(role), gate_(gate)
{
}

bool TICDispatchServer::TClientEventContainer::Dispatch(TOwned<TNOMNode>& root, TICDispatchClient* client)
{
    const int32_t role = client ? client->Role() : 0;
    // The role must equal the one given to AddHandler. A mismatch answers false, which the caller
    // also logs as a protocol error.
    if (role != role_) {
        LogError(GlobalLogger, u"Wrong Role: ref=" + IntToStr(role_) + u" vs " + IntToStr(role));
        return false;
    }
    if (!client->CanDispatch() || (gate_ && !gate_())) {
        LogError(GlobalLogger, root ? u"Drop " + root->Name.Str() : UnicodeString(u"Drop event"));
        // A dropped event counts as handled, so the caller does not report a protocol error for a
        // client or gate that is merely not ready.
        return true;
    }
    return handler_(client, root);
}

TICDispatchServer::TICDispatchServer(const UnicodeString& socketName)
    : TICServer(socketName), map_(New<TICXmlDispatchMap>()), clients_(New<TICAddressOrderedList>())
{
    SetBlobCap(kICMaxBlobsBeforeXml, kICMaxBlobBytesBeforeXml);
}

TICDispatchServer::~TICDispatchServer() = default;

void TICDispatchServer::BeforeDestruction()
{
    // The clients are freed before the map, and the map's containers go last; the tables in
    // dispatchData_ still point to those containers and must not be used after this.
    TICServer::BeforeDestruction();
    clients_->ClearAndFreeObjects();
    map_.reset();
}

TICXmlDispatchData& TICDispatchServer::DispatchDataFor(TClass clientClass)
{
    for (auto& [owner, data] : dispatchData_)
        if (owner == clientClass)
            return *data;
    // Each table is allocated separately, so references handed out earlier stay valid when the
    // vector grows, for example during a nested ProcessMessages call.
    dispatchData_.emplace_back(clientClass, std::make_unique<TICXmlDispatchData>());
    return *dispatchData_.back().second;
}

void TICDispatchServer::GetClientClass(int32_t, TICDispatchClientClass&) {}

void TICDispatchServer::AddHandler(const TNOMNodeClass& nodeClass, TICClientEventHandler handler,
                                   int32_t role, TICDispatchGate gate)
{
    map_->Add(nodeClass, New<TClientEventContainer>(handler, role, gate));
}

int64_t TICDispatchServer::NowMs()
{
    return MonotonicMilliseconds();
}

void TICDispatchServer::ProcessMessages(int32_t timeLimit)
{
    // A depth above 0 means a handler called back into this method. That is reported once per
    // server, and the messages are processed all the same.
    if (depth_ > 0 && !reenterReported_) {
        reenterReported_ = true;
        LogErrorWithStack(u"Reenter " + IntToStr(depth_), Utf8ToStr(ClassName()));
    }
    // Lowers the depth on every way out, also when a handler throws; otherwise later calls would
    // look nested.
    struct TDepth
    {
        int32_t& depth;
        explicit TDepth(int32_t& d) : depth(d) { ++depth; }
        ~TDepth() { --depth; }
    } depthGuard(depth_);
    const int64_t start = NowMs();
    while (TOwned<TICMessage> message = GetNextMessage()) {
        HandleMessage(message.get());
        // The limit is checked after each message, so at least one waiting message is handled.
        // With a limit of 10 and messages of 4 ms each, the loop stops after the third, at 12 ms.
        // A limit of 0 or less empties the queue.
        if (timeLimit > 0 && NowMs() - start >= timeLimit)
            break;
    }
}

void TICDispatchServer::HandleMessage(TICMessage* message)
{
    switch (message->Kind) {
    case ickInit:
        // Only init creates a client; the other kinds are ignored for an unknown address. A
        // repeated init keeps the existing client and calls OnConnect again.
        GetClient(message->Address, true)->OnConnect();
        break;
    case ickDisconnect:
        if (TICDispatchClient* client = GetClient(message->Address, false)) {
            client->OnDisconnect();
            RemoveClient(message->Address);
        }
        break;
    case ickBlob:
        // Blobs arrive ahead of the XML message they belong to and wait in the client until it is
        // dispatched.
        if (TICDispatchClient* client = GetClient(message->Address, false))
            client->Blobs()->Add(message->Data);
        break;
    case ickXml:
        if (TICDispatchClient* client = GetClient(message->Address, false)) {
            // Clears the blobs once this message is done, also if it fails or the handler throws,
            // so they cannot be taken for those of the next one. The client has to exist until
            // then.
            struct TEmptyBlobs
            {
                TBlobList* blobs;
                ~TEmptyBlobs() { blobs->Clear(); }
            } emptyBlobs{client->Blobs()};
            TICXmlDispatchData& data = client->GetDispatchData();
            if (data.ClassMap.empty()) {
                TICXmlRootMapDynArray roots;
                client->GetRootMap(roots);
                map_->BuildDispatchData(data, roots);
            }
            TICXmlDispatchMap::Dispatch(message, client, data);
        }
        break;
    }
}

void TICDispatchServer::SendXml(const TICAddress& address, TOwned<TNOMNode> node)
{
    SendMessage(NewICXmlMessage(address, std::move(node)));
}

TICDispatchClient* TICDispatchServer::GetClient(const TICAddress& address, bool create)
{
    auto* client = static_cast<TICDispatchClient*>(clients_->FindValue(address));
    if (client || !create)
        return client;
    // The base class is the default and stays in use when GetClientClass leaves the variable
    // alone.
    TICDispatchClientClass clientClass = TICDispatchClientClass::Of<TICDispatchClient>();
    GetClientClass(address.Role(), clientClass);
    TOwned<TICDispatchClient> made = clientClass.Create(this, address);
    client = made.get();
    // From here on the list holds the only owning pointer, and RemoveClient or BeforeDestruction
    // frees the client.
    clients_->Add(address, made.release());
    return client;
}

void TICDispatchServer::RemoveClient(const TICAddress& address)
{
    int32_t index;
    if (!clients_->Find(address, index))
        return;
    TObject* client = clients_->GetValue(index);
    // The entry goes before the client is freed, so a lookup made during its destruction cannot
    // find it.
    clients_->Delete(index);
    Free(client);
}
