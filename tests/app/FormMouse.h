// Mouse input for application tests, through a form's own GTK handlers.
#pragma once

#include "ui/framework/forms/Form.h"

#include <gdk/gdk.h>

namespace qs_test {

// One motion, press or release of the left button at the point (form
// coordinates).
inline void SendMouse(TForm* form, GdkEventType type, TPoint p)
{
    GdkEvent* e = gdk_event_new(type);
    if (type == GDK_MOTION_NOTIFY) {
        e->motion.x_root = form->Left + p.X;
        e->motion.y_root = form->Top + p.Y;
        form->HandleMotion(&e->motion);
    } else {
        e->button.button = 1;
        e->button.x_root = form->Left + p.X;
        e->button.y_root = form->Top + p.Y;
        e->button.time = 77;
        form->HandleButton(&e->button, type != GDK_BUTTON_RELEASE);
    }
    gdk_event_free(e);
}

// A move to the point, a press and a release there.
inline void ClickAt(TForm* form, TPoint p)
{
    SendMouse(form, GDK_MOTION_NOTIFY, p);
    SendMouse(form, GDK_BUTTON_PRESS, p);
    SendMouse(form, GDK_BUTTON_RELEASE, p);
}

} // namespace qs_test
