// The main routine's command line and its self-restart: what a new process
// receives, recorded by a helper program the restart really starts.
#include "app/MainRoutine.h"
#include "AppFixture.h"
#include "app/MainForm.h"
#include "app/SelectForms.h"
#include "base/text/Utf.h"
#include "games/UpdateUtil.h"
#include "services/CommandSource.h"
#include "tests/base/TestSupport.h"
#include "ui/widgets/SkinGen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using qs_test::AppFixture;

namespace {

// Takes the UTF-8 test texts to the UnicodeString parameters the main routine works on, one for
// one and in order, so a result can be compared element by element after Narrow has turned it
// back.
std::vector<UnicodeString> Wide(const std::vector<std::string>& texts)
{
    std::vector<UnicodeString> result;
    for (const std::string& text : texts)
        result.push_back(Utf8ToStr(text));
    return result;
}

std::vector<std::string> Narrow(const std::vector<UnicodeString>& texts)
{
    std::vector<std::string> result;
    for (const UnicodeString& text : texts)
        result.push_back(StrToUtf8(text));
    return result;
}

// The last link is the pending command; it keeps the source of a second
// copy only when the restart's marker stands right before it.
TEST(MainRoutineCommandLine, LastLinkIsPendingAndOnlyTheExactClearCacheSwitchCounts)
{
    constexpr int32_t cl = csCommandLine;
    constexpr int32_t ip = csInterprocess;
    const struct
    {
        std::vector<std::string> params;
        std::string pending;
        // The switch counts on either side of a link but only in this exact case: "-CLEARCACHE"
        // leaves the flag false, while "-clearcache" sets it even beside "orvelplay:/show/0.42",
        // which has one slash too few to count as a link.
        bool clearCache;
        // With "-passedon", show/0.1 and show/0.2 in that order, the last link wins and show/0.1
        // stands right before it, not the marker, so the source stays cl.
        int32_t source;
    } cases[] = {
        {{}, "", false, cl},
        {{"-autostart"}, "", false, cl},
        {{"orvelplay://show/0.1", "orvelplay://play_now/0.42"}, "orvelplay://play_now/0.42", false, cl},
        {{"orvelplay://show/0.1", "-x", "https://example.com/"}, "orvelplay://show/0.1", false, cl},
        {{"-CLEARCACHE", "orvelplay://show/0.42"}, "orvelplay://show/0.42", false, cl},
        {{"-clearcache", "orvelplay://show/0.42"}, "orvelplay://show/0.42", true, cl},
        {{"orvelplay:/show/0.42", "-clearcache"}, "", true, cl},
        {{"unknown://show/0.42"}, "", false, cl},
        {{"-skipselfupdate", "-passedon", "orvelplay://urlhttps/a.invalid/"},
         "orvelplay://urlhttps/a.invalid/",
         false,
         ip},
        {{"-passedon", "orvelplay://show/0.1", "orvelplay://show/0.2"}, "orvelplay://show/0.2", false, cl},
        {{"-passedon", "-x", "orvelplay://show/0.1"}, "orvelplay://show/0.1", false, cl},
        {{"orvelplay://show/0.1", "-passedon"}, "orvelplay://show/0.1", false, cl},
    };
    for (const auto& c : cases) {
        // Calling front() on an empty vector is undefined, so the row without parameters gets a
        // name of its own.
        SCOPED_TRACE(c.params.empty() ? std::string("(none)") : c.params.front());
        // The text and the source start with values no row expects, so a parse that finds no link
        // must still overwrite both. The flag is set back to false here because a true from an
        // earlier row could otherwise pass into the next one.
        PendingProtocolCommand = u"left over";
        PendingProtocolCommandSource = -1;
        ClearCacheRequested = false;
        ParseCommandLine(Wide(c.params));
        EXPECT_EQ(StrToUtf8(PendingProtocolCommand), c.pending);
        EXPECT_EQ(ClearCacheRequested, c.clearCache);
        EXPECT_EQ(PendingProtocolCommandSource, c.source);
    }
    PendingProtocolCommand.clear();
    PendingProtocolCommandSource = csCommandLine;
    ClearCacheRequested = false;
}

TEST(MainRoutineRestart, ArgumentsOfTheNewProcess)
{
    // The space, the ampersand and the unmatched quote must come through unchanged. The last entry
    // equals what the self-update adds, so that row expects "-skipselfupdate" twice: nothing is
    // merged.
    const std::vector<std::string> own = {"/opt/My Games/x", "a&b", "\"quoted start",
                                          "orvelplay://show/0.42?a=1&b=2", "-skipselfupdate"};
    const struct
    {
        const char* name;
        bool withoutOwn;
        // One string that may hold several arguments: spaces split it and quotes hold a part
        // together, so "a b" in quotes followed by c gives two arguments.
        std::string params;
        // Read only for rows that drop the process's own parameters; for the others the loop
        // builds the expected list from own.
        std::vector<std::string> expected;
    } cases[] = {
        {"restart answer", true, "", {}},
        {"clear-cache answer", true, "-clearcache", {"-clearcache"}},
        {"two answers", true, "-clearcache -stage", {"-clearcache", "-stage"}},
        {"quoted extra", true, "\"a b\" c", {"a b", "c"}},
        {"self-update", false, "-skipselfupdate", {}},
        {"relocation", false, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRestartState state;
        state.Requested = true;
        state.WithoutOwnParams = c.withoutOwn;
        state.Params = Utf8ToStr(c.params);
        std::vector<std::string> expected = c.expected;
        // Own parameters come first and the extra one follows. The self-update row expects six
        // arguments, the relocation row five, as empty Params must not add an empty argument.
        if (!c.withoutOwn) {
            expected = own;
            if (!c.params.empty())
                expected.push_back(c.params);
        }
        EXPECT_EQ(Narrow(RestartArguments(state, Wide(own))), expected);
    }

    // A command another copy handed over goes last, whole, after the
    // marker that keeps its source in the new process.
    TRestartState state;
    state.Requested = true;
    state.Params = u"-skipselfupdate";
    // The space and the quotes would split this text if it were treated like Params; it has to
    // arrive as a single argument.
    state.Command = u"orvelplay://show/0.42?a=1 \"b\"";
    EXPECT_EQ(
        Narrow(RestartArguments(state, Wide({"x"}))),
        (std::vector<std::string>{"x", "-skipselfupdate", "-passedon", "orvelplay://show/0.42?a=1 \"b\""}));
}

// The restart's log line names the program and the arguments as a command
// line would show them.
TEST(MainRoutineRestart, LogLineOfTheRestart)
{
    TRestartState state;
    state.Requested = true;
    state.FileName = u"/opt/Orvel Play/QuarrowShowcase";
    state.Params = u"-skipselfupdate";
    // An argument with a space or an ampersand is shown in quotes and a plain one bare, while the
    // program's path stays unquoted in spite of its space.
    EXPECT_EQ(
        StrToUtf8(RestartLine(state, Wide({"/tmp/a b", "a&b", "-x"}))),
        "Restart: /opt/Orvel Play/QuarrowShowcase, parameters: \"/tmp/a b\" \"a&b\" -x -skipselfupdate");
    state.WithoutOwnParams = true;
    state.Params.clear();
    EXPECT_EQ(StrToUtf8(RestartLine(state, Wide({"-x"}))),
              "Restart: /opt/Orvel Play/QuarrowShowcase, no parameters");
}

// A helper program that writes its arguments, each ended by a NUL, beside
// itself, then renames the file into place.
class MainRoutineRestartProcess : public qs_test::TTempFolderTest
{
protected:
    MainRoutineRestartProcess() : TTempFolderTest("qs-restart") {}

    void SetUp() override
    {
        // The base class goes first, since the helper's path and its script belong to the
        // temporary folder.
        TTempFolderTest::SetUp();
        helper_ = Raw("record args");
        out_ = helper_ + ".out";
        // The first line creates the file even when there are no arguments, so such a run leaves
        // an empty record instead of none. The quoted "$@" keeps each argument whole. The rename
        // makes the .out file appear only when complete, so a waiting test can't read half of it.
        WriteRaw("record args", "#!/bin/sh\n"
                                ": > \"$0.tmp\"\n"
                                "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$0.tmp\"; done\n"
                                "mv \"$0.tmp\" \"$0.out\"\n");
        ::chmod(helper_.c_str(), 0700);
    }
    // The arguments the helper received; empty vector with a failure when it
    // never wrote them.
    std::vector<std::string> Recorded()
    {
        std::vector<std::string> args;
        // The helper is a separate process, so its record may come after StartRestart has
        // returned. The explicit failure matters because the empty vector returned here is also
        // what a run without arguments yields.
        if (!qs_test::WaitUntil([&] { return std::filesystem::exists(out_); })) {
            ADD_FAILURE() << "the restarted program did not run";
            return args;
        }
        const std::string text = ReadRaw("record args.out");
        // Each NUL ends one argument: "a", NUL, "b", NUL gives a and b, two NULs in a row give an
        // empty argument, and an empty file gives none.
        for (size_t start = 0, end = 0; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
            args.push_back(text.substr(start, end - start));
        // Without this a second call in the same test would find the old record at once and not
        // wait for the new run.
        std::filesystem::remove(out_);
        return args;
    }

    std::string helper_;
    // Must match the name the script forms from its own path, $0 with ".out" added.
    std::string out_;
};

TEST_F(MainRoutineRestartProcess, StartsTheProgramWithEachArgumentWhole)
{
    // A shell on the way would split at the semicolon, run the echo and expand $(id); the record
    // must show the raw text.
    const std::vector<std::string> own = {"/opt/My Games/x", "a&b;echo hacked", "\"quoted start",
                                          "orvelplay://show/0.42?a=1&b=$(id)"};
    TRestartState state;
    state.Requested = true;
    state.FileName = Name("record args");
    state.Params = u"-skipselfupdate";
    ASSERT_TRUE(StartRestart(state, Wide(own)));
    std::vector<std::string> expected = own;
    expected.push_back("-skipselfupdate");
    EXPECT_EQ(Recorded(), expected);

    // The same program is started again, now with nothing to pass: it must still run and record
    // zero arguments.
    state.WithoutOwnParams = true;
    state.Params.clear();
    ASSERT_TRUE(StartRestart(state, Wide(own)));
    EXPECT_EQ(Recorded(), std::vector<std::string>{});
}

// A program that cannot be started answers False with the system's reason.
TEST_F(MainRoutineRestartProcess, AProgramThatCannotStartAnswersWhy)
{
    // The file exists but has no execute bit, so starting it fails with a different reason than a
    // missing file does.
    WriteRaw("not executable", "#!/bin/sh\n");
    ::chmod(Raw("not executable").c_str(), 0600);
    const struct
    {
        const char* leaf;
        const char* reason;
    } cases[] = {
        {"missing", "No such file or directory"},
        {"not executable", "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leaf);
        TRestartState state;
        state.Requested = true;
        state.FileName = Name(c.leaf);
        RawByteString reason;
        EXPECT_FALSE(StartRestart(state, {}, &reason));
        // Path and system reason are looked for separately, which leaves the wording around them
        // free.
        EXPECT_NE(reason.find(Raw(c.leaf)), std::string::npos) << reason;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

// A sign-in link, this process's own or one handed over, never reaches the
// new process's command line, which every local user can read; the other
// parameters do.
TEST_F(MainRoutineRestartProcess, NoSignInCodeReachesTheNewProcess)
{
    // The code link comes in two spellings, with two slashes and with three, and both must go;
    // "-x" between them must stay.
    const std::vector<std::string> own = {"orvelplay://authcode/?code=OWN-CODE&state=s", "-x",
                                          "orvelplay:///authcode/?code=SLASH-CODE"};
    TRestartState state;
    state.Requested = true;
    state.FileName = Name("record args");
    state.Params = u"-skipselfupdate";
    // None of the three may be passed on, nor the "-passedon" marker. The second is a show link, a
    // kind that is otherwise handed over, but it carries a code parameter.
    for (const char16_t* command : {u"orvelplay://authcode/?code=HANDED-CODE",
                                    u"orvelplay://show/0.42?code=GAME-CODE", u"-clearcache"}) {
        SCOPED_TRACE(StrToUtf8(command));
        state.Command = command;
        ASSERT_TRUE(StartRestart(state, Wide(own)));
        EXPECT_EQ(Recorded(), (std::vector<std::string>{"-x", "-skipselfupdate"}));
    }
}

class MainRoutineRestartRequest : public AppFixture
{
};

TEST_F(MainRoutineRestartRequest, MainWindowAnswersDropOwnParamsAndAppend)
{
    StartApplication();
    PendingRestart = TRestartState();
    app_->SetRestartParams(u"");
    EXPECT_TRUE(PendingRestart.Requested);
    EXPECT_TRUE(PendingRestart.WithoutOwnParams);
    EXPECT_EQ(PendingRestart.Params, u"");
    // Each request appends with one space between, and the empty one before leaves no leading
    // space.
    app_->SetRestartParams(u"-clearcache");
    app_->SetRestartParams(u"-stage");
    EXPECT_EQ(PendingRestart.Params, u"-clearcache -stage");
    // The self-update's request replaces the parameters and keeps the own.
    PendingRestart = TRestartState();
    app_->RequestRestart(u"", u"-skipselfupdate");
    EXPECT_FALSE(PendingRestart.WithoutOwnParams);
    EXPECT_EQ(PendingRestart.Params, u"-skipselfupdate");
    PendingRestart = TRestartState();
}

// The command line's command waits, once the services run, for the main
// window to be signed in; "-clearcache" beside it changes nothing of that.
TEST_F(MainRoutineRestartRequest, CommandLineCommandRunsOnceTheMainWindowIsSignedIn)
{
    // Parsed before the application starts, because the pending command is picked up when the
    // services start.
    ParseCommandLine(Wide({"-clearcache", "orvelplay://show/0.42"}));
    EXPECT_TRUE(ClearCacheRequested);
    StartApplication();
    StartServices();
    // Lists the waiting commands as text and number without disturbing the queue: the two bool
    // references are left untouched.
    const auto queued = [this] {
        std::vector<std::string> commands;
        app_->ThreadEventManager()->ForEachEvent([&](TThreadEvent* event, bool&, bool&) {
            if (auto* command = dynamic_cast<TAuthorizedDelayedProcessCommandEvent*>(event))
                commands.push_back(StrToUtf8(command->Command) + " " + std::to_string(command->Number));
        });
        return commands;
    };
    EXPECT_EQ(queued(), std::vector<std::string>{"orvelplay://show/0.42 7"});
    TMainForm* form = New<TMainForm>(siMainFormLinux, nullptr).release();
    app_->SetMainForm(form);
    // A pass with a main window that is not signed in must leave the command queued; only the pass
    // after SetAuthorized takes it.
    app_->ProcessThreadEvents();
    EXPECT_EQ(queued().size(), 1u);
    form->SetAuthorized(true);
    app_->ProcessThreadEvents();
    EXPECT_TRUE(queued().empty());
    PendingProtocolCommand.clear();
    ClearCacheRequested = false;
}

// The Linux look's skins: the selection dialogs made afterwards and the
// update window take 218.
TEST_F(MainRoutineRestartRequest, LinuxLookGivesTheDialogsTheirSkin)
{
    StartApplication();
    ASSERT_EQ(TAbstractSelectForm::FormSkinId, siSimpleForm);
    SetFormSkins();
    EXPECT_EQ(TAbstractSelectForm::FormSkinId, siSimpleFormLinux);
    EXPECT_EQ(UpdateFormSkinId, siSimpleFormLinux);
    // The skin ids are shared by the whole process, and the check at the start of this test relies
    // on the plain skin being in place.
    TAbstractSelectForm::FormSkinId = siSimpleForm;
    UpdateFormSkinId = 0;
    UpdateFormCaption.clear();
}

TEST(MainRoutineStartLine, NamesTheBuildAndTheSystem)
{
    const std::string line = StrToUtf8(StartLine());
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. What follows "OS=" depends on the machine and is not compared.
    EXPECT_EQ(
        line.rfind("Start PID=" + std::to_string(::getpid()) + " BuildId=19 Revision=71539 Path=master OS=",
                   0),
        0u)
        << line;
    EXPECT_NE(line.find(" CPU="), std::string::npos) << line;
}

} // namespace
