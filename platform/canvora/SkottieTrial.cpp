/*
 * Makes the one process-wide report, never freed, and hashes documents into lowercase hex text.
 */
#include "platform/canvora/SkottieTrial.h"

#include "platform/canvora/TrialProcess.h"

#include <glib.h>

TTrialReport& SkottieTrialReport()
{
    static auto* report = new TTrialReport(kSkottieTrialProgram, "Skottie animations");
    return *report;
}

std::string SkottieDigest(const void* data, size_t size)
{
    gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_SHA256, static_cast<const guchar*>(data), size);
    std::string text(digest);
    // GLib allocated the string; text already holds a copy.
    g_free(digest);
    return text;
}
