// InterCom XML dispatch: received XML messages become calls of handlers
// registered per root element.
//
// A handler is registered for a node class; a kind of peer declares, through
// root tables, which root elements it may send. The first XML message of a
// kind of peer compiles its tables and the registered handlers into one
// class map (sorted by element name) with the handlers at the same indexes;
// a message is parsed with that map, so its root arrives as a typed node,
// and the handler at the root's index is called.
#pragma once

#include "base/containers/OrderedLists.h"
#include "base/core/CoreTypes.h"
#include "base/core/Methods.h"
#include "base/core/RootObject.h"
#include "base/formats/NodeModel.h"
#include "base/io/Streams.h"
#include "net/intercom/InterComMessages.h"
#include "net/intercom/InterComServer.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// A read-only stream over bytes it does not own; Write raises EStreamError
// with the class name.
class TReadMemoryStream : public TCustomMemoryStream
{
    QS_CLASS(TReadMemoryStream, TCustomMemoryStream)

    TReadMemoryStream(const void* data, int64_t size);
    int32_t Write(const void* buffer, int32_t count) override;
};

class TICDispatchClient;

// One registered handler.
class TICXmlDispatchContainer : public TObject
{
    QS_CLASS(TICXmlDispatchContainer, TObject)

    // True when the message was handled. The handler may take the root out
    // of the variable.
    virtual bool Dispatch(TOwned<TNOMNode>& root, TICDispatchClient* client) = 0;
};

// A root table a kind of peer may send.
struct TICXmlRootMap
{
    const TNOMNodeClassMap* Map = nullptr;
    int32_t Count = 0;
};
using TICXmlRootMapDynArray = std::vector<TICXmlRootMap>;
void AddXmlRootMap(TICXmlRootMapDynArray& roots, const TNOMNodeClassMap* map, int32_t count);

// The compiled class map and the handlers at the same indexes.
struct TICXmlDispatchData
{
    TNOMNodeClassMapDynArray ClassMap;
    std::vector<TICXmlDispatchContainer*> Containers;
};

// Node class to handler; owns the handlers.
class TICXmlDispatchMap : public TObject
{
    QS_CLASS(TICXmlDispatchMap, TObject)

    TICXmlDispatchMap();
    void BeforeDestruction() override;

    // An existing handler of the class is freed and replaced.
    void Add(const TNOMNodeClass& nodeClass, TOwned<TICXmlDispatchContainer> container);
    // Every entry of every root table, sorted by name (the first of a name
    // wins), that has a registered handler.
    void BuildDispatchData(TICXmlDispatchData& data, const TICXmlRootMapDynArray& roots) const;
    // Parses the XML payload with the class map and calls the handler of its
    // root; True when a handler handled it. Failures are logged.
    static bool Dispatch(TICMessage* message, TICDispatchClient* client, const TICXmlDispatchData& data);

private:
    TOwned<TPointerOrderedList> containers_;
};

// No arguments; whether events of a handler may be handled now.
using TICDispatchGate = bool (*)();

class TICDispatchServer;

// One connected peer of a dispatch server.
class TICDispatchClient : public TObject
{
    QS_CLASS(TICDispatchClient, TObject)

    TICDispatchClient(TICDispatchServer* server, const TICAddress& address);
    // The compiled data of the class: one per class and server (the
    // handlers it points at belong to the server's map).
    virtual TICXmlDispatchData& GetDispatchData();
    // The root tables a peer of this class may send. The base has none, so
    // XML from a plain client is refused with "Empty dispatch data".
    virtual void GetRootMap(TICXmlRootMapDynArray& roots);
    virtual bool CanDispatch();
    virtual void OnConnect();
    virtual void OnDisconnect();

    TICDispatchServer* Server() const { return server_; }
    TBlobList* Blobs() const { return blobs_.get(); }
    const TICAddress& Address() const { return address_; }
    int32_t Role() const { return address_.Role(); }

private:
    TICDispatchServer* server_;
    TOwned<TBlobList> blobs_;
    TICAddress address_;
};

using TICDispatchClientClass = TClassOf<TICDispatchClient, TICDispatchServer*, TICAddress>;

// Handles an event: the client that sent it and the root node (which it may
// take); True when handled.
using TICClientEventHandler = TMethodPtr<bool(TICDispatchClient* client, TOwned<TNOMNode>& root)>;

class TICDispatchServer : public TICServer
{
    QS_CLASS(TICDispatchServer, TICServer)

    class TClientEventContainer : public TICXmlDispatchContainer
    {
        QS_CLASS(TClientEventContainer, TICXmlDispatchContainer)

        TClientEventContainer(TICClientEventHandler handler, int32_t role, TICDispatchGate gate);
        bool Dispatch(TOwned<TNOMNode>& root, TICDispatchClient* client) override;

    private:
        TICClientEventHandler handler_;
        int32_t role_;
        TICDispatchGate gate_;
    };

    explicit TICDispatchServer(const UnicodeString& socketName);
    ~TICDispatchServer() override;
    // The server thread stops first, then the map and the client objects go.
    void BeforeDestruction() override;

    // Chooses the client class for a peer role; the base leaves it.
    virtual void GetClientClass(int32_t role, TICDispatchClientClass& clientClass);

    void AddHandler(const TNOMNodeClass& nodeClass, TICClientEventHandler handler, int32_t role,
                    TICDispatchGate gate = nullptr);
    // Handles received messages on the owner's thread until none is waiting
    // or the time limit (ms, 0 for none) has been reached.
    void ProcessMessages(int32_t timeLimit);
    // Any thread: the node (freed) as XML to the peer.
    void SendXml(const TICAddress& address, TOwned<TNOMNode> node);
    TICDispatchClient* GetClient(const TICAddress& address, bool create);
    void RemoveClient(const TICAddress& address);

    TICXmlDispatchMap* DispatchMap() const { return map_.get(); }
    // The compiled data kept for a client class.
    TICXmlDispatchData& DispatchDataFor(TClass clientClass);
    int32_t ClientCount() const { return clients_->Count(); }

protected:
    // The clock of the time limit (ms); tests replace it.
    virtual int64_t NowMs();

private:
    void HandleMessage(TICMessage* message);

    TOwned<TICXmlDispatchMap> map_;
    TOwned<TICAddressOrderedList> clients_;
    std::vector<std::pair<TClass, std::unique_ptr<TICXmlDispatchData>>> dispatchData_;
    int32_t depth_ = 0;
    bool reenterReported_ = false;
};
