// The bridge from TImage to GdkPixbuf, used for window icons.
#include "ui/gfx/images/Images.h"

#include "base/core/Exceptions.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace {

// GdkPixbuf's destroy notification: the image goes with its pixbuf. No
// exception may leave the C callback.
void FreePixbufImage(guchar*, gpointer data)
{
    try {
        Free(static_cast<TImage*>(data));
    } catch (...) {
        ReportSwallowedException("FreePixbufImage", std::current_exception());
    }
}

} // namespace

GdkPixbuf* TImage::CreatePixbuf()
{
    return gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(pixels_), GDK_COLORSPACE_RGB, TRUE, 8,
                                    width_, height_, width_ * 4, FreePixbufImage, this);
}
