// The resource loader: registering page commands, running them from alert
// texts, the two loader slots of an element, and serving resources and the
// injected script, also while the IO thread reads and the main thread adds.
#include "browser/ChromeResourceLoader.h"

#include "CEFTestSupport.h"
#include "TestSupport.h"
#include "base/core/Exceptions.h"
#include "base/formats/Json.h"
#include "base/text/Utf.h"
#include "browser/CEFAPI.h"
#include "browser/CEFWrappers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace qs_test;

namespace {

// What the handlers were called with: "<handler>:nil" or "<handler>:" and
// the object as JSON text.
struct TCalls
{
    // One entry per handler call, in call order. Most checks compare the whole vector, so an
    // extra, missing or reordered call fails them.
    std::vector<std::string> Items;

    void Record(const std::string& who, TJSONObject* args)
    {
        // Null is what a handler gets when its command was registered with false as the last
        // argument, so it needs its own mark, apart from an object without members, which gives
        // just "who:".
        if (!args) {
            Items.push_back(who + ":nil");
            return;
        }
        std::string text = who + ":";
        // Members are written in the object's own order, each closed by a semicolon: {"id":7} for
        // "run" becomes "run:id=7;". A value that is neither string nor integer leaves only its
        // name, as in "a=;".
        for (int32_t i = 0; i < args->GetMemberCount(); ++i) {
            text += args->GetMemberName(i) + "=";
            TJSONbase* value = args->GetMemberValue(i);
            if (auto* s = dynamic_cast<TJSONstring*>(value))
                text += s->Value;
            else if (auto* n = dynamic_cast<TJSONInteger*>(value))
                text += std::to_string(n->Value);
            text += ";";
        }
        Items.push_back(text);
    }
};

// A named receiver for dispatch handlers. Several of them can share one TCalls, which then shows
// the order of calls between them.
class THandlers
{
public:
    explicit THandlers(TCalls* calls, std::string who) : calls_(calls), who_(std::move(who)) {}
    void Handle(TJSONObject* args) { calls_->Record(who_, args); }
    void Fail(TJSONObject*) { throw std::runtime_error("handler failed"); }
    // Pairs this object with its method by plain pointer, so the object must stay alive and in
    // place for as long as a loader may run the command.
    TChromeResourceLoader::TDispatchHandler Handler() { return {this, &THandlers::Handle}; }

private:
    TCalls* calls_;
    std::string who_;
};

class ChromeResourceLoaderTest : public ::testing::Test
{
protected:
    // Debug logging is switched on because the outcome of ExecuteCommand is checked through its
    // ltDebug lines.
    void SetUp() override
    {
        log_ = New<TCapturingLog>();
        log_->SetDebug(true);
        loader_ = NewIntf<TChromeResourceLoader>();
    }
    void TearDown() override
    {
        loader_.Reset();
        log_.reset();
    }

    std::string Served(const UnicodeString& url, std::string* mime = nullptr)
    {
        UnicodeString type;
        TOwned<TStream> stream = loader_->FindResource(url, type);
        if (!stream)
            return "<none>";
        if (mime)
            *mime = StrToUtf8(type);
        return ReadStreamRest(stream.get());
    }

