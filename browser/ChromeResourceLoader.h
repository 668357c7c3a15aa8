// The resource loaders of a browser element: page commands and local
// resources.
//
// A hosted page calls native code by raising an alert (or writing a console
// message) made of the element's alert prefix, a command name ending in ":"
// and the command's JSON arguments; the element hands the text after the
// prefix to the main thread, where its loaders look the name up among the
// commands registered with them. The same loaders serve in-memory files
// under fixed URLs and, under the URLs GetScriptUrls names, the injected
// script that defines the page-side function of every registered command.
//
// GetResource runs on the browser library's IO thread while the main thread
// registers commands and adds resources, so one lock guards the lists and the
// script, and a served resource is copied under it.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/Interfaces.h"
#include "base/core/Methods.h"
#include "base/io/Streams.h"
#include "base/threads/SyncObjs.h"
#include "browser/CEFInterfaces.h"
#include "browser/CEFStrings.h"

#include <array>
#include <cstdint>
#include <vector>

class TChromeControl;
class TJSONObject;
class TUnicodeStringList;

// The two loader slots of a browser element.
enum TResourceLoaderKind : int32_t {
    rlkPrimary = 0,
    rlkSecondary = 1,
};

struct IChromeResourceLoader : public virtual IInterface
{
    static constexpr TGUID IID{0x5B0E4A31, 0x7C2D, 0x4E61, {0x9A, 0x15, 0x3D, 0xC8, 0x27, 0x90, 0x6B, 0x4E}};

    // Serves the request's URL when the loader holds it: the stream (owned
    // by the caller, positioned at 0) and the MIME type; status, status text
    // and headers are left as the caller set them. Any thread.
    virtual bool GetResource(TChromeControl* element, const TIntf<ICefRequest>& request,
                             TOwned<TStream>& stream, int32_t& statusCode, UnicodeString& statusText,
                             UnicodeString& mimeType, TKeyValueRecordDynArray& headers) = 0;
    // Runs the command of the text (name with its ":", then the arguments)
    // when one is registered under that name; main thread.
    virtual bool ExecuteCommand(TChromeControl* element, const UnicodeString& text) = 0;
};

class TChromeResourceLoader : public TInterfacedObject, public IChromeResourceLoader
{
    QS_CLASS(TChromeResourceLoader, TInterfacedObject)

    // Content bytes with their MIME type.
    class TChromeResourceStream : public TMemoryStream
    {
        QS_CLASS(TChromeResourceStream, TMemoryStream)

        UnicodeString MimeType;
    };

    // A command's handler; the object may be nil (no JSON parsing).
    using TDispatchHandler = TMethodPtr<void(TJSONObject* args)>;

    class TChromeDispatch : public TObject
    {
        QS_CLASS(TChromeDispatch, TObject)

        TChromeDispatch(bool parseJson, const TDispatchHandler& handler)
            : ParseJson(parseJson), Handler(handler)
        {
        }

        bool ParseJson;
        TDispatchHandler Handler;
    };

    static constexpr char16_t kScriptMimeType[] = u"application/javascript";

    TChromeResourceLoader();
    // Maps every URL of GetScriptUrls to the script; the override of the
    // derived class answers here.
    void AfterConstruction() override;
    ~TChromeResourceLoader() override;
    TChromeResourceLoader(const TChromeResourceLoader&) = delete;
    TChromeResourceLoader& operator=(const TChromeResourceLoader&) = delete;

    // The URLs that serve the injected script; none in the base class.
    virtual void GetScriptUrls(TUnicodeStringDynArray& urls);
    bool GetResource(TChromeControl* element, const TIntf<ICefRequest>& request, TOwned<TStream>& stream,
                     int32_t& statusCode, UnicodeString& statusText, UnicodeString& mimeType,
                     TKeyValueRecordDynArray& headers) override;
    bool ExecuteCommand(TChromeControl* element, const UnicodeString& text) override;

    // Registers a command under the name (which must end with ":"; an empty
    // name registers nothing) and appends its script, followed by CR LF,
    // to the injected script (an empty script appends nothing). Raises
    // "Wrong dispatch name" for a name without the colon and "String list
    // does not allow duplicates" for a name already registered.
    void RegisterDispatch(const UnicodeString& name, const RawByteString& script,
                          const TDispatchHandler& handler, bool parseJson);
    // Adds the resource, or replaces the type and content of the one held
    // under the URL.
    void AddResource(const UnicodeString& url, const UnicodeString& mimeType, const RawByteString& content);

    // A copy of the content served under the URL (compared whole, query
    // included), positioned at 0, with its MIME type; nil when none.
    TOwned<TStream> FindResource(const UnicodeString& url, UnicodeString& mimeType);
    // The injected script as it is now.
    RawByteString ScriptText();

protected:
    void* GetInterface(const TGUID& iid) override;

private:
    // Guards every field below: the IO thread reads while the main thread
    // adds.
    TOwned<TCriticalSection> lock_;
    // URL -> TChromeResourceStream (not owned: Streams and ScriptStream own).
    TOwned<TUnicodeStringList> resources_;
    // Every stream made by AddResource.
    std::vector<TOwned<TChromeResourceStream>> streams_;
    TOwned<TChromeResourceStream> scriptStream_;
    // Name with its ":" -> TChromeDispatch (owned).
    TOwned<TUnicodeStringList> dispatches_;
};

// The loader interface of a loader object.
inline TIntf<IChromeResourceLoader> AsResourceLoader(const TIntf<TChromeResourceLoader>& loader)
{
    return TIntf<IChromeResourceLoader>(loader.Get());
}

// ---------------------------------------------------------------------------
// The two loader slots of an element

using TResourceLoaders = std::array<TIntf<IChromeResourceLoader>, 2>;

// Whether the text starts with the prefix (exact, case-sensitive); the rest
// after it, untrimmed, goes to `rest`.
bool CutAlertPrefix(const UnicodeString& text, const UnicodeString& prefix, UnicodeString& rest);
// Asks the primary, then the secondary loader (each that is present) to run
// the command; both are asked even when the first ran it. True when any did.
bool ExecuteLoadersCommand(const TResourceLoaders& loaders, TChromeControl* element,
                           const UnicodeString& text);
// The resource handler of the first loader (primary, then secondary) that
// serves the request: status 200 "OK" unless the loader changes them, the
// stream rewound. Nil when none serves it.
TIntf<ICefResourceHandler> GetLoadersResourceHandler(const TResourceLoaders& loaders, TChromeControl* element,
                                                     const TIntf<ICefRequest>& request);
