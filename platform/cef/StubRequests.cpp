// Requests and responses with their headers, and one-shot callbacks.
#include "StubRequests.h"

#include <mutex>
#include <tuple>
#include <vector>

namespace cefstub {

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Folds only A to Z, so the result does not depend on the locale and bytes of multi-byte
// characters pass unchanged: "Content-Type" becomes "content-type". FindHeader and SetHeader
// compare names in this form.
std::string LowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Replaces what was in out instead of adding to it; a null map leaves it empty. Repeated names
// stay separate entries in the map's index order, and FindHeader then answers with the first of
// them.
void ReadHeaders(cef_string_multimap_t map, Headers& out)
{
    out.clear();
    const size_t n = map ? cef_string_multimap_size(map) : 0;
    for (size_t i = 0; i < n; ++i) {
        // The map fills these two with strings this loop has to free, so both are cleared in each
        // round once Utf8 has copied them.
        cef_string_t key{}, value{};
        cef_string_multimap_key(map, i, &key);
        cef_string_multimap_value(map, i, &value);
        out.emplace_back(Utf8(&key), Utf8(&value));
        cef_string_utf16_clear(&key);
        cef_string_utf16_clear(&value);
    }
}

// Appends without emptying the map first, so entries the caller already had there are not removed.
// A null map is ignored.
void WriteHeaders(const Headers& headers, cef_string_multimap_t map)
{
    if (!map)
        return;
    for (const auto& [k, v] : headers) {
        cef_string_t key{}, value{};
        SetText(k, &key);
        SetText(v, &value);
        cef_string_multimap_append(map, &key, &value);
        cef_string_utf16_clear(&key);
        cef_string_utf16_clear(&value);
    }
}

// Answers with the first entry whose name matches regardless of ASCII case. A missing header and a
// header with an empty value both give an empty string, so callers cannot tell them apart.
std::string FindHeader(const Headers& headers, const std::string& name)
{
    const std::string key = LowerAscii(name);
    for (const auto& [k, v] : headers)
        if (LowerAscii(k) == key)
            return v;
    return {};
}

// With ("Accept", "a") stored, setting "accept" to "b" gives ("Accept", "b") when overwrite is
// true and changes nothing when it is false; the stored spelling of the name stays either way. A
// name not found is appended whatever overwrite says.
void SetHeader(Headers& headers, const std::string& name, const std::string& value, bool overwrite)
{
    const std::string key = LowerAscii(name);
    for (auto& [k, v] : headers)
        if (LowerAscii(k) == key) {
            if (overwrite)
                v = value;
            // Stops at the first match, so later entries of the same name keep their values.
            return;
        }
    headers.emplace_back(name, value);
}

struct Request
{
    // Must stay the first member: callers hold a pointer to C, and Of turns it back into the whole
    // object with a plain cast.
    cef_request_t C;
    // Starts at one, the reference that belongs to whoever receives the new object.
    std::atomic<int> Refs{1};
    std::mutex Mutex;
    std::string Url, Method = "GET", Referrer, FirstParty;
    cef_referrer_policy_t Policy{};
    Headers Fields;
    int Flags = 0;
    cef_resource_type_t Type = RT_MAIN_FRAME;
    cef_transition_type_t Transition = TT_EXPLICIT;
    uint64 Id = 0;
    static Request* Of(cef_request_t* self) { return reinterpret_cast<Request*>(self); }
};

// Shared by all requests, hence atomic. MakeRequest increments before it reads, so the first id is
// 1 and 0 stays the value of a request not yet numbered.
std::atomic<uint64> LastRequestId{0};

struct Response
{
    // First member for the same reason as in Request: Of casts the C pointer straight to the
    // Response.
    cef_response_t C;
    std::atomic<int> Refs{1};
    std::mutex Mutex;
    cef_errorcode_t Error = ERR_NONE;
    int Status = 0;
    std::string StatusText, Mime, Charset, Url;
    Headers Fields;
    static Response* Of(cef_response_t* self) { return reinterpret_cast<Response*>(self); }
};

// Text members read and written under the object's lock.
#define CEFSTUB_TEXT_MEMBER(Type, getter, setter, field)                                                     \
    c.getter = [](auto* self) {                                                                              \
        std::lock_guard lock(Type::Of(self)->Mutex);                                                         \
        return UserFreeText(Type::Of(self)->field);                                                          \
    };                                                                                                       \
    c.setter = [](auto* self, const cef_string_t* text) {                                                    \
        std::lock_guard lock(Type::Of(self)->Mutex);                                                         \
        Type::Of(self)->field = Utf8(text);                                                                  \
    };

// The request's own slots are assigned after the zero fill, so they stand whatever the fill put
// there. The caller gets the single initial reference.
cef_request_t* MakeRequest()
{
    auto* r = new Request;
    TRefCounted<Request, cef_request_t>::Init(r);
    r->Id = ++LastRequestId;
    CEFSTUB_FILL_ZERO(cef_request_t, r->C);
    auto& c = r->C;
    // Each use installs a getter and setter pair. The getter returns a newly made string that the
    // caller has to free, as RequestUrl does, so later changes to the field do not reach it.
    CEFSTUB_TEXT_MEMBER(Request, get_url, set_url, Url)
    CEFSTUB_TEXT_MEMBER(Request, get_method, set_method, Method)
    CEFSTUB_TEXT_MEMBER(Request, get_first_party_for_cookies, set_first_party_for_cookies, FirstParty)
    c.set_referrer = [](cef_request_t* self, const cef_string_t* url, cef_referrer_policy_t policy) {
        // URL and policy change under one lock, but their two getters lock separately; a reader
        // calling both may see the URL of one call and the policy of the next.
        std::lock_guard lock(Request::Of(self)->Mutex);
        Request::Of(self)->Referrer = Utf8(url);
        Request::Of(self)->Policy = policy;
    };
    c.get_referrer_url = [](cef_request_t* self) {
        std::lock_guard lock(Request::Of(self)->Mutex);
        return UserFreeText(Request::Of(self)->Referrer);
    };
    c.get_referrer_policy = [](cef_request_t* self) {
        std::lock_guard lock(Request::Of(self)->Mutex);
        return Request::Of(self)->Policy;
    };
    // The data is not stored. The holder takes over the reference that was passed in and drops it
    // when the lambda ends.
    c.set_post_data = [](cef_request_t*, cef_post_data_t* data) { THeld<cef_post_data_t> released(data); };
    c.get_header_map = [](cef_request_t* self, cef_string_multimap_t map) {
        std::lock_guard lock(Request::Of(self)->Mutex);
        WriteHeaders(Request::Of(self)->Fields, map);
    };
    // Replaces the whole header list, while set_header_by_name changes or adds a single entry.
    c.set_header_map = [](cef_request_t* self, cef_string_multimap_t map) {
        std::lock_guard lock(Request::Of(self)->Mutex);
        ReadHeaders(map, Request::Of(self)->Fields);
    };
    c.get_header_by_name = [](cef_request_t* self, const cef_string_t* name) {
        std::lock_guard lock(Request::Of(self)->Mutex);
        return UserFreeText(FindHeader(Request::Of(self)->Fields, Utf8(name)));
    };
    c.set_header_by_name = [](cef_request_t* self, const cef_string_t* name, const cef_string_t* value,
                              int overwrite) {
        std::lock_guard lock(Request::Of(self)->Mutex);
        SetHeader(Request::Of(self)->Fields, Utf8(name), Utf8(value), overwrite != 0);
    };
    c.set = [](cef_request_t* self, const cef_string_t* url, const cef_string_t* method,
               cef_post_data_t* data, cef_string_multimap_t map) {
        // Declared before the lock so that it is destroyed after it: the reference to the data is
        // dropped only once the mutex is free again.
        THeld<cef_post_data_t> released(data);
        Request* r = Request::Of(self);
        std::lock_guard lock(r->Mutex);
        r->Url = Utf8(url);
        // The method is taken as given; the initial "GET" is not put back for an empty one. Flags,
        // referrer and policy keep their earlier values.
        r->Method = Utf8(method);
        ReadHeaders(map, r->Fields);
    };
    c.get_flags = [](cef_request_t* self) {
        std::lock_guard lock(Request::Of(self)->Mutex);
        return Request::Of(self)->Flags;
    };
    c.set_flags = [](cef_request_t* self, int flags) {
        std::lock_guard lock(Request::Of(self)->Mutex);
        Request::Of(self)->Flags = flags;
    };
    c.get_resource_type = [](cef_request_t* self) {
        std::lock_guard lock(Request::Of(self)->Mutex);
        return Request::Of(self)->Type;
    };
    c.get_transition_type = [](cef_request_t* self) {
        std::lock_guard lock(Request::Of(self)->Mutex);
        return Request::Of(self)->Transition;
    };
    // Needs no lock: Id is written once in MakeRequest, before the pointer is handed out.
    c.get_identifier = [](cef_request_t* self) { return Request::Of(self)->Id; };
    return &r->C;
}

// Follows the same order as MakeRequest: reference count, zero fill, own slots. A fresh response
// has status 0 and ERR_NONE until the setters are called.
cef_response_t* MakeResponse()
{
    auto* r = new Response;
    TRefCounted<Response, cef_response_t>::Init(r);
    CEFSTUB_FILL_ZERO(cef_response_t, r->C);
    auto& c = r->C;
    CEFSTUB_TEXT_MEMBER(Response, get_status_text, set_status_text, StatusText)
    CEFSTUB_TEXT_MEMBER(Response, get_mime_type, set_mime_type, Mime)
    CEFSTUB_TEXT_MEMBER(Response, get_charset, set_charset, Charset)
    CEFSTUB_TEXT_MEMBER(Response, get_url, set_url, Url)
    c.get_error = [](cef_response_t* self) {
        std::lock_guard lock(Response::Of(self)->Mutex);
        return Response::Of(self)->Error;
    };
    c.set_error = [](cef_response_t* self, cef_errorcode_t error) {
        std::lock_guard lock(Response::Of(self)->Mutex);
        Response::Of(self)->Error = error;
    };
    c.get_status = [](cef_response_t* self) {
        std::lock_guard lock(Response::Of(self)->Mutex);
        return Response::Of(self)->Status;
    };
    c.set_status = [](cef_response_t* self, int status) {
        std::lock_guard lock(Response::Of(self)->Mutex);
        Response::Of(self)->Status = status;
    };
    c.get_header_by_name = [](cef_response_t* self, const cef_string_t* name) {
        std::lock_guard lock(Response::Of(self)->Mutex);
        return UserFreeText(FindHeader(Response::Of(self)->Fields, Utf8(name)));
    };
    c.set_header_by_name = [](cef_response_t* self, const cef_string_t* name, const cef_string_t* value,
                              int overwrite) {
        std::lock_guard lock(Response::Of(self)->Mutex);
        SetHeader(Response::Of(self)->Fields, Utf8(name), Utf8(value), overwrite != 0);
    };
    c.get_header_map = [](cef_response_t* self, cef_string_multimap_t map) {
        std::lock_guard lock(Response::Of(self)->Mutex);
        WriteHeaders(Response::Of(self)->Fields, map);
    };
    c.set_header_map = [](cef_response_t* self, cef_string_multimap_t map) {
        std::lock_guard lock(Response::Of(self)->Mutex);
        ReadHeaders(map, Response::Of(self)->Fields);
    };
    return &r->C;
}

#undef CEFSTUB_TEXT_MEMBER

// A one-shot callback S whose answer has the arguments A.
template <class S, class... A> struct Once
{
    // First member, because Of casts the callback pointer back to Once. Of takes a void pointer,
    // so the compiler does not check that the callback was made by this same instantiation.
    S C;
    std::atomic<int> Refs{1};
    std::mutex Mutex;
    // An empty function means the callback has been answered or disarmed; Answer, Disarm and the
    // destructor all go by this.
    std::function<void(A...)> Done;
    // The arguments Done gets if the last reference goes before any answer came.
    std::tuple<A...> Unanswered;

    static Once* Of(void* self) { return reinterpret_cast<Once*>(self); }
    // Done and Unanswered are set without the lock, since nobody else has the pointer yet. The
    // callers install the cont and cancel slots afterwards.
    static S* Make(std::function<void(A...)> done, std::tuple<A...> unanswered)
    {
        auto* o = new Once;
        TRefCounted<Once, S>::Init(o);
        o->Done = std::move(done);
        o->Unanswered = unanswered;
        return &o->C;
    }
    static void Answer(void* self, A... args)
    {
        // Done is swapped out under the lock and called outside it. The swap lets just one of
        // several answers through, even from different threads, and the later ones find an empty
        // function. Calling outside the lock lets done use this object again, for example to
        // disarm it, without blocking on its own mutex.
        std::function<void(A...)> done;
        {
            std::lock_guard lock(Of(self)->Mutex);
            done.swap(Of(self)->Done);
        }
        if (done)
            done(args...);
    }
    // Stops later answers and the default answer on release. An answer that Answer has already
    // swapped out still runs.
    static void Disarm(void* self)
    {
        std::lock_guard lock(Of(self)->Mutex);
        Of(self)->Done = nullptr;
    }
    // Takes no lock, as no reference is left by which another thread could get here. After an
    // answer or Disarm, Done is empty and nothing runs.
    ~Once()
    {
        if (Done)
            std::apply(Done, Unanswered);
    }
};

using Proceed = Once<cef_callback_t, bool>;
using ReadDone = Once<cef_resource_read_callback_t, int>;
using DialogDone = Once<cef_jsdialog_callback_t, bool, bool, std::string>;

} // namespace

