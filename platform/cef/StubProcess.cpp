// Process start and end: sub-process runs, initialization with its loop
// modes, shutdown with its leak report, the message-loop entries and the
// command-line objects.
#include "StubBackend.h"

#include <mutex>
#include <vector>

namespace cefstub {

namespace {

// A command line: program, switches in the order given (one value each)
// and arguments. "--name=value" and "--name" are switches; "--" ends them.
struct CommandLine
{
    // Must stay the first member: Of and TRefCounted cast the structure's address straight to its
    // owner.
    cef_command_line_t C;
    // The first reference belongs to whoever calls NewCommandLine.
    std::atomic<int> Refs{1};
    // Guards the three members below. The slots and SwitchesJson take it, while SetSwitch,
    // InitFromArgv and Argv do not: their callers hold it already, or own a line nobody else has
    // seen. Locking again inside them would deadlock.
    std::mutex Mutex;
    std::string Program;
    std::vector<std::pair<std::string, std::string>> Switches;
    std::vector<std::string> Arguments;

    static CommandLine* Of(cef_command_line_t* self) { return reinterpret_cast<CommandLine*>(self); }

    // A repeated name keeps its first position and takes the new value: a=1, b, a=2 leaves a=2
    // followed by b.
    void SetSwitch(const std::string& name, const std::string& value)
    {
        for (auto& [n, v] : Switches)
            if (n == name) {
                v = value;
                return;
            }
        Switches.emplace_back(name, value);
    }

    // Replaces all former content. The entries app, --x=1, --y, file, --, --z give the program
    // app, the switches x=1 and y (empty value), and the arguments file and --z.
    void InitFromArgv(int argc, const char* const* argv)
    {
        Program.clear();
        Switches.clear();
        Arguments.clear();
        bool switchesEnded = false;
        // A null `argv` leaves the line empty, and a null entry counts as empty text.
        for (int i = 0; argv && i < argc; ++i) {
            const std::string arg = argv[i] ? argv[i] : "";
            if (i == 0) {
                Program = arg;
            } else if (!switchesEnded && arg == "--") {
                // The marker itself is not stored. A second one is, as an argument, because this
                // branch no longer applies.
                switchesEnded = true;
            } else if (!switchesEnded && arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
                // Splits at the first equals sign only: in --name=a=b it stands at 6, so the name
                // is the 4 characters from position 2 and the value is a=b.
                const size_t eq = arg.find('=');
                if (eq == std::string::npos)
                    SetSwitch(arg.substr(2), {});
                else
                    SetSwitch(arg.substr(2, eq - 2), arg.substr(eq + 1));
            } else {
                Arguments.push_back(arg);
            }
        }
    }

