#include "browser/CEFClientBase.h"

// An operation fires its event when set; otherwise it answers the kind's
// empty value (nothing for a void operation) and leaves out-parameters alone.
#define QS_CEF_CLIENT_OPERATION_DEF(member, Operation, R, ...)                                               \
    TCefResP<R> TBaseChromiumClient::Operation(QS_CEF_PARAMS(__VA_ARGS__))                                   \
    {                                                                                                        \
        if (Events.Operation)                                                                                \
            return Events.Operation(this QS_CEF_ARGS(__VA_ARGS__));                                          \
        return TCefResP<R>();                                                                                \
    }
QS_CEF_CLIENT_OPERATIONS(QS_CEF_CLIENT_OPERATION_DEF)
#undef QS_CEF_CLIENT_OPERATION_DEF

static_assert(kChromiumClientOperationCount == 68, "the client base has one operation per handler callback");