// Type and Transition are written directly because MakeRequest installs only getters for them. No
// lock is needed before the request is returned.
cef_request_t* NewRequest(const std::string& url, cef_resource_type_t type, int transition)
{
    cef_request_t* request = MakeRequest();
    Request* r = Request::Of(request);
    r->Url = url;
    r->Type = type;
    r->Transition = static_cast<cef_transition_type_t>(transition);
    return request;
}

cef_response_t* NewResponse()
{
    return MakeResponse();
}

// A null request or a missing slot gives an empty string, the same as an empty URL. The string
// from the slot belongs to this function and is freed after the copy.
std::string RequestUrl(cef_request_t* request)
{
    if (!request || !request->get_url)
        return {};
    cef_string_userfree_t text = request->get_url(request);
    std::string url = Utf8(text);
    if (text)
        cef_string_userfree_utf16_free(text);
    return url;
}

void SetRequestUrl(cef_request_t* request, const std::string& url)
{
    if (!request || !request->set_url)
        return;
    // The slot takes a const string, so the text stays ours and is cleared after the call.
    cef_string_t text{};
    SetText(url, &text);
    request->set_url(request, &text);
    cef_string_utf16_clear(&text);
}

// Release without an answer reports false, just as cancel does, so done cannot tell the two apart.
cef_callback_t* NewCallback(std::function<void(bool)> done)
{
    cef_callback_t* c = Proceed::Make(std::move(done), {false});
    CEFSTUB_FILL_ZERO(cef_callback_t, *c);
    c->cont = [](cef_callback_t* self) { Proceed::Answer(self, true); };
    c->cancel = [](cef_callback_t* self) { Proceed::Answer(self, false); };
    return c;
}