    // Rebuilds the line as program, switches, arguments, so the order between the groups may
    // differ from the input: app file --x comes back as app --x file. A switch with an empty value
    // is written without an equals sign.
    std::vector<std::string> Argv()
    {
        std::vector<std::string> argv{Program};
        for (const auto& [n, v] : Switches)
            argv.push_back("--" + n + (v.empty() ? "" : "=" + v));
        for (const auto& a : Arguments)
            argv.push_back(a);
        return argv;
    }
};

using CommandLineRef = TRefCounted<CommandLine, cef_command_line_t>;

// The caller owns the one reference of the result. The slots are lambdas without captures, as C
// function pointers require, and find their object through `self`.
CommandLine* NewCommandLine()
{
    auto* line = new CommandLine;
    CommandLineRef::Init(line);
    // Has to come before the assignments below, which it would otherwise overwrite with zero
    // answers.
    CEFSTUB_FILL_ZERO(cef_command_line_t, line->C);
    auto& c = line->C;
    c.is_valid = [](cef_command_line_t*) { return 1; };
    c.is_read_only = [](cef_command_line_t*) { return 0; };
    // Only the source is locked, since no other thread can know the new line yet. Its first
    // reference goes to the caller, and later changes to either line leave the other as it is.
    c.copy = [](cef_command_line_t* self) {
        CommandLine* from = CommandLine::Of(self);
        CommandLine* to = NewCommandLine();
        std::lock_guard lock(from->Mutex);
        to->Program = from->Program;
        to->Switches = from->Switches;
        to->Arguments = from->Arguments;
        return &to->C;
    };
    c.init_from_argv = [](cef_command_line_t* self, int argc, const char* const* argv) {
        std::lock_guard lock(CommandLine::Of(self)->Mutex);
        CommandLine::Of(self)->InitFromArgv(argc, argv);
    };
    // Keeps the program and drops only the switches and arguments.
    c.reset = [](cef_command_line_t* self) {
        CommandLine* line = CommandLine::Of(self);
        std::lock_guard lock(line->Mutex);
        line->Switches.clear();
        line->Arguments.clear();
    };
    // Appends to the caller's list without emptying it first; the program is the first entry
    // added.
    c.get_argv = [](cef_command_line_t* self, cef_string_list_t list) {
        CommandLine* line = CommandLine::Of(self);
        std::lock_guard lock(line->Mutex);
        for (const auto& arg : line->Argv()) {
            cef_string_t text{};
            SetText(arg, &text);
            cef_string_list_append(list, &text);
            cef_string_utf16_clear(&text);
        }
    };
    // Joins the entries with single spaces and adds no quotes. The separator depends on what is
    // joined so far, so an empty program leaves no leading space.
    c.get_command_line_string = [](cef_command_line_t* self) {
        CommandLine* line = CommandLine::Of(self);
        std::lock_guard lock(line->Mutex);
        std::string joined;
        for (const auto& arg : line->Argv())
            joined += (joined.empty() ? "" : " ") + arg;
        return UserFreeText(joined);
    };
    c.get_program = [](cef_command_line_t* self) {
        std::lock_guard lock(CommandLine::Of(self)->Mutex);
        return UserFreeText(CommandLine::Of(self)->Program);
    };
    c.set_program = [](cef_command_line_t* self, const cef_string_t* program) {
        std::lock_guard lock(CommandLine::Of(self)->Mutex);
        CommandLine::Of(self)->Program = Utf8(program);
    };
    c.has_switches = [](cef_command_line_t* self) {
        std::lock_guard lock(CommandLine::Of(self)->Mutex);
        return CommandLine::Of(self)->Switches.empty() ? 0 : 1;
    };
    // Compares the exact name, case included and without the leading dashes, as InitFromArgv
    // stores it.
    c.has_switch = [](cef_command_line_t* self, const cef_string_t* name) {
        CommandLine* line = CommandLine::Of(self);
        const std::string key = Utf8(name);
        std::lock_guard lock(line->Mutex);
        for (const auto& s : line->Switches)
            if (s.first == key)
                return 1;
        return 0;
    };
    // Null stands both for a missing switch and for one without a value; has_switch tells the two
    // apart.
    c.get_switch_value = [](cef_command_line_t* self, const cef_string_t* name) -> cef_string_userfree_t {
        CommandLine* line = CommandLine::Of(self);
        const std::string key = Utf8(name);
        std::lock_guard lock(line->Mutex);
        for (const auto& s : line->Switches)
            if (s.first == key)
                return s.second.empty() ? nullptr : UserFreeText(s.second);
        return nullptr;
    };
    c.get_switches = [](cef_command_line_t* self, cef_string_map_t map) {
        CommandLine* line = CommandLine::Of(self);
        std::lock_guard lock(line->Mutex);
        for (const auto& [n, v] : line->Switches) {
            cef_string_t key{}, value{};
            SetText(n, &key);
            SetText(v, &value);
            cef_string_map_append(map, &key, &value);
            cef_string_utf16_clear(&key);
            cef_string_utf16_clear(&value);
        }
    };
    // On a switch that already exists this empties its value: a=1 becomes plain a.
    c.append_switch = [](cef_command_line_t* self, const cef_string_t* name) {
        std::lock_guard lock(CommandLine::Of(self)->Mutex);
        CommandLine::Of(self)->SetSwitch(Utf8(name), {});
    };
    c.append_switch_with_value = [](cef_command_line_t* self, const cef_string_t* name,
                                    const cef_string_t* value) {
        std::lock_guard lock(CommandLine::Of(self)->Mutex);
        CommandLine::Of(self)->SetSwitch(Utf8(name), Utf8(value));
    };
    c.has_arguments = [](cef_command_line_t* self) {
        std::lock_guard lock(CommandLine::Of(self)->Mutex);
        return CommandLine::Of(self)->Arguments.empty() ? 0 : 1;
    };
    c.get_arguments = [](cef_command_line_t* self, cef_string_list_t list) {
        CommandLine* line = CommandLine::Of(self);
        std::lock_guard lock(line->Mutex);
        for (const auto& arg : line->Arguments) {
            cef_string_t text{};
            SetText(arg, &text);
            cef_string_list_append(list, &text);
            cef_string_utf16_clear(&text);
        }
    };
    c.append_argument = [](cef_command_line_t* self, const cef_string_t* argument) {
        std::lock_guard lock(CommandLine::Of(self)->Mutex);
        CommandLine::Of(self)->Arguments.push_back(Utf8(argument));
    };
    return line;
}

// Takes the line's mutex itself, so the caller must not hold it. The switches x=1 and y give
// {"x":"1","y":""}.
std::string SwitchesJson(CommandLine* line)
{
    std::lock_guard lock(line->Mutex);
    std::string json;
    for (const auto& [n, v] : line->Switches)
        json += (json.empty() ? "" : ",") + JsonQuoted(n) + ":" + JsonQuoted(v);
    return "{" + json + "}";
}

// What initialization recorded, and what it holds until shutdown.
struct Process
{
    std::mutex Mutex;
    bool Initialized = false;
    // Set by the tests through cefstub_set_fail_initialize; it stays in force until they set it
    // back, also across a shutdown.
    bool FailInitialize = false;
    bool MultiThreaded = false;
    bool ExternalPump = false;
    // cef_shutdown is accepted from this thread only.
    std::thread::id InitThread;
    THeld<cef_app_t> App;
    THeld<cef_browser_process_handler_t> Handler;
    // Owns the first reference of the line made by cef_initialize; cef_shutdown releases it.
    CommandLine* Global = nullptr;
};

// Built on first use, so a test can set the failure flag before anything is initialized.
Process& TheProcess()
{
    static Process process;
    return process;
}

std::string SettingsJson(const cef_settings_t& s)
{
    auto field = [](const char* name, const std::string& value) { return JsonQuoted(name) + ":" + value; };
    auto text = [&](const char* name, const cef_string_t& value) {
        return field(name, JsonQuoted(Utf8(&value)));
    };
    // The wide type keeps an unsigned value such as the background colour from turning negative in
    // the log.
    auto number = [&](const char* name, long long value) { return field(name, std::to_string(value)); };
    return "{" + number("multi_threaded_message_loop", s.multi_threaded_message_loop) + "," +
           number("external_message_pump", s.external_message_pump) + "," +
           number("windowless_rendering_enabled", s.windowless_rendering_enabled) + "," +
           number("no_sandbox", s.no_sandbox) + "," +
           text("browser_subprocess_path", s.browser_subprocess_path) + "," +
           text("cache_path", s.cache_path) + "," + text("root_cache_path", s.root_cache_path) + "," +
           text("user_agent", s.user_agent) + "," + text("user_agent_product", s.user_agent_product) + "," +
           text("locale", s.locale) + "," + text("log_file", s.log_file) + "," +
           number("log_severity", s.log_severity) + "," + text("resources_dir_path", s.resources_dir_path) +
           "," + text("locales_dir_path", s.locales_dir_path) + "," +
           number("remote_debugging_port", s.remote_debugging_port) + "," +
           number("background_color", s.background_color) + "," +
           number("persist_session_cookies", s.persist_session_cookies) + "," +
           text("accept_language_list", s.accept_language_list) + "}";
}

// The registrar lives for the call only; schemes added are recorded.
struct SchemeRegistrar
{
    cef_scheme_registrar_t C;
};

void RegisterCustomSchemes(cef_app_t* app)
{
    // Lives on the stack and is not counted. Its `del` slot does nothing, so a program that calls
    // it cannot free stack memory.
    SchemeRegistrar registrar{};
    registrar.C.base.size = sizeof(cef_scheme_registrar_t);
    registrar.C.base.del = TZeroSlot<decltype(registrar.C.base.del)>::Call;
    // Each scheme is made known through AddCustomScheme as well as logged, and the answer is 1
    // whatever the options are.
    registrar.C.add_custom_scheme = [](cef_scheme_registrar_t*, const cef_string_t* name, int options) {
        AddCustomScheme(Utf8(name));
        Record("add_custom_scheme",
               "\"scheme\":" + JsonQuoted(Utf8(name)) + ",\"options\":" + std::to_string(options));
        return 1;
    };
    app->on_register_custom_schemes(app, &registrar.C);
}

} // namespace

} // namespace cefstub

