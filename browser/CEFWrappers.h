// The wrappers of structures received from the browser library, generated
// from the member lists of cef_capi_members.h: TCef<Name>Ref over
// cef_<name>_t implements ICef<Name> by calling the structure's function
// members. Every operation is defined here in the class, so only the sources
// that name a wrapper class include this header; everything else reaches the
// wrappers through the interfaces of CEFInterfaces.h.
//
// A wrapper holds only the structure pointer and the one library reference
// that came with it (TCefBaseRef); UnWrap makes a new wrapper for every
// pointer it is given (nil for nil), so sameness is asked of the library
// (IsSame).
#pragma once

#include "browser/CEFInterfaces.h"

#define QS_CEF_REF_BASE_Ref TCefBaseRef
#define QS_CEF_REF_BASE_Scoped TCefBaseScopedRef
#define QS_CEF_REF_BASE_Pref TCefPreferenceManagerRef

#define QS_CEF_REF_OP(member, Operation, R, ...)                                                             \
    TCefResP<R> Operation(QS_CEF_PARAMS(__VA_ARGS__)) override                                               \
    {                                                                                                        \
        return CefCall<R __VA_OPT__(, ) __VA_ARGS__>(Struct_(), Struct_()->member QS_CEF_ARGS(__VA_ARGS__)); \
    }

#define QS_CEF_DECLARE_REF(name, Name, Base, Count, ...)                                                     \
    class TCef##Name##Ref : public QS_CEF_REF_BASE_##Base, public ICef##Name                                 \
    {                                                                                                        \
        QS_CLASS(TCef##Name##Ref, QS_CEF_REF_BASE_##Base)                                                    \
        using Struct = name;                                                                                 \
        explicit TCef##Name##Ref(void* data) : QS_CEF_REF_BASE_##Base(data) {}                               \
        /* The interface over the pointer, taking over its reference; nil for nil. */                        \
        static TIntf<ICef##Name> UnWrap(name* data);                                                         \
        void* Wrap() override { return QS_CEF_REF_BASE_##Base::Wrap(); }                                     \
        __VA_ARGS__                                                                                          \
        QS_CEF_MEMBERS_##name(QS_CEF_REF_OP) QS_CEF_FORWARD_OPS_##Base                                       \
                                                                                                             \
            protected : void* GetInterface(const TGUID& iid) override;                                       \
                                                                                                             \
    private:                                                                                                 \
        name* Struct_() const { return static_cast<name*>(Data()); }                                         \
    };

// A request context answers as a preference manager with the same operations.
#define QS_CEF_FORWARD_OP(member, Operation, R, ...)                                                         \
    TCefResP<R> Operation(QS_CEF_PARAMS(__VA_ARGS__)) override                                               \
    {                                                                                                        \
        return TCefPreferenceManagerRef::Operation(QS_CEF_ARGS_NO_COMMA(__VA_ARGS__));                       \
    }
#define QS_CEF_FORWARD_OPS_Ref
#define QS_CEF_FORWARD_OPS_Scoped
#define QS_CEF_FORWARD_OPS_Pref QS_CEF_MEMBERS_cef_preference_manager_t(QS_CEF_FORWARD_OP)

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

QS_CEF_WRAPPED(QS_CEF_DECLARE_REF)
