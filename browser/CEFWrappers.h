// The wrappers of structures received from the browser library, generated
// from the member lists of cef_capi_members.h: TCef<Name>Ref over
// cef_<name>_t implements ICef<Name> by calling the structure's function
// members. The classes are declared here and their operations defined once,
// in the generated sources; sources that need no wrapper class reach the
// wrappers through the interfaces of CEFInterfaces.h.
//
// A wrapper holds only the structure pointer and the one library reference
// that came with it (TCefBaseRef); UnWrap makes a new wrapper for every
// pointer it is given (nil for nil), so sameness is asked of the library
// (IsSame).
#pragma once

#include "browser/CEFInterfaces.h"

// Class functions over the library's global entry points.
#define QS_CEF_CLASS_FUNCTIONS_BrowserHost                                                                   \
    /* cef_browser_host_create_browser_sync; nil when the library gives none. */                             \
    static TIntf<ICefBrowser> CreateBrowserSync(                                                             \
        TCefWindowInfoWrap* windowInfo, const TIntf<ICefClient>& client, const UnicodeString& url,           \
        TCefBrowserSettingsWrap* settings, const TIntf<ICefDictionaryValue>& extraInfo,                      \
        const TIntf<ICefRequestContext>& requestContext);
#define QS_CEF_CLASS_FUNCTIONS_CookieManager                                                                 \
    /* cef_cookie_manager_get_global_manager with the callback (may be nil). */                              \
    static TIntf<ICefCookieManager> Global(const TIntf<ICefBase>& callback = nullptr);

// The wrapper classes, generated at build time by browser/cefgen/cefgen.py;
// their operations are defined in the generated CEFWrappersGen<i>.cpp.
#include "browser/CEFWrappersGen.h"
