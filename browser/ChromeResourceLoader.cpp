/*
 * Serves in-memory resources to the page by URL and runs named commands that arrive as alert text.
 * Registering a command can also append its script to one shared stream, which is served under the
 * URLs from GetScriptUrls. The lists and streams are guarded by one lock, while handlers are
 * called outside it. The free functions at the end apply a request or command to an element's
 * loader slots, where empty slots are skipped.
 */
#include "browser/ChromeResourceLoader.h"

#include "base/containers/StringLists.h"
#include "base/core/Exceptions.h"
#include "base/debug/BaseDebug.h"
#include "base/formats/Json.h"
#include "base/text/Utf.h"
#include "browser/CEFHandlers.h"
#include "ui/framework/forms/Form.h"

namespace {

// A JSON tree that knows whether its text was one complete object.
class TAlertArgumentsLoader : public TSimpleJsonLoader
{
    QS_CLASS(TAlertArgumentsLoader, TSimpleJsonLoader)

    void* BeginObject(void* parent, int64_t position) override
    {
        void* handle = TSimpleJsonLoader::BeginObject(parent, position);
        // Only a value without a parent is the top one. Its handle is kept so that EndValue can
        // tell its end from that of a nested object.
        if (!parent) {
            topHandle_ = handle;
            topIsObject_ = true;
        }
        return handle;
    }
    void EndValue(void* handle, int kind) override
    {
        if (kind == jvkObject && topIsObject_ && handle == topHandle_)
            complete_ = true;
        TSimpleJsonLoader::EndValue(handle, kind);
    }
    // The first top-level value was an object and it ended well.
    bool Complete() const { return complete_; }

private:
    void* topHandle_ = nullptr;
    bool topIsObject_ = false;
    bool complete_ = false;
};

// The arguments as one JSON object; nil when they are not one.
TOwned<TJSONObject> ParseAlertArguments(const UnicodeString& args)
{
    TOwned<TAlertArgumentsLoader> loader = New<TAlertArgumentsLoader>();
    const RawByteString utf8 = StrToUtf8(args);
    // Text may parse well and still be refused: an array or a bare number never sets the complete
    // mark.
    if (!JSONParseText(utf8, loader.get()) || !loader->Complete())
        return nullptr;
    return loader->TakeRoot();
}

constexpr char16_t kCommandNameEnd = u':';

} // namespace

TChromeResourceLoader::TChromeResourceLoader()
{
    lock_ = New<TCriticalSection>();
    resources_ = New<TUnicodeStringList>();
    // The lists differ on repeated keys: dupIgnore for URLs, dupError for command names, as a name
    // must lead to one handler.
    resources_->SetSorted(true);
    resources_->SetDuplicates(dupIgnore);
    scriptStream_ = New<TChromeResourceStream>();
    scriptStream_->MimeType = kScriptMimeType;
    dispatches_ = New<TUnicodeStringList>();
    dispatches_->SetSorted(true);
    dispatches_->SetDuplicates(dupError);
}

void TChromeResourceLoader::AfterConstruction()
{
    TInterfacedObject::AfterConstruction();
    TUnicodeStringDynArray urls;
    // Asked for here because a virtual call made in the constructor would not reach a derived
    // class's override. The URLs share one stream, so scripts registered later appear under each
    // of them.
    GetScriptUrls(urls);
    TCriticalSectionGuard guard(lock_.get());
    for (const UnicodeString& url : urls)
        resources_->AddObject(url, scriptStream_.get());
}

TChromeResourceLoader::~TChromeResourceLoader()
{
    // The dispatch list holds raw pointers that it must free itself. The resource list needs no
    // such step, as its streams belong to scriptStream_ and streams_.
    if (dispatches_)
        dispatches_->ClearAndFreeObjects();
}

void* TChromeResourceLoader::GetInterface(const TGUID& iid)
{
    if (iid == IChromeResourceLoader::IID)
        return static_cast<IChromeResourceLoader*>(this);
    return TInterfacedObject::GetInterface(iid);
}

void TChromeResourceLoader::GetScriptUrls(TUnicodeStringDynArray& urls)
{
    urls.clear();
}

// Name and script are each optional: an empty name only appends the script, an empty script only
// adds the command. The name is dealt with first, so if it is refused the script stream stays
// unchanged.
void TChromeResourceLoader::RegisterDispatch(const UnicodeString& name, const RawByteString& script,
                                             const TDispatchHandler& handler, bool parseJson)
{
    TCriticalSectionGuard guard(lock_.get());
    if (!name.empty()) {
        // The colon is part of the key, because ExecuteCommand looks names up with it.
        if (name.back() != kCommandNameEnd)
            throw Exception("Wrong dispatch name");
        TOwned<TChromeDispatch> dispatch = New<TChromeDispatch>(parseJson, handler);
        dispatches_->AddObject(name, dispatch.get());
        // Ownership passes to the list only after AddObject returned; if it throws, the dispatch
        // is still freed here.
        dispatch.release();
    }
    if (!script.empty()) {
        // Scripts are served as one text, so each is added at the end and closed with a line break
        // that keeps it apart from the next.
        scriptStream_->Seek(0, soFromEnd);
        scriptStream_->WriteBuffer(script.data(), static_cast<int32_t>(script.size()));
        scriptStream_->WriteBuffer("\r\n", 2);
    }
}

