// Pango on the bench font's file, registered with fontconfig as an
// application font: the peer of the text benchmarks.
#pragma once

#include "BenchFont.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <cstdint>

struct TBenchPango
{
    // A layout in DejaVu Sans at pixelSize over an image surface of the size
    // given.
    TBenchPango(int32_t width, int32_t height, int32_t pixelSize)
    {
        FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(kBenchFontPath));
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cr = cairo_create(surface);
        layout = pango_cairo_create_layout(cr);
        PangoFontDescription* description = pango_font_description_from_string("DejaVu Sans");
        pango_font_description_set_absolute_size(description, pixelSize * PANGO_SCALE);
        pango_layout_set_font_description(layout, description);
        pango_font_description_free(description);
    }
    cairo_surface_t* surface;
    cairo_t* cr;
    PangoLayout* layout;
};
