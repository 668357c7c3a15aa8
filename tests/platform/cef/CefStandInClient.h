// A browser client of the stand-in's host: the handlers a windowless
// browser needs, each recording its callbacks with the thread they came on,
// and the answers the tests set (close, popups, redirects, dialogs, the
// pages the host serves itself).
#pragma once

#include "CefStandInHost.h"

#include <chrono>
#include <map>
#include <vector>

namespace cefhost {

struct Event
{
    std::string Name, Detail, Thread;
};

struct PaintInfo
{
    int Width = 0, Height = 0;
    std::vector<cef_rect_t> Rects;
    uint32_t First = 0, Last = 0, Centre = 0;
};

// Answers of the JS dialog handler.
enum class DialogMode { Hold, NotHandled, Suppress };

// What one client saw and how it answers; shared by its handler objects.
class ClientState
{
public:
    explicit ClientState(bool pump) : Pump(pump) {}

    void Add(std::string name, std::string detail = {});
    // Waits until the predicate (called under the state's lock) holds; in
    // pump mode runs the library's loop work meanwhile.
    bool Until(const std::function<bool()>& pred);
    // Under the lock (inside Until) or after the events have settled.
    int Find(const std::string& name, const std::string& detail = {}, int from = 0) const;
    int Count(const std::string& name) const;
    std::vector<Event> Events() const;
    const Event& At(int i) const { return Log[static_cast<size_t>(i)]; }

    const bool Pump;
    mutable std::mutex Mutex;

    // Answers (set before use).
    int DoCloseAnswer = 0;
    int CancelBrowse = 0;
    std::string CancelBrowseUrl; // on_before_browse cancels this address only
    std::string RedirectTo;
    std::map<std::string, std::string> Served;
    DialogMode Dialogs = DialogMode::Hold;
    cef_client_t* PopupClient = nullptr;         // given back by on_before_popup (a reference of its own)
    cef_return_value_t BeforeLoad = RV_CONTINUE; // RV_CONTINUE_ASYNC holds the callback
    bool AsyncOpen = false;                      // open holds the callback
    cef_rect_t View{0, 0, 200, 100};
    float Scale = 1.5f;

    // Gathered (under the lock).
    std::vector<PaintInfo> Paints;
    std::vector<cef_jsdialog_callback_t*> HeldDialogs;
    std::vector<cef_callback_t*> HeldCallbacks;
    std::vector<cef_browser_t*> Browsers;
    std::string VisitedText;
    // The last view frame whole, B, G, R, A as one value per pixel (kept
    // when KeepFrame is set).
    bool KeepFrame = false;
    std::vector<uint32_t> Frame;

private:
    std::condition_variable Changed;
    std::vector<Event> Log;
};

// The client with its handler objects; its own reference count.
struct Client;
Client* NewClient(ClientState* state);
cef_client_t* Give(Client* client);
void Release(Client* client);

// A string visitor that stores what it is given into the state.
cef_string_visitor_t* NewVisitor(ClientState* state, const char* name);

// Releases an object of the library that the host was given.
template <class S> void Drop(S* object)
{
    if (object)
        object->base.release(&object->base);
}

// The thread the caller runs on: "UI", "IO" or "other".
std::string ThreadName();

} // namespace cefhost
