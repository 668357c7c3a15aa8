// The run-time binding of libcurl: loading, refusing an incomplete library,
// the name tables, the initialisation state and the 32-bit fallbacks of the
// time option and info.
#include "net/curl/CurlAPI.h"
#include "base/text/Utf.h"
#include "net/curl/EasyCurl.h"
#include "tests/base/TestSupport.h"
#include "tests/net/NetTestSupport.h"
#include <csignal>
#include <dlfcn.h>
#include <gtest/gtest.h>

using qs_test::TCapturingLog;

namespace {

template <class F> F FakeHook(const char* name)
{
    return reinterpret_cast<F>(dlsym(CurlLibraryHandle(), name));
}

long long FakeCount(const char* name)
{
    return FakeHook<long long (*)(const char*)>("FakeCurlCount")(name);
}

class CurlBindingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qs_test::PinSystemCurl();
        UnloadCurlLibrary();
        log_ = New<TCapturingLog>();
    }
    void TearDown() override
    {
        UnloadCurlLibrary();
        log_.reset();
    }
    void LoadFake()
    {
        ASSERT_TRUE(LoadCurlLibrary(Utf8ToStr(QS_FAKE_CURL_PATH), false));
        ASSERT_TRUE(FakeHook<void*>("FakeCurlCount"));
    }

    TOwned<TCapturingLog> log_;
};

