// The client base of a browser: one virtual operation per callback of the
// thirteen handler structures that a browser client implements, each firing
// an event of the same name when it is set and otherwise answering false, 0
// or nil. The operations and events are generated from the member lists of
// cef_capi_members.h, in the slot order of the handler structures.
#pragma once

#include "base/core/Methods.h"
#include "base/core/RootObject.h"
#include "browser/CEFInterfaces.h"

#include <cstddef>

// The handler structures of a browser client, in slot order: X(name, Name).
#define QS_CEF_CLIENT_HANDLERS(X)                                                                            \
    X(cef_context_menu_handler_t, ContextMenuHandler)                                                        \
    X(cef_dialog_handler_t, DialogHandler)                                                                   \
    X(cef_display_handler_t, DisplayHandler)                                                                 \
    X(cef_download_handler_t, DownloadHandler)                                                               \
    X(cef_drag_handler_t, DragHandler)                                                                       \
    X(cef_find_handler_t, FindHandler)                                                                       \
    X(cef_focus_handler_t, FocusHandler)                                                                     \
    X(cef_jsdialog_handler_t, JsdialogHandler)                                                               \
    X(cef_keyboard_handler_t, KeyboardHandler)                                                               \
    X(cef_life_span_handler_t, LifeSpanHandler)                                                              \
    X(cef_load_handler_t, LoadHandler)                                                                       \
    X(cef_render_handler_t, RenderHandler)                                                                   \
    X(cef_request_handler_t, RequestHandler)

// Every operation of those structures in order: X(member, Operation, R, K...).
#define QS_CEF_CLIENT_OPERATIONS(X)                                                                          \
    QS_CEF_MEMBERS_cef_context_menu_handler_t(X) QS_CEF_MEMBERS_cef_dialog_handler_t(X)                      \
        QS_CEF_MEMBERS_cef_display_handler_t(X) QS_CEF_MEMBERS_cef_download_handler_t(X)                     \
            QS_CEF_MEMBERS_cef_drag_handler_t(X) QS_CEF_MEMBERS_cef_find_handler_t(X)                        \
                QS_CEF_MEMBERS_cef_focus_handler_t(X) QS_CEF_MEMBERS_cef_jsdialog_handler_t(X)               \
                    QS_CEF_MEMBERS_cef_keyboard_handler_t(X) QS_CEF_MEMBERS_cef_life_span_handler_t(X)       \
                        QS_CEF_MEMBERS_cef_load_handler_t(X) QS_CEF_MEMBERS_cef_render_handler_t(X)          \
                            QS_CEF_MEMBERS_cef_request_handler_t(X)

class TBaseChromiumClient : public TObject
{
    QS_CLASS(TBaseChromiumClient, TObject)

#define QS_CEF_CLIENT_EVENT_TYPE(member, Operation, R, ...)                                                  \
    using T##Operation##Event =                                                                              \
        TMethodPtr<TCefResP<R>(TBaseChromiumClient * client __VA_OPT__(, QS_CEF_PARAMS(__VA_ARGS__)))>;
    QS_CEF_CLIENT_OPERATIONS(QS_CEF_CLIENT_EVENT_TYPE)
#undef QS_CEF_CLIENT_EVENT_TYPE

    // The events, one per operation and named after it.
    struct TEvents
    {
#define QS_CEF_CLIENT_EVENT_FIELD(member, Operation, R, ...) T##Operation##Event Operation;
        QS_CEF_CLIENT_OPERATIONS(QS_CEF_CLIENT_EVENT_FIELD)
#undef QS_CEF_CLIENT_EVENT_FIELD
    };
    TEvents Events;

#define QS_CEF_CLIENT_OPERATION_DECL(member, Operation, R, ...)                                              \
    virtual TCefResP<R> Operation(QS_CEF_PARAMS(__VA_ARGS__));
    QS_CEF_CLIENT_OPERATIONS(QS_CEF_CLIENT_OPERATION_DECL)
#undef QS_CEF_CLIENT_OPERATION_DECL
};

// The number of operations (and events) of the client base.
#define QS_CEF_CLIENT_COUNT_ONE(member, Operation, R, ...) +1
inline constexpr size_t kChromiumClientOperationCount = 0 QS_CEF_CLIENT_OPERATIONS(QS_CEF_CLIENT_COUNT_ONE);
#undef QS_CEF_CLIENT_COUNT_ONE