    TOwned<TCapturingLog> log_;
    TIntf<TChromeResourceLoader> loader_;
    TCalls calls_;
    // Keeps the address of calls_, so it is declared after it and destroyed before it.
    THandlers first_{&calls_, "first"};
};

// A name is accepted when it ends at its colon: "Play" has none and "Play:x" goes on after it. The
// repeated "Play:" passes that check and is refused as a duplicate instead, which the different
// message shows.
TEST_F(ChromeResourceLoaderTest, RegisterDispatchRefusesBadAndDuplicateNames)
{
    // Registered with an empty script, so that the script text is still empty at the end unless a
    // refused call has added its own.
    loader_->RegisterDispatch(u"Play:", "", first_.Handler(), true);
    struct TCase
    {
        UnicodeString Name;
        const char* Message;
    };
    // clang-format off
    const TCase cases[] = {
        {u"Play",        "Wrong dispatch name"},
        {u"Play:x",      "Wrong dispatch name"},
        {u"Play:",       "String list does not allow duplicates"},
    };
    // clang-format on
    for (const TCase& c : cases) {
        try {
            // Each refused call brings a script that is not empty. Had it been appended before the
            // name was checked, ScriptText() below would contain "fn();".
            loader_->RegisterDispatch(c.Name, "fn();", first_.Handler(), true);
            ADD_FAILURE() << StrToUtf8(c.Name) << " was accepted";
        } catch (const Exception& e) {
            EXPECT_STREQ(c.Message, e.what()) << StrToUtf8(c.Name);
        }
    }
    // A refused name adds no script; the case of a name matters.
    loader_->RegisterDispatch(u"play:", "", first_.Handler(), true);
    EXPECT_EQ("", loader_->ScriptText());
}

TEST_F(ChromeResourceLoaderTest, ExecuteCommandSplitsAtTheFirstColonAndParsesJson)
{
    TCalls calls;
    THandlers run(&calls, "run"), raw(&calls, "raw");
    // The last argument decides whether the text after the colon is parsed. "Run:" gets an object,
    // while "Raw:" gets null even when valid JSON follows.
    loader_->RegisterDispatch(u"Run:", "", run.Handler(), true);
    loader_->RegisterDispatch(u"Raw:", "", raw.Handler(), false);
    loader_->RegisterDispatch(u"Bare:", "", nullptr, true);

    struct TCase
    {
        UnicodeString Text;
        // Says that the name was known, not that a handler ran: text that is no JSON object, or a
        // command without a handler, still counts as handled.
        bool Handled;
        const char* Call; // nullptr: no handler call
        const char* DebugLine;
    };
    // clang-format off
    const TCase cases[] = {
        {u"Run:{\"id\":7}",                      true,  "run:id=7;",                 "Handled alert: Run:"},
        {u"Run:{\"url\":\"http://h:80/a:b\"}",   true,  "run:url=http://h:80/a:b;",  "Handled alert: Run:"},
        {u"Raw:{\"id\":7}",                      true,  "raw:nil",                   "Handled alert: Raw:"},
        {u"Raw:",                                true,  "raw:nil",                   "Handled alert: Raw:"},
        {u"Run:not json",                        true,  nullptr,                     "Empty json alert: Run:"},
        {u"Run:[1,2]",                           true,  nullptr,                     "Empty json alert: Run:"},
        {u"Run:{\"id\":",                        true,  nullptr,                     "Empty json alert: Run:"},
        {u"Bare:{}",                             true,  nullptr,                     "Empty handler alert: Bare:"},
        {u"Run",                                 false, nullptr,                     nullptr},
        {u":Run{}",                              false, nullptr,                     nullptr},
        {u" Run:{}",                             false, nullptr,                     nullptr},
        {u"run:{}",                              false, nullptr,                     nullptr},
        {u"Other:{}",                            false, nullptr,                     nullptr},
    };
    // clang-format on
    for (const TCase& c : cases) {
        calls.Items.clear();
        // A fresh log for each case, so that the expected line has to be the only debug line of
        // that command.
        log_ = New<TCapturingLog>();
        log_->SetDebug(true);
        EXPECT_EQ(c.Handled, loader_->ExecuteCommand(nullptr, c.Text)) << StrToUtf8(c.Text);
        if (c.Call)
            EXPECT_EQ(std::vector<std::string>{c.Call}, calls.Items) << StrToUtf8(c.Text);
        else
            EXPECT_TRUE(calls.Items.empty()) << StrToUtf8(c.Text);
        const std::vector<std::string> debug = log_->TextsAt(ltDebug);
        if (c.DebugLine)
            EXPECT_EQ(std::vector<std::string>{c.DebugLine}, debug) << StrToUtf8(c.Text);
        else
            EXPECT_TRUE(debug.empty()) << StrToUtf8(c.Text);
    }
}

TEST_F(ChromeResourceLoaderTest, HandlerExceptionPassesOnAndTheObjectIsFreed)
{
    // The argument nests an object and an array, so the whole parsed tree has to be released while
    // the exception unwinds, not only its root.
    THandlers failing(&calls_, "fail");
    loader_->RegisterDispatch(u"Fail:", "", {&failing, &THandlers::Fail}, true);
    // The leak check of the sanitizer build sees an object left behind.
    EXPECT_THROW(loader_->ExecuteCommand(nullptr, u"Fail:{\"a\":{\"b\":[1,2]}}"), std::runtime_error);
}

// A handled command does not stop the walk: with "Play:" in both loaders, both handlers run, in
// slot order. The answer is true as soon as one of them knew the name.
TEST_F(ChromeResourceLoaderTest, BothSlotsRunTheCommandAndEitherMayHandleIt)
{
    TIntf<TChromeResourceLoader> second = NewIntf<TChromeResourceLoader>();
    THandlers secondHandler(&calls_, "second");
    loader_->RegisterDispatch(u"Play:", "", first_.Handler(), true);
    second->RegisterDispatch(u"Play:", "", secondHandler.Handler(), true);
    // Known to the second loader only, so the true answer below cannot come from the first one.
    second->RegisterDispatch(u"Only:", "", secondHandler.Handler(), false);

    const TResourceLoaders both{AsResourceLoader(loader_), AsResourceLoader(second)};
    EXPECT_TRUE(ExecuteLoadersCommand(both, nullptr, u"Play:{\"id\":1}"));
    EXPECT_EQ((std::vector<std::string>{"first:id=1;", "second:id=1;"}), calls_.Items);

    calls_.Items.clear();
    EXPECT_TRUE(ExecuteLoadersCommand(both, nullptr, u"Only:"));
    EXPECT_EQ(std::vector<std::string>{"second:nil"}, calls_.Items);

    // An empty slot is skipped, and two empty slots answer false.
    const TResourceLoaders secondOnly{nullptr, AsResourceLoader(second)};
    EXPECT_FALSE(ExecuteLoadersCommand(secondOnly, nullptr, u"Missing:{}"));
    const TResourceLoaders none{nullptr, nullptr};
    EXPECT_FALSE(ExecuteLoadersCommand(none, nullptr, u"Play:{}"));
}

// The rest is handed on exactly as it stands. "ClientAlert: Play:{}" leaves " Play:{}" with its
// space, which ExecuteCommand would then not recognise, as it does not trim names either.
TEST(ChromeAlertPrefix, CutsOnlyAnExactPrefix)
{
    struct TCase
    {
        UnicodeString Text;
        bool Cut;
        UnicodeString Rest;
    };
    // clang-format off
    const TCase cases[] = {
        {u"ClientAlert:Play:{}",   true,  u"Play:{}"},
        {u"ClientAlert: Play:{}",  true,  u" Play:{}"},
        {u"ClientAlert:",          true,  u""},
        {u"clientalert:Play:{}",   false, u""},
        {u" ClientAlert:Play:{}",  false, u""},
        {u"ClientAlert",           false, u""},
        {u"DispatchAlert:Play:{}", false, u""},
    };
    // clang-format on
    for (const TCase& c : cases) {
        // Starts empty for each case, so a refused text also shows that nothing was put into the
        // rest.
        UnicodeString rest;
        EXPECT_EQ(c.Cut, CutAlertPrefix(c.Text, u"ClientAlert:", rest)) << StrToUtf8(c.Text);
        EXPECT_EQ(StrToUtf8(c.Rest), StrToUtf8(rest)) << StrToUtf8(c.Text);
    }
}

TEST_F(ChromeResourceLoaderTest, ResourcesAreLookedUpWholeAndServedAsCopies)
{
    loader_->AddResource(u"https://local/page.html", u"text/html", "<p>one</p>");
    loader_->AddResource(u"https://local/data?x=1", u"application/json", "{}");
    std::string mime;
    EXPECT_EQ("<p>one</p>", Served(u"https://local/page.html", &mime));
    EXPECT_EQ("text/html", mime);
    // The query is part of the key.
    EXPECT_EQ("<none>", Served(u"https://local/page.html?v=2"));
    EXPECT_EQ("<none>", Served(u"https://local/data"));
    EXPECT_EQ("{}", Served(u"https://local/data?x=1"));
    EXPECT_EQ("<none>", Served(u"https://LOCAL/page.html"));

    // A response in flight keeps its bytes when the resource changes; a new
    // one gets the new type and content, and emptied content serves nothing.
    UnicodeString type;
    // Both streams are opened before the change and read after it. Reading the first to its end
    // must not move the second, so each needs its own position.
    TOwned<TStream> first = loader_->FindResource(u"https://local/page.html", type);
    TOwned<TStream> second = loader_->FindResource(u"https://local/page.html", type);
    loader_->AddResource(u"https://local/page.html", u"text/plain", "two");
    EXPECT_EQ("<p>one</p>", ReadStreamRest(first.get()));
    EXPECT_EQ("<p>one</p>", ReadStreamRest(second.get()));
    EXPECT_EQ("two", Served(u"https://local/page.html", &mime));
    EXPECT_EQ("text/plain", mime);
    loader_->AddResource(u"https://local/page.html", u"text/plain", "");
    EXPECT_EQ("", Served(u"https://local/page.html"));
}

// Names two addresses under which the injected script is served, so that the tests can see that
// each entry of the list counts and not just the first.
class TScriptLoader : public TChromeResourceLoader
{
    QS_CLASS(TScriptLoader, TChromeResourceLoader)