TEST_F(CurlBindingTest, LibraryLackingTheLastNameIsRefusedAndUnloaded)
{
    EXPECT_FALSE(LoadCurlLibrary(Utf8ToStr(QS_FAKE_CURL_PARTIAL_PATH), false));
    EXPECT_FALSE(CurlLibraryLoaded());
    EXPECT_EQ(CurlLibraryHandle(), nullptr);
    EXPECT_EQ(Curl::curl_easy_init, nullptr);
    // Only the last name was missing: the other 22 resolved.
    EXPECT_EQ(log_->CountStartingWith(ltError, "Unable to resolve "), 1);
    EXPECT_EQ(log_->CountStartingWith(ltError, "Unable to resolve curl_easy_strerror from "), 1);
    // The loader's failure mark unloaded the library again.
    EXPECT_EQ(dlopen(QS_FAKE_CURL_PARTIAL_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(CurlBindingTest, MissingFileIsRefusedWithTheLoadersLine)
{
    EXPECT_FALSE(LoadCurlLibrary(u"/nonexistent/libcurl.so.4", false));
    EXPECT_FALSE(CurlLibraryLoaded());
    EXPECT_EQ(log_->CountStartingWith(ltError, "Unable to load /nonexistent/libcurl.so.4"), 1);
}

TEST_F(CurlBindingTest, SecondLoadAnswersFalseAndKeepsTheTable)
{
    LoadFake();
    TLibHandle handle = CurlLibraryHandle();
    auto strerror = Curl::curl_easy_strerror;
    EXPECT_FALSE(LoadCurlLibrary(u"libcurl.so.4", false));
    EXPECT_EQ(CurlLibraryHandle(), handle);
    EXPECT_EQ(Curl::curl_easy_strerror, strerror);
    EXPECT_STREQ(Curl::curl_easy_strerror(CURLE_OK), "fake message");
}

TEST_F(CurlBindingTest, GlobalInitAndCleanupRunOnce)
{
    LoadFake();
    CurlGlobalInit();
    CurlGlobalInit();
    EXPECT_TRUE(CurlInitialized());
    EXPECT_EQ(FakeCount("curl_global_init"), 1);
    CurlGlobalCleanup();
    CurlGlobalCleanup();
    EXPECT_FALSE(CurlInitialized());
    EXPECT_EQ(FakeCount("curl_global_cleanup"), 1);
}

TEST_F(CurlBindingTest, CodeTextFollowsTheLibrarysMessage)
{
    struct TCase
    {
        int32_t Code;
        const char* Bracket;
    };
    const TCase cases[] = {
        {0, "[CURLE_OK(0)]"},
        {6, "[CURLE_COULDNT_RESOLVE_HOST(6)]"},
        {99, "[CURLE_UNRECOVERABLE_POLL(99)]"},
        {100, "[Unknown(100)]"},
        {-1, "[Unknown(-1)]"},
    };
    // Unbound: the bracket alone.
    for (const TCase& c : cases)
        EXPECT_EQ(StrToUtf8(CurlCodeToText(c.Code)), c.Bracket) << c.Code;
    ASSERT_TRUE(LoadCurlLibrary(u"libcurl.so.4", false));
    for (const TCase& c : cases) {
        auto strerror = reinterpret_cast<const char* (*)(int)>(Curl::curl_easy_strerror);
        EXPECT_EQ(StrToUtf8(CurlCodeToText(c.Code)), std::string(strerror(c.Code)) + " " + c.Bracket)
            << c.Code;
    }
    EXPECT_EQ(StrToUtf8(CurlCodeToText(6)), "Couldn't resolve host name [CURLE_COULDNT_RESOLVE_HOST(6)]");
}

TEST(CurlNames, InfoTypeNames)
{
    const char* expected[] = {"Info",     "Header In",   "Header Out",  "Data In",
                              "Data Out", "SSL Data In", "SSL Data Out"};
    for (int32_t kind = 0; kind < 7; ++kind)
        EXPECT_EQ(CurlInfoTypeName(kind), expected[kind]);
    EXPECT_EQ(CurlInfoTypeName(7), "");
    EXPECT_EQ(CurlInfoTypeName(-1), "");
}

// A library that refuses the 64-bit forms (48 unknown option, 43 bad
// argument) still gets the time condition and gives the file time.
TEST_F(CurlBindingTest, TimeOptionsFallBackToTheLongForms)
{
    LoadFake();
    CurlGlobalInit();
    for (int refusal : {CURLE_UNKNOWN_OPTION, CURLE_BAD_FUNCTION_ARGUMENT}) {
        SCOPED_TRACE(refusal);
        FakeHook<void (*)(int)>("FakeCurlSetRefusal")(refusal);
        auto lastValue = FakeHook<long long (*)(int)>("FakeCurlLastValue");
        TOwned<TEasyCurl> easy = New<TEasyCurl>();
        ASSERT_NE(easy->Handle(), nullptr);
        EXPECT_EQ(easy->GetFileTime(), 1234567890);
        const int64_t time = 0x1F0000000LL + 0x12345678;
        if (refusal == CURLE_UNKNOWN_OPTION) {
            EXPECT_TRUE(easy->SetTimeCondition(1, time));
            EXPECT_EQ(lastValue(CURLOPT_TIMECONDITION), 1);
            // The low 32 bits, sign-extended.
            EXPECT_EQ(lastValue(CURLOPT_TIMEVALUE), static_cast<int32_t>(0xF0000000u + 0x12345678));
            EXPECT_EQ(easy->TimeCondition(), 1);
            EXPECT_EQ(easy->TimeValue(), time);
        } else {
            // Any other refusal of the 64-bit option is a failure.
            EXPECT_FALSE(easy->SetTimeCondition(1, time));
            EXPECT_EQ(easy->TimeCondition(), 1);
            EXPECT_EQ(
                log_->CountStartingWith(ltError, "TEasyCurl curl_easy_setopt CURLOPT_TIMEVALUE_LARGE 43"), 1);
        }
    }
    CurlGlobalCleanup();
}

TEST_F(CurlBindingTest, ObjectsRefuseToWorkBeforeInitialisation)
{
    LoadFake();
    TOwned<TEasyCurl> easy = New<TEasyCurl>();
    EXPECT_EQ(easy->Handle(), nullptr);
    EXPECT_EQ(FakeCount("curl_easy_init"), 0);
    EXPECT_FALSE(easy->SetUrl("http://127.0.0.1/"));
    EXPECT_EQ(easy->GetResponseCode(), 0);
    TOwned<TPerformEasyCurl> perform = New<TPerformEasyCurl>(nullptr, TEasyCurlClass(), 4);
    EXPECT_FALSE(perform->StartPerform());
    TOwned<TCurlShare> share = New<TCurlShare>();
    EXPECT_EQ(share->Handle(), nullptr);
    EXPECT_EQ(log_->CountStartingWith(ltError, "TEasyCurl CURL not initialized"), 1);
    EXPECT_EQ(log_->CountStartingWith(ltError, "TEasyCurl SetUrl Handle is nil"), 1);
    EXPECT_EQ(log_->CountStartingWith(ltError, "TEasyCurl GetResponseCode Handle is nil"), 1);
    EXPECT_EQ(log_->CountStartingWith(ltError, "TPerformEasyCurl CURL not initialized"), 1);
    EXPECT_EQ(log_->CountStartingWith(ltError, "TPerformEasyCurl StartPerform Handle is nil"), 1);
    EXPECT_EQ(log_->CountStartingWith(ltError, "TCurlShare CURL not initialized"), 1);
}

// The guard against re-entry answers "still running" without calling
// libcurl.
TEST_F(CurlBindingTest, NestedPerformDoesNotCallTheLibrary)
{
    LoadFake();
    CurlGlobalInit();
    TOwned<TPerformEasyCurl> perform = New<TPerformEasyCurl>(nullptr, TEasyCurlClass(), 4);
    ASSERT_NE(perform->MultiHandle(), nullptr);
    EXPECT_TRUE(perform->Perform());
    EXPECT_EQ(FakeCount("curl_multi_perform"), 1);
    InCurlMultiPerform = true;
    EXPECT_TRUE(perform->Perform());
    InCurlMultiPerform = false;
    EXPECT_EQ(FakeCount("curl_multi_perform"), 1);
    perform.reset();
    CurlGlobalCleanup();
}

} // namespace

// CURLOPT_NOSIGNAL only where it loses nothing: the process ignores SIGPIPE
// (else a write to a closed socket could end it) and the library resolves on
// a thread (else its DNS time-outs need SIGALRM).
TEST_F(CurlBindingTest, SignalGuardIsOmittedOnlyWhereSigpipeIsIgnored)
{
    // The disposition of the test program comes back whatever happens.
    struct TSigpipeRestore
    {
        struct sigaction Saved = {};
        TSigpipeRestore() { sigaction(SIGPIPE, nullptr, &Saved); }
        ~TSigpipeRestore() { sigaction(SIGPIPE, &Saved, nullptr); }
    } restore;
    auto setSigpipe = [](void (*handler)(int)) {
        struct sigaction action = {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        ASSERT_EQ(sigaction(SIGPIPE, &action, nullptr), 0);
    };
    // The system's library: Debian builds it with the threaded resolver.
    ASSERT_TRUE(LoadCurlLibrary(u"libcurl.so.4", false));
    EXPECT_TRUE(CurlResolvesOnThread());
    setSigpipe(SIG_DFL);
    EXPECT_FALSE(CurlMayOmitSignalGuard());
    setSigpipe(SIG_IGN);
    EXPECT_TRUE(CurlMayOmitSignalGuard());
    // A library that cannot tell how it resolves keeps its guard.
    UnloadCurlLibrary();
    EXPECT_FALSE(CurlMayOmitSignalGuard());
    LoadFake();
    EXPECT_FALSE(CurlResolvesOnThread());
    EXPECT_FALSE(CurlMayOmitSignalGuard());
}