void TChromeResourceLoader::AddResource(const UnicodeString& url, const UnicodeString& mimeType,
                                        const RawByteString& content)
{
    TCriticalSectionGuard guard(lock_.get());
    auto* stream = static_cast<TChromeResourceStream*>(resources_->FindObject(url));
    if (!stream) {
        // streams_ owns the stream and the list only points to it. The stream is a separate heap
        // object, so growth of streams_ does not move it.
        streams_.push_back(New<TChromeResourceStream>());
        stream = streams_.back().get();
        resources_->AddObject(url, stream);
    }
    stream->MimeType = mimeType;
    // A URL that is already listed keeps its stream, and the new content replaces the old.
    stream->Clear();
    if (!content.empty())
        stream->WriteBuffer(content.data(), static_cast<int32_t>(content.size()));
}

TOwned<TStream> TChromeResourceLoader::FindResource(const UnicodeString& url, UnicodeString& mimeType)
{
    TCriticalSectionGuard guard(lock_.get());
    auto* stream = static_cast<TChromeResourceStream*>(resources_->FindObject(url));
    if (!stream)
        return nullptr;
    mimeType = stream->MimeType;
    // The caller gets its own copy, made under the lock, so later registrations cannot change a
    // stream that is being read. It is rewound because writing left the position at the end.
    TOwned<TMemoryStream> copy = New<TMemoryStream>();
    if (stream->GetSize() > 0)
        copy->WriteBuffer(stream->Memory(), static_cast<int32_t>(stream->GetSize()));
    copy->SetPosition(0);
    return copy;
}

RawByteString TChromeResourceLoader::ScriptText()
{
    TCriticalSectionGuard guard(lock_.get());
    return RawByteString(static_cast<const char*>(scriptStream_->Memory()),
                         static_cast<size_t>(scriptStream_->GetSize()));
}

// Status code, status text and headers are not touched, so the caller's defaults stand. The
// outputs are set only when the URL is found.
bool TChromeResourceLoader::GetResource(TChromeControl*, const TIntf<ICefRequest>& request,
                                        TOwned<TStream>& stream, int32_t&, UnicodeString&,
                                        UnicodeString& mimeType, TKeyValueRecordDynArray&)
{
    if (!request)
        return false;
    UnicodeString type;
    TOwned<TStream> found = FindResource(request->GetUrl(), type);
    if (!found)
        return false;
    mimeType = type;
    stream = std::move(found);
    return true;
}

// Splits at the first colon: save:{"a":1} gives the name save: and the arguments {"a":1}. Later
// colons belong to the arguments. False means no colon, nothing before it, or an unknown name.
// Main thread only.
bool TChromeResourceLoader::ExecuteCommand(TChromeControl*, const UnicodeString& text)
{
    TForm::CheckMainThreadStatic();
    const size_t colon = text.find(kCommandNameEnd);
    if (colon == UnicodeString::npos || colon == 0)
        return false;
    const UnicodeString name = text.substr(0, colon + 1);
    bool parseJson = false;
    TDispatchHandler handler;
    {
        // The dispatch is read under the lock and called outside it, so a
        // handler may register further commands.
        TCriticalSectionGuard guard(lock_.get());
        auto* dispatch = static_cast<TChromeDispatch*>(dispatches_->FindObject(name));
        if (!dispatch)
            return false;
        parseJson = dispatch->ParseJson;
        handler = dispatch->Handler;
    }
    TOwned<TJSONObject> args;
    if (parseJson) {
        args = ParseAlertArguments(text.substr(colon + 1));
        // The command is known, so it counts as handled although its arguments are unusable and
        // the handler is not run.
        if (!args) {
            LogDebug(GlobalLogger.load(), u"Empty json alert: " + name);
            return true;
        }
    }
    if (handler) {
        LogDebug(GlobalLogger.load(), u"Handled alert: " + name);
        // The arguments are null for a command registered without JSON parsing. They are freed
        // when this method returns, so a handler must not keep the pointer.
        handler(args.get());
    } else
        LogDebug(GlobalLogger.load(), u"Empty handler alert: " + name);
    return true;
}

// ---------------------------------------------------------------------------
// The two loader slots of an element

bool CutAlertPrefix(const UnicodeString& text, const UnicodeString& prefix, UnicodeString& rest)
{
    // An empty prefix matches nothing, rather than everything. With the prefix app: the text
    // app:save:{} leaves save:{}, and without a match rest is unchanged.
    if (prefix.empty() || text.compare(0, prefix.size(), prefix) != 0)
        return false;
    rest = text.substr(prefix.size());
    return true;
}

bool ExecuteLoadersCommand(const TResourceLoaders& loaders, TChromeControl* element,
                           const UnicodeString& text)
{
    bool handled = false;
    // There is no stop at the first success: each loader present sees the text, and one that
    // handles it is enough for true.
    for (const TIntf<IChromeResourceLoader>& loader : loaders)
        if (loader && loader->ExecuteCommand(element, text))
            handled = true;
    return handled;
}

TIntf<ICefResourceHandler> GetLoadersResourceHandler(const TResourceLoaders& loaders, TChromeControl* element,
                                                     const TIntf<ICefRequest>& request)
{
    constexpr int32_t kStatusOk = 200;
    for (const TIntf<IChromeResourceLoader>& loader : loaders) {
        if (!loader)
            continue;
        // The outputs are made anew for each loader, so nothing left by one that declined reaches
        // the next.
        TOwned<TStream> stream;
        int32_t statusCode = kStatusOk;
        UnicodeString statusText = u"OK";
        UnicodeString mimeType;
        TKeyValueRecordDynArray headers;
        if (!loader->GetResource(element, request, stream, statusCode, statusText, mimeType, headers))
            continue;
        if (stream)
            stream->SetPosition(0);
        // The first loader to accept wins, so slot order is priority. A handler is made even if
        // that loader supplied no stream.
        return NewIntf<TCefStreamResourceHandler>(std::move(stream), statusCode, statusText, mimeType,
                                                  std::move(headers));
    }
    return nullptr;
}
