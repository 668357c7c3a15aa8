/*
 * Hands addresses, files and questions to the desktop through GTK, GDK and GLib. An address
 * becomes a URI for the current URI handler, while a path behind the explorerfile prefix goes to a
 * file manager first and to that handler only when none starts. A question goes to a replaceable
 * handler or to a GTK dialog run between a push and a pop of the application's modal stack. The
 * message box starts GDK itself; opening an address does not.
 */
#include "ui/framework/app/DesktopServices.h"
#include "ui/framework/app/Application.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>

#include "base/debug/AddressLogText.h"
#include "base/debug/BaseDebug.h"
#include "base/text/Utf.h"

namespace {

constexpr std::u16string_view kExplorerFile = u"explorerfile://";
constexpr const char* kFileManagers[] = {"caja", "nautilus", "dolphin", "thunar"};

bool ShowUriWithGtk(const std::string& target, std::string& error)
{
    GError* gerror = nullptr;
    if (gtk_show_uri_on_window(nullptr, target.c_str(), 0, &gerror))
        return true;
    error = gerror && gerror->message ? gerror->message : "";
    if (gerror)
        g_error_free(gerror);
    return false;
}

TUriHandler CurrentUriHandler = &ShowUriWithGtk;

// Pages hand URLs over: a log line holds the first 2,048 bytes of one.
UnicodeString LoggedUrl(const UnicodeString& url)
{
    return AddressLogText(CutToUtf8Bytes(url, 2048));
}

bool ShowUri(const std::string& target, const UnicodeString& url, std::u16string_view logPrefix)
{
    std::string error;
    if (CurrentUriHandler(target, error))
        return true;
    LogError(GlobalLogger, u"Unable open url=" + LoggedUrl(url) + u" : " + Utf8ToStr(error), logPrefix);
    return false;
}

// Starts the first installed file manager with the file selected.
bool StartFileManager(const std::string& path)
{
    for (const char* program : kFileManagers) {
        gchar* found = g_find_program_in_path(program);
        if (!found)
            continue;
        g_free(found);
        // The arguments go to the program without a shell, so spaces and quotes in the path need
        // no escaping. Success means that the process started, not that it showed the file.
        const char* argv[] = {program, "--select", path.c_str(), nullptr};
        if (g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                          nullptr, nullptr))
            return true;
    }
    return false;
}

bool ShowFileInFolder(const UnicodeString& url, const UnicodeString& path, std::u16string_view logPrefix)
{
    // Checked in UTF-8, the form that is handed on. A zero character inside would end the C string
    // early, and a shorter path than the one checked would be used.
    const std::string utf8 = StrToUtf8(path);
    // Only absolute paths: the path may come from outside, and one that
    // starts with "-" would become an option of the file manager.
    if (utf8.empty() || utf8.front() != '/' || std::memchr(utf8.data(), 0, utf8.size())) {
        LogError(GlobalLogger, u"Wrong file " + LoggedUrl(url), logPrefix);
        return false;
    }
    if (StartFileManager(utf8))
        return true;
    GFile* file = g_file_new_for_path(utf8.c_str());
    if (!file) {
        LogError(GlobalLogger, u"Wrong file " + LoggedUrl(url), logPrefix);
        return false;
    }
    gchar* fileUri = g_file_get_uri(file);
    std::string target = fileUri ? fileUri : "";
    if (GFile* parent = g_file_get_parent(file)) {
        gchar* parentUri = g_file_get_uri(parent);
        target = std::string(parentUri ? parentUri : "") + "/#selection=" + target;
        g_free(parentUri);
        g_object_unref(parent);
    }
    g_free(fileUri);
    g_object_unref(file);
    return ShowUri(target, url, logPrefix);
}

} // namespace

bool InitGdkBackend()
{
    if (gdk_display_get_default())
        return true;
    gdk_set_allowed_backends("x11");
    ::setenv("GDK_SCALE", "1", 1);
    // A GDK_BACKEND that names only another backend, such as wayland, would clash with the allowed
    // list and leave GDK nothing to open. When it is unset, the list alone decides.
    const char* backend = std::getenv("GDK_BACKEND");
    if (backend && std::strcmp(backend, "x11") != 0)
        ::setenv("GDK_BACKEND", "x11", 1);
    // Nothing of the program draws with OpenGL: GDK is kept from probing
    // GLX for its visuals, which would load the system's GL driver (with
    // Mesa's software one, LLVM) for nothing. The variable is read only
    // here; the processes the program starts get the environment as it was.
    const bool glChosen = std::getenv("GDK_GL") != nullptr;
    if (!glChosen)
        ::setenv("GDK_GL", "disable", 1);
    // gtk_init would end the process without a display; the check form lets
    // the caller report it.
    gtk_init_check(nullptr, nullptr);
    // The flag was taken before the variable was set, so a value the user chose is neither
    // overridden nor removed.
    if (!glChosen)
        ::unsetenv("GDK_GL");
    if (gdk_display_get_default())
        return true;
    LogError(GlobalLogger, u"Unable gdk_display_get_default after gtk_init()", kApplicationLogTag);
    return false;
}