// A released callback reports ERR_ABORTED, a negative value, where an answer passes on the number
// given to cont, 0 included.
cef_resource_read_callback_t* NewReadCallback(std::function<void(int)> done)
{
    cef_resource_read_callback_t* c = ReadDone::Make(std::move(done), {ERR_ABORTED});
    CEFSTUB_FILL_ZERO(cef_resource_read_callback_t, *c);
    c->cont = [](cef_resource_read_callback_t* self, int bytesRead) { ReadDone::Answer(self, bytesRead); };
    return c;
}

// The first flag separates a refusal from no answer: cont with success 0 gives (true, false,
// input), release gives (false, false, "").
cef_jsdialog_callback_t* NewDialogCallback(std::function<void(bool, bool, std::string)> done)
{
    cef_jsdialog_callback_t* c = DialogDone::Make(std::move(done), {false, false, std::string()});
    CEFSTUB_FILL_ZERO(cef_jsdialog_callback_t, *c);
    c->cont = [](cef_jsdialog_callback_t* self, int success, const cef_string_t* input) {
        DialogDone::Answer(self, true, success != 0, Utf8(input));
    };
    return c;
}

// The callback must come from NewCallback and the caller must still hold a reference to it. The
// overloads below ask the same of their own makers.
void Disarm(cef_callback_t* callback)
{
    Proceed::Disarm(callback);
}