using namespace cefstub;

extern "C" {

void cefstub_set_fail_initialize(int fail)
{
    std::lock_guard lock(TheProcess().Mutex);
    TheProcess().FailInitialize = fail != 0;
}

// Answers -1 when the caller is the main process and should carry on, and 0 when a sub-process has
// done its work and should exit.
int cef_execute_process(const cef_main_args_t* args, cef_app_t* application, void*)
{
    // Takes over the reference that came with `application`, so every return below gives it back.
    THeld<cef_app_t> app(application);
    // WebKit starts its own helper processes: never one of ours.
    if (ModuleBackendWanted())
        return -1;
    std::string type;
    // Kept apart from `type` because "--type=" with nothing after it still marks a sub-process.
    bool typed = false;
    // Starts at 1 to skip the program. The prefix has 7 characters, so --type=renderer gives
    // renderer; if the switch is repeated, the last one counts.
    for (int i = 1; args && args->argv && i < args->argc; ++i) {
        const std::string arg = args->argv[i] ? args->argv[i] : "";
        if (arg.compare(0, 7, "--type=") == 0) {
            type = arg.substr(7);
            typed = true;
        }
    }
    if (!typed)
        return -1;
    CommandLine* line = NewCommandLine();
    // `args` and its `argv` cannot be null here: `typed` is set only after both were checked.
    line->InitFromArgv(args->argc, args->argv);
    if (app && app->on_before_command_line_processing) {
        cef_string_t processType{};
        SetText(type, &processType);
        // The application takes over a reference with the argument. The extra one keeps the line
        // alive for the log entry below, which shows the switches as the application left them.
        line->C.base.add_ref(&line->C.base);
        app->on_before_command_line_processing(app.Get(), &processType, &line->C);
        cef_string_utf16_clear(&processType);
    }
    Record("execute_process", "\"type\":" + JsonQuoted(type) + ",\"switches\":" + SwitchesJson(line));
    line->C.base.release(&line->C.base);
    return 0;
}

// Checks the call, brings up a backend if one is selected, lets the application adjust the command
// line and schemes, and starts the threads last. A failed attempt leaves Initialized false, so the
// program may try again.
int cef_initialize(const cef_main_args_t* args, const cef_settings_t* settings, cef_app_t* application, void*)
{
    THeld<cef_app_t> app(application);
    Process& process = TheProcess();
    {
        std::lock_guard lock(process.Mutex);
        // Refuses a second initialization, missing settings, a structure of another size than the
        // one built here, and settings without windowless rendering.
        if (process.FailInitialize || process.Initialized || !settings ||
            settings->size != sizeof(cef_settings_t) || !settings->windowless_rendering_enabled) {
            Record("initialize", "\"result\":0");
            return 0;
        }
    }
    if (!SelectBackend()) {
        Record("initialize", "\"result\":0,\"backend\":\"missing\"");
        return 0;
    }
    if (Backend* backend = ActiveBackend()) {
        BackendSettings wanted;
        wanted.CachePath = Utf8(&settings->cache_path);
        // The user data folder, else the root of the caches.
        wanted.UserDataPath = Utf8(&settings->user_data_path);
        if (wanted.UserDataPath.empty())
            wanted.UserDataPath = Utf8(&settings->root_cache_path);
        wanted.UserAgent = Utf8(&settings->user_agent);
        wanted.MultiThreaded = settings->multi_threaded_message_loop != 0;
        // Dropping the backend undoes SelectBackend, so that a later attempt selects afresh.
        if (!backend->Initialize(wanted)) {
            DropBackend();
            Record("initialize", "\"result\":0,\"backend\":\"failed\"");
            return 0;
        }
    }
    {
        std::lock_guard lock(process.Mutex);
        process.Initialized = true;
        process.MultiThreaded = settings->multi_threaded_message_loop != 0;
        // The multi-threaded loop wins when both modes are asked for, leaving ExternalPump false.
        process.ExternalPump = settings->external_message_pump != 0 && !process.MultiThreaded;
        process.InitThread = std::this_thread::get_id();
    }
    CommandLine* line = NewCommandLine();
    // With arguments disabled the line starts empty, but the application can still add switches to
    // it below.
    if (args && !settings->command_line_args_disabled)
        line->InitFromArgv(args->argc, args->argv);
    // Slots the application leaves empty are not called.
    if (app && app->on_before_command_line_processing) {
        // An empty process type tells the application that this is the browser process.
        cef_string_t noType{};
        line->C.base.add_ref(&line->C.base);
        app->on_before_command_line_processing(app.Get(), &noType, &line->C);
    }
    if (app && app->on_register_custom_schemes)
        RegisterCustomSchemes(app.Get());
    // The getter's result comes with a reference, which the holder takes over and keeps until
    // shutdown.
    if (app && app->get_browser_process_handler)
        process.Handler = THeld<cef_browser_process_handler_t>(app->get_browser_process_handler(app.Get()));
    Record("initialize",
           "\"result\":1,\"settings\":" + SettingsJson(*settings) + ",\"switches\":" + SwitchesJson(line));
    {
        std::lock_guard lock(process.Mutex);
        // Published only after the application has adjusted the line, so
        // cef_command_line_get_global still answers null during on_before_command_line_processing.
        // The first reference moves to Process here.
        process.Global = line;
        process.App = std::move(app);
    }

    // Installed before the first UI task is posted below. The lambda keeps a bare pointer, which
    // is valid because process.Handler holds the reference and cef_shutdown clears OnQueued before
    // letting go of it.
    if (process.ExternalPump && process.Handler) {
        cef_browser_process_handler_t* handler = process.Handler.Get();
        UiThread().OnQueued = [handler](int64_t delayMs) {
            Record("on_schedule_message_pump_work", "\"delay_ms\":" + std::to_string(delayMs));
            if (handler->on_schedule_message_pump_work)
                handler->on_schedule_message_pump_work(handler, delayMs);
        };
    }
    IoThread().Start();
    // A backend decides first, even over the multi-threaded mode. Without one, the UI tasks get a
    // thread of their own in that mode and otherwise belong to the calling thread.
    if (Backend* backend = ActiveBackend()) {
        // The backend's page views live on the main thread: the UI tasks run
        // from its loop, or from the application's pump.
        UiThread().Adopt();
        // Without the application's pump, the tasks wake the backend's loop
        // (the application's GTK loop, or cef_run_message_loop).
        if (!UiThread().OnQueued)
            UiThread().OnQueued = [backend](int64_t delayMs) { backend->WakeAfter(delayMs); };
    } else if (process.MultiThreaded)
        UiThread().Start();
    else
        UiThread().Adopt();
    if (process.Handler) {
        // The task carries its own reference, so the handler stays alive until the task is gone,
        // whatever happens to process.Handler.
        THeld<cef_browser_process_handler_t> handler = process.Handler;
        UiThread().Post([handler] {
            Record("on_context_initialized");
            if (handler->on_context_initialized)
                handler->on_context_initialized(handler.Get());
        });
    }
    return 1;
}

// Tears down in the reverse direction of use: threads, browsers, held references, then the
// backend, with the report at the end.
void cef_shutdown()
{
    Process& process = TheProcess();
    {
        std::lock_guard lock(process.Mutex);
        // A call without initialization or from another thread is logged and changes nothing.
        if (!process.Initialized || process.InitThread != std::this_thread::get_id()) {
            Record("shutdown", "\"result\":0");
            return;
        }
    }
    // The IO thread stops first because its tasks post to the UI thread, as the credentials
    // request does.
    IoThread().Stop();
    UiThread().Stop();
    // Its lambda points at the handler or the backend, both of which are let go below.
    UiThread().OnQueued = nullptr;
    // Browsers the application left open give back their references too.
    const int open = DropOpenBrowsers();
    CommandLine* global = nullptr;
    {
        std::lock_guard lock(process.Mutex);
        process.Handler.Reset();
        process.App.Reset();
        // Detached under the lock, so cef_command_line_get_global answers null from here on, and
        // released after the lock is gone.
        global = std::exchange(process.Global, nullptr);
        process.Initialized = false;
    }
    if (global)
        global->C.base.release(&global->C.base);
    if (Backend* backend = ActiveBackend()) {
        backend->Shutdown();
        DropBackend();
    }
    // Counted after everything held here is released, so what remains is still in use elsewhere. A
    // program that kept the global command line, for example, leaves live_objects at 1 or more.
    Record("shutdown", "\"result\":1,\"open_browsers\":" + std::to_string(open) +
                           ",\"held_references\":" + std::to_string(HeldReferences.load()) +
                           ",\"live_objects\":" + std::to_string(LiveObjects.load()));
}

void cef_do_message_loop_work()
{
    // Calls from a thread other than the UI thread are ignored. Due tasks run before the backend
    // gets its turn.
    if (UiThread().IsCurrent()) {
        UiThread().RunDue();
        if (Backend* backend = ActiveBackend())
            backend->LoopWork();
    }
}

void cef_run_message_loop()
{
    bool ownLoop = false;
    {
        // The lock covers only the flags. Holding it while the loop runs would deadlock a task
        // that calls cef_command_line_get_global.
        std::lock_guard lock(TheProcess().Mutex);
        ownLoop = TheProcess().Initialized && !TheProcess().MultiThreaded;
    }
    // Returns at once when the UI tasks have a thread of their own, before initialization, or on
    // the wrong thread.
    if (!ownLoop || !UiThread().IsCurrent())
        return;
    if (Backend* backend = ActiveBackend())
        backend->RunLoop();
    else
        UiThread().RunUntilQuit();
}

void cef_quit_message_loop()
{
    // Makes the same choice as cef_run_message_loop, so the request reaches the loop that is
    // running.
    if (Backend* backend = ActiveBackend())
        backend->Quit();
    else
        UiThread().Quit();
}

// Hands out an empty line whose only reference belongs to the caller.
cef_command_line_t* cef_command_line_create()
{
    return &NewCommandLine()->C;
}

cef_command_line_t* cef_command_line_get_global()
{
    std::lock_guard lock(TheProcess().Mutex);
    if (!TheProcess().Global)
        return nullptr;
    CommandLine* global = TheProcess().Global;
    // Added while the mutex is held: cef_shutdown takes the pointer out under the same mutex, so
    // it cannot release the line between the check and this step. The caller has to release this
    // reference.
    global->C.base.add_ref(&global->C.base);
    return &global->C;
}

int cef_crash_reporting_enabled()
{
    return 0;
}

// Accepts the key and drops it, in keeping with the 0 that cef_crash_reporting_enabled answers.
void cef_set_crash_key_value(const cef_string_t*, const cef_string_t*) {}

} // extern "C"