TUriHandler SetUriHandler(TUriHandler handler)
{
    const TUriHandler previous = CurrentUriHandler;
    // The handler is never null, which ShowUri relies on when it calls it unchecked.
    CurrentUriHandler = handler ? handler : &ShowUriWithGtk;
    return previous;
}

bool OpenUrlNow(const UnicodeString& url, std::u16string_view logPrefix)
{
    if (url.empty())
        return false;
    // Tested before the general scheme, because this prefix contains :// too and would otherwise
    // go to the URI handler.
    if (url.starts_with(kExplorerFile))
        return ShowFileInFolder(url, url.substr(kExplorerFile.size()), logPrefix);
    std::string target;
    const size_t scheme = url.find(u"://");
    // An https address has its mark at index 5 and is passed on as it is; text that starts with
    // :// or lacks it is taken as a file name.
    if (scheme != UnicodeString::npos && scheme > 0) {
        target = StrToUtf8(url);
    } else {
        GError* error = nullptr;
        gchar* uri = g_filename_to_uri(StrToUtf8(url).c_str(), nullptr, &error);
        if (!uri) {
            LogError(GlobalLogger,
                     u"Unable open url=" + LoggedUrl(url) + u" : " +
                         Utf8ToStr(error && error->message ? error->message : ""),
                     logPrefix);
            if (error)
                g_error_free(error);
            return false;
        }
        target = uri;
        g_free(uri);
    }
    if (!ShowUri(target, url, logPrefix))
        return false;
    LogMessage(GlobalLogger, u"OpenUnicodeUrl " + LoggedUrl(url), logPrefix);
    return true;
}

namespace {

// The message box itself, between the push and pop of the modal stack.
int32_t RunMessageBox(const UnicodeString& text, const UnicodeString& caption, int32_t kind, int32_t buttons)
{
    const GtkMessageType type = kind == mbError ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO;
    // An unknown set gives a box without buttons, which can then only be closed and so answers
    // mbrNone.
    const GtkButtonsType set = buttons == mbButtonsOk      ? GTK_BUTTONS_OK
                               : buttons == mbButtonsYesNo ? GTK_BUTTONS_YES_NO
                                                           : GTK_BUTTONS_NONE;
    // The text goes through %s so that a percent sign in it is not read as a format.
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, set, "%s", StrToUtf8(text).c_str());
    if (!dialog) {
        LogError(GlobalLogger, u"Unable to gtk_message_dialog_new", kApplicationLogTag);
        return mbrNone;
    }
    if (Application && Application->GtkApp())
        if (GtkWindow* active = gtk_application_get_active_window(Application->GtkApp()))
            gtk_window_set_transient_for(GTK_WINDOW(dialog), active);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(dialog), FALSE);
    gtk_window_set_title(GTK_WINDOW(dialog), StrToUtf8(caption).c_str());
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    switch (response) {
    case GTK_RESPONSE_OK:
        return mbrOk;
    case GTK_RESPONSE_YES:
        return mbrYes;
    case GTK_RESPONSE_NO:
        return mbrNo;
    default:
        return mbrNone;
    }
}

TMessageBoxHandler CurrentMessageBoxHandler = nullptr;

} // namespace

TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler)
{
    const TMessageBoxHandler previous = CurrentMessageBoxHandler;
    CurrentMessageBoxHandler = handler;
    return previous;
}

int32_t ShowMessageBox(const UnicodeString& text, const UnicodeString& caption, int32_t kind, int32_t buttons)
{
    // Asked before GDK is started, so a handler works without a display.
    if (CurrentMessageBoxHandler)
        return CurrentMessageBoxHandler(text, caption, kind, buttons);
    if (!InitGdkBackend())
        return mbrNone;
    // While the box is up no form counts as modal.
    TApplication* application = Application;
    if (!application)
        return RunMessageBox(text, caption, kind, buttons);
    // The pointer was read once, so push and pop reach the same object even if the global changes
    // while the box runs.
    application->PushModal(nullptr);
    int32_t result = mbrNone;
    try {
        result = RunMessageBox(text, caption, kind, buttons);
    } catch (...) {
        // An exception must not leave the null entry on the modal stack.
        application->PopModal();
        throw;
    }
    application->PopModal();
    return result;
}
