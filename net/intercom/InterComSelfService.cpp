#include "net/intercom/InterComSelfService.h"
#include "base/text/Utf.h"
#include "net/intercom/InterComSelfServiceScheme.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <unistd.h>

namespace {

// Self-service clients made by this process; the next one's field 2.
std::atomic<int32_t> gSelfServiceClients{0};

// Asks the condition whenever the event is set, and at least every
// kSelfServicePollInterval ms, until it holds (True) or the time-out has
// passed or `stop` holds (False).
template <class C, class S> bool PollFor(TEvent* wake, uint32_t timeout, C condition, S stop)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    for (;;) {
        if (condition())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (stop() || now >= end)
            return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now).count();
        wake->WaitFor(static_cast<uint32_t>(std::min<int64_t>(left, kSelfServicePollInterval)));
    }
}

} // namespace

bool TBaseSelfServiceClient::TDispatchContainer::Dispatch(TOwned<TNOMNode>& root, TICDispatchClient*)
{
    return handler_(root);
}

TBaseSelfServiceClient::TBaseSelfServiceClient()
    : wake_(New<TEvent>(nullptr, false, false, UnicodeString())), map_(New<TICXmlDispatchMap>()),
      lock_(New<TCriticalSection>())
{
}

TBaseSelfServiceClient::~TBaseSelfServiceClient() = default;

void TBaseSelfServiceClient::AfterConstruction()
{
    TObject::AfterConstruction();
    RegisterHandlers();
    // Two copies starting at once must not share an address: the server
    // would hand both replies to the first.
    ownAddress_.Field1 = static_cast<int32_t>(getpid());
    ownAddress_.Field2 = ++gSelfServiceClients;
    ownAddress_.Field4 = kICRoleSelfService;
    socketName_ = GetSocketName();
    client_ = New<TICClient>(socketName_, ownAddress_,
                             TICReceiveHandler(this, &TBaseSelfServiceClient::OnReceive), lock_.get());
    // A connection made before this is seen by the waits' first look.
    client_->SetStateEvent(wake_.get());
}

void TBaseSelfServiceClient::BeforeDestruction()
{
    client_.reset();
    TObject::BeforeDestruction();
}

void TBaseSelfServiceClient::RegisterHandlers()
{
    map_->Add(
        TNOMNodeClass::Of<TXML_SelfServiceAcknowledge>(),
        New<TDispatchContainer>(TDispatchContainer::THandler(this, &TBaseSelfServiceClient::OnAcknowledge)));
}

void TBaseSelfServiceClient::GetRootMap(TICXmlRootMapDynArray& roots)
{
    AddXmlRootMap(roots, SelfServiceSchemeRoots(), kSelfServiceSchemeRootCount);
}

bool TBaseSelfServiceClient::WaitConnected(uint32_t timeout)
{
    return PollFor(
        wake_.get(), timeout, [this] { return client_->IsConnected(); }, [] { return false; });
}

namespace {

// Whether XML 1.0 carries the unit: not a byte that was no UTF-8
// (U+DC80..U+DCFF), a C0 control other than TAB, LF and CR, U+FFFE or
// U+FFFF. The writer would put U+FFFD for it.
bool XmlCarries(char16_t c)
{
    if (c < 0x20)
        return c == u'\t' || c == u'\n' || c == u'\r';
    return !(c >= 0xDC80 && c <= 0xDCFF) && c != 0xFFFE && c != 0xFFFF;
}

// The command with each unit that XML cannot carry as the %XX of its bytes:
// the command is a URL, and its reading decodes them back as it decodes the
// same command given on the command line.
UnicodeString CommandForXml(const UnicodeString& text)
{
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    UnicodeString result;
    result.reserve(text.size());
    for (char16_t c : text) {
        if (XmlCarries(c)) {
            result += c;
            continue;
        }
        for (char byte : StrToUtf8(std::u16string_view(&c, 1))) {
            const auto b = static_cast<uint8_t>(byte);
            result += u'%';
            result += kHex[b >> 4];
            result += kHex[b & 15];
        }
    }
    return result;
}

} // namespace

bool TBaseSelfServiceClient::SendCommand(const UnicodeString& text)
{
    TOwned<TXML_SelfServiceProtocolCommand> node = TXML_SelfServiceProtocolCommand::CreateRoot();
    node->GetText()->SetValue(CommandForXml(text));
    return SendNode(std::move(node));
}

bool TBaseSelfServiceClient::SendNode(TOwned<TNOMNode> node)
{
    TCriticalSectionGuard guard(lock_.get());
    acknowledged_ = false;
    return client_->Send(NewICXmlMessage(TICAddress(), std::move(node)));
}

bool TBaseSelfServiceClient::WaitAcknowledge(uint32_t timeout)
{
    return PollFor(
        wake_.get(), timeout, [this] { return Acknowledged(); }, [this] { return !client_->IsConnected(); });
}

bool TBaseSelfServiceClient::Acknowledged()
{
    TCriticalSectionGuard guard(lock_.get());
    return acknowledged_;
}

bool TBaseSelfServiceClient::OnReceive(TOwned<TICMessage>& message)
{
    if (message->Kind == ickXml) {
        if (dispatchData_.ClassMap.empty()) {
            TICXmlRootMapDynArray roots;
            GetRootMap(roots);
            map_->BuildDispatchData(dispatchData_, roots);
        }
        TICXmlDispatchMap::Dispatch(message.get(), nullptr, dispatchData_);
    }
    message.reset();
    return true;
}

bool TBaseSelfServiceClient::OnAcknowledge(TOwned<TNOMNode>&)
{
    TCriticalSectionGuard guard(lock_.get());
    acknowledged_ = true;
    wake_->SetEvent();
    return true;
}
