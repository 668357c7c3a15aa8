/*
 * Passes the program's calls on to the library's global C functions and logs errors met at that
 * border. Interfaces go out through CefWrapAs and returned structures come back through UnWrap,
 * while strings and settings travel in wrapper objects whose inner record is lent for the call. A
 * missing settings, window or list wrapper is passed as null.
 */
#include "browser/CEFInterfaces.h"

#include "base/debug/BaseDebug.h"
#include "base/text/Utf.h"
#include "browser/CEFAPI.h"
#include "browser/CEFWrappers.h"

#include <exception>

void LogCefUnassigned(const char* prefix, const char* operation, const char* name)
{
    // No space is put between prefix and operation: "x.", "Get" and "Url" give "Unassigned x.Get
    // Url".
    LogCEFError(u"Unassigned " + Utf8ToStr(prefix) + Utf8ToStr(operation) + u" " + Utf8ToStr(name));
}

void LogCefEntryException()
{
    // Has to be called from within a catch block, as there is no current exception elsewhere.
    LogException(GlobalLogger.load(), std::current_exception(), u"CEF: ");
}

// ---------------------------------------------------------------------------
// Global entry points

int32_t CefExecuteProcess(const cef_main_args_t& args, const TIntf<ICefApp>& application, void* sandboxInfo)
{
    // Copied because the library takes a pointer to non-const arguments.
    cef_main_args_t copy = args;
    return cef_execute_process(&copy, CefWrapAs<cef_app_t>(application), sandboxInfo);
}

bool CefInitialize(const cef_main_args_t& args, TCefSettingsWrap* settings, const TIntf<ICefApp>& application,
                   void* sandboxInfo)
{
    cef_main_args_t copy = args;
    return cef_initialize(&copy, settings ? settings->Record() : nullptr, CefWrapAs<cef_app_t>(application),
                          sandboxInfo) != 0;
}

void CefShutdown()
{
    cef_shutdown();
}

void CefDoMessageLoopWork()
{
    cef_do_message_loop_work();
}

void CefGetExtensionsForMimeType(const UnicodeString& mimeType, TCefStringListWrap* extensions)
{
    TOwned<TCefStringWrap> type = TCefStringWrap::Create(mimeType);
    cef_get_extensions_for_mime_type(type->StringPtr(), extensions ? extensions->Handle() : nullptr);
}

TIntf<ICefBrowser> TCefBrowserHostRef::CreateBrowserSync(TCefWindowInfoWrap* windowInfo,
                                                         const TIntf<ICefClient>& client,
                                                         const UnicodeString& url,
                                                         TCefBrowserSettingsWrap* settings,
                                                         const TIntf<ICefDictionaryValue>& extraInfo,
                                                         const TIntf<ICefRequestContext>& requestContext)
{
    // Owned by this local so that the string outlives the library call below, which receives just
    // a pointer into it.
    TOwned<TCefStringWrap> urlString = TCefStringWrap::Create(url);
    return TCefBrowserRef::UnWrap(cef_browser_host_create_browser_sync(
        windowInfo ? windowInfo->Record() : nullptr, CefWrapAs<cef_client_t>(client), urlString->StringPtr(),
        settings ? settings->Record() : nullptr, CefWrapAs<cef_dictionary_value_t>(extraInfo),
        CefWrapAs<cef_request_context_t>(requestContext)));
}

TIntf<ICefCookieManager> TCefCookieManagerRef::Global(const TIntf<ICefBase>& callback)
{
    // The parameter admits any ICefBase, but it is passed as a completion callback, so callers
    // must give an object that implements one.
    return TCefCookieManagerRef::UnWrap(
        cef_cookie_manager_get_global_manager(CefWrapAs<cef_completion_callback_t>(callback)));
}