    void GetScriptUrls(TUnicodeStringDynArray& urls) override
    {
        urls = {u"https://one.test/js/qw.js", u"https://two.test/js/qw.js"};
    }
};

TEST_F(ChromeResourceLoaderTest, ScriptUrlsServeTheScriptAsItIsAtRequestTime)
{
    loader_ = NewIntf<TScriptLoader>();
    std::string mime;
    // With nothing registered yet the script is empty but still found, with its type. An address
    // of the list never falls through to a miss.
    EXPECT_EQ("", Served(u"https://one.test/js/qw.js", &mime));
    EXPECT_EQ("application/javascript", mime);

    UnicodeString type;
    // Opened before any registration and read after all of them: it must still be empty, because
    // the text is fixed when the resource is asked for.
    TOwned<TStream> early = loader_->FindResource(u"https://two.test/js/qw.js", type);
    loader_->RegisterDispatch(u"Play:", "function play(a){alert('x'+a);}", nullptr, true);
    loader_->RegisterDispatch(u"", "var ready=1;", nullptr, true);
    loader_->RegisterDispatch(u"Quiet:", "", nullptr, true);
    // Each script is followed by a line break, in order of registration. The empty script of
    // "Quiet:" adds nothing, not even a break; otherwise a third "\r\n" would end this text.
    const std::string grown = "function play(a){alert('x'+a);}\r\nvar ready=1;\r\n";
    EXPECT_EQ(grown, Served(u"https://one.test/js/qw.js"));
    EXPECT_EQ(grown, Served(u"https://two.test/js/qw.js"));
    EXPECT_EQ("", ReadStreamRest(early.get()));
    // The empty name added only its script; the quiet command only itself.
    EXPECT_TRUE(loader_->ExecuteCommand(nullptr, u"Quiet:{}"));
    EXPECT_FALSE(loader_->ExecuteCommand(nullptr, u":{}"));
}

// The loader serves requests of the library as the request handler asks.
class ChromeResourceLoaderRequestTest : public TCefLoadedTest
{
protected:
    // The request is made by the library's own entry point, so this fixture builds on the one that
    // loads the library.
    TIntf<ICefRequest> Request(const char* url)
    {
        TIntf<ICefRequest> request = TCefTraits<cef_request_t>::UnWrap(cef_request_create());
        request->SetUrl(Utf8ToStr(url));
        return request;
    }
};

TEST_F(ChromeResourceLoaderRequestTest, GetResourceAnswersTheStreamAndLeavesTheStatusAlone)
{
    TIntf<TChromeResourceLoader> loader = NewIntf<TChromeResourceLoader>();
    loader->AddResource(u"https://local/a.css", u"text/css", "b{}");
    TOwned<TStream> stream;
    // Status, text and headers start with recognisable values, so that any write to them by
    // GetResource shows. Only the stream and the type are filled in.
    int32_t status = 299;
    UnicodeString statusText = u"Kept", mime;
    TKeyValueRecordDynArray headers{{u"X-Kept", u"1"}};
    ASSERT_TRUE(loader->GetResource(nullptr, Request("https://local/a.css"), stream, status, statusText, mime,
                                    headers));
    EXPECT_EQ("b{}", ReadStreamRest(stream.get()));
    EXPECT_EQ("text/css", StrToUtf8(mime));
    EXPECT_EQ(299, status);
    EXPECT_EQ("Kept", StrToUtf8(statusText));
    EXPECT_EQ(1u, headers.size());

    TOwned<TStream> none;
    EXPECT_FALSE(loader->GetResource(nullptr, Request("https://local/b.css"), none, status, statusText, mime,
                                     headers));
    EXPECT_EQ(nullptr, none.get());

    // The slots: the first loader that serves the URL answers.
    TIntf<TChromeResourceLoader> other = NewIntf<TChromeResourceLoader>();
    // The first loader has no b.css, so the search must go on to the second slot. Unlike commands,
    // which go to both loaders, a resource needs just one that has it.
    other->AddResource(u"https://local/b.css", u"text/css", "i{}");
    const TResourceLoaders slots{AsResourceLoader(loader), AsResourceLoader(other)};
    EXPECT_TRUE(GetLoadersResourceHandler(slots, nullptr, Request("https://local/b.css")));
    EXPECT_TRUE(GetLoadersResourceHandler(slots, nullptr, Request("https://local/a.css")));
    EXPECT_FALSE(GetLoadersResourceHandler(slots, nullptr, Request("https://local/c.css")));
}

// The IO thread serves while the main thread adds resources and commands;
// the sanitizer builds see any unguarded access.
TEST_F(ChromeResourceLoaderTest, ServingWhileTheMainThreadAddsIsSafe)
{
    // The script loader is used so that one thread reads both things the other changes: the
    // growing script and the table of resources.
    loader_ = NewIntf<TScriptLoader>();
    constexpr int kRounds = 300;
    std::atomic<bool> done{false};
    std::atomic<int> served{0};
    std::atomic<int> badCopies{0};
    std::thread io([&] {
        int n = 0;
        // Runs until the main thread is done, at least one page was found and kRounds rounds have
        // passed, so a late start of either thread still leaves real reads. The wait for a page
        // ends because n % 7 goes through the same seven addresses that the main thread fills.
        while (!done.load() || served.load() == 0 || n < kRounds) {
            UnicodeString type;
            TOwned<TStream> script = loader_->FindResource(u"https://one.test/js/qw.js", type);
            TOwned<TStream> page =
                loader_->FindResource(u"https://local/" + Utf8ToStr(std::to_string(n % 7)), type);
            // Each script copy holds whole registrations only.
            const std::string text = ReadStreamRest(script.get());
            // A complete script ends with the line break of its last registration, such as
            // "f12();\r\n". A copy taken in the middle of an append could end elsewhere and is
            // counted here.
            if (!text.empty() && text.substr(text.size() - 2) != "\r\n")
                ++badCopies;
            // Early rounds may ask for a page before it is added. That is no error, so only hits
            // are counted.
            if (page)
                ++served;
            ++n;
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        // Seven addresses for 300 rounds: after the first seven each call replaces content that
        // may be being read, and the length grows from 64 to 363 bytes, so the size changes with
        // each replacement.
        loader_->AddResource(u"https://local/" + Utf8ToStr(std::to_string(i % 7)), u"text/plain",
                             std::string(64 + i, 'x'));
        loader_->RegisterDispatch(u"Cmd" + Utf8ToStr(std::to_string(i)) + u":",
                                  "f" + std::to_string(i) + "();", nullptr, false);
    }
    // Set only after the last addition. The join must come before the checks and before the locals
    // go, as the thread uses them by reference.
    done = true;
    io.join();
    EXPECT_EQ(0, badCopies.load());
    // The last registration of the loop, i = 299, has to be in place. It has no handler and parses
    // nothing, yet a known name is enough for true.
    EXPECT_TRUE(loader_->ExecuteCommand(nullptr, u"Cmd299:"));
}

} // namespace
