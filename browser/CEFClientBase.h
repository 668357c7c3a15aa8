// The client base of a browser: one virtual operation per callback of the
// thirteen handler structures that a browser client implements
// (QS_CEF_CLIENT_HANDLERS of cef_capi_members.h), each firing an event of the
// same name when it is set and otherwise answering false, 0 or nil. Events
// (TBaseChromiumClient::TEvents, one T<Operation>Event type each) and
// operations are in the slot order of the handler structures.
#pragma once

#include "base/core/Methods.h"
#include "base/core/RootObject.h"
#include "browser/CEFInterfaces.h"

#include <cstddef>

// The class, generated at build time by browser/cefgen/cefgen.py; its
// operations are defined in the generated CEFClientBaseGen.cpp.
#include "browser/CEFClientBaseGen.h"

static_assert(kChromiumClientOperationCount == 68, "the client base has one operation per handler callback");
