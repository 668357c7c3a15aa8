// An owning pointer to a GDK event that tests make with gdk_event_new and
// hand to a form's handlers.
#pragma once

#include <gdk/gdk.h>

#include <memory>

namespace qs_test {

struct TGdkEventDeleter
{
    void operator()(GdkEvent* e) const { gdk_event_free(e); }
};
using TGdkEventOwned = std::unique_ptr<GdkEvent, TGdkEventDeleter>;

} // namespace qs_test