void Disarm(cef_resource_read_callback_t* callback)
{
    ReadDone::Disarm(callback);
}

void Disarm(cef_jsdialog_callback_t* callback)
{
    DialogDone::Disarm(callback);
}

namespace {

using FileDialogDone = Once<cef_file_dialog_callback_t, bool, bool, std::vector<std::string>>;
using AuthDone = Once<cef_auth_callback_t, bool, bool, std::string, std::string>;

// A null list gives no items. An index for which the list yields no value is skipped, so the
// result can be shorter than the list.
std::vector<std::string> ListItems(cef_string_list_t list)
{
    std::vector<std::string> items;
    const size_t n = list ? cef_string_list_size(list) : 0;
    for (size_t i = 0; i < n; ++i) {
        cef_string_t value{};
        if (cef_string_list_value(list, i, &value))
            items.push_back(Utf8(&value));
        cef_string_utf16_clear(&value);
    }
    return items;
}

} // namespace

// Three outcomes reach done: cont gives (true, false, files), cancel gives (true, true, {}) and
// release gives (false, false, {}). A cont with a null list still counts as an answer, with no
// files.
cef_file_dialog_callback_t*
NewFileDialogCallback(std::function<void(bool, bool, std::vector<std::string>)> done)
{
    cef_file_dialog_callback_t* c = FileDialogDone::Make(std::move(done), {false, false, {}});
    CEFSTUB_FILL_ZERO(cef_file_dialog_callback_t, *c);
    c->cont = [](cef_file_dialog_callback_t* self, cef_string_list_t files) {
        FileDialogDone::Answer(self, true, false, ListItems(files));
    };
    c->cancel = [](cef_file_dialog_callback_t* self) { FileDialogDone::Answer(self, true, true, {}); };
    return c;
}

// Uses the same two flags as the file dialog: (true, false) comes with the credentials, (true,
// true) means cancel and (false, false) means released unanswered, the last two with empty
// strings.
cef_auth_callback_t* NewAuthCallback(std::function<void(bool, bool, std::string, std::string)> done)
{
    cef_auth_callback_t* c = AuthDone::Make(std::move(done), {false, false, std::string(), std::string()});
    CEFSTUB_FILL_ZERO(cef_auth_callback_t, *c);
    c->cont = [](cef_auth_callback_t* self, const cef_string_t* user, const cef_string_t* password) {
        AuthDone::Answer(self, true, false, Utf8(user), Utf8(password));
    };
    c->cancel = [](cef_auth_callback_t* self) { AuthDone::Answer(self, true, true, {}, {}); };
    return c;
}

void Disarm(cef_file_dialog_callback_t* callback)
{
    FileDialogDone::Disarm(callback);
}

void Disarm(cef_auth_callback_t* callback)
{
    AuthDone::Disarm(callback);
}

} // namespace cefstub

using namespace cefstub;

extern "C" {

// Gives the program the same kind of object that NewRequest builds, but with the default type,
// transition and empty URL.
cef_request_t* cef_request_create()
{
    return MakeRequest();
}

cef_response_t* cef_response_create()
{
    return MakeResponse();
}

} // extern "C"
