// Easy handles, multi runs and shares against the local server, and the
// reading of header lines.
#include "net/curl/EasyCurl.h"
#include "base/core/Exceptions.h"
#include "net/curl/HeaderLines.h"
#include "net/http/CABundle.h"
#include "tests/base/TestSupport.h"
#include "tests/net/NetTestSupport.h"
#include <fstream>
#include <gtest/gtest.h>

using namespace qs_test;

namespace {

// Each test gets a TCurlShare of its own, so multi handles pooled by one test never turn up in
// another; the exact pool counts in PooledMultiHandlesComeBackInOrder rest on this.
class CurlUtilTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the
        // server's port and share_ without checking them again.
        ASSERT_GT(TestServer().HttpPort, 0) << "no local server";
        BindSystemCurl();
        share_ = New<TCurlShare>();
        ASSERT_NE(share_->Handle(), nullptr);
    }

    // A transfer on the test share with no proxy and the test CA.
    TOwned<TPerformEasyCurl> MakeTransfer(const std::string& url)
    {
        TOwned<TPerformEasyCurl> perform = New<TPerformEasyCurl>(share_.get(), TEasyCurlClass(), -1);
        TEasyCurl* easy = perform->Easy();
        EXPECT_NE(easy, nullptr);
        // An ASSERT cannot be used in a function that returns a value, so a missing easy is
        // recorded by the EXPECT above and this test keeps the setters from being called on null.
        if (easy) {
            EXPECT_TRUE(easy->SetUrl(url));
            EXPECT_TRUE(easy->SetProxy(""));
            EXPECT_TRUE(easy->SetCAInfo(TestServer().CaFile));
        }
        return perform;
    }

    // Starts and runs the transfer; answers its easy.
    TEasyCurl* Run(TPerformEasyCurl* perform)
    {
        // StartPerform has to come before RunToEnd, which drives the transfer to its end. Every
        // option must therefore be set before Run. The easy answered here is reached through
        // perform, so perform has to stay alive while the caller reads the results.
        EXPECT_TRUE(perform->StartPerform());
        RunToEnd(perform);
        return perform->Easy();
    }

    // Transfers get this as a raw pointer and give their multi handle back to it when freed. As
    // locals of the test body they are gone before the fixture frees the share.
    TOwned<TCurlShare> share_;
};

TEST_F(CurlUtilTest, EmptyUploadGoesAsGetAndABodyAsPost)
{
    TOwned<TPerformEasyCurl> get = MakeTransfer(TestServer().Http("/echo"));
    TEasyCurl* easy = Run(get.get());
    EXPECT_EQ(easy->Result(), CURLE_OK);
    EXPECT_EQ(easy->GetResponseCode(), 200);
    // rfind with position 0 can match at index 0 alone, so a result of 0 means "starts with"
    // without searching the rest of the text.
    EXPECT_EQ(StreamText(easy->BodyStream()).rfind("GET /echo\n", 0), 0u) << StreamText(easy->BodyStream());

    TOwned<TPerformEasyCurl> post = MakeTransfer(TestServer().Http("/echo"));
    // Bytes in the upload stream are what turns the request into a POST; the transfer above left
    // its stream untouched and went out as GET. The 7 bytes written here come back as
    // Content-Length 7 and as the last 7 characters of the echo.
    post->Easy()->OwnUploadStream()->WriteBuffer("a=1&b=2", 7);
    easy = Run(post.get());
    const std::string text = StreamText(easy->BodyStream());
    EXPECT_EQ(text.rfind("POST /echo\n", 0), 0u) << text;
    EXPECT_NE(text.find("Content-Length: 7\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 7), "a=1&b=2");
}

TEST_F(CurlUtilTest, HeadFillsOnlyTheHeaderStream)
{
    TOwned<TPerformEasyCurl> perform = MakeTransfer(TestServer().Http("/echo"));
    // A null body stream makes the request a HEAD, so this has to be set before the transfer
    // starts.
    perform->Easy()->SetBodyStream(nullptr, true);
    TEasyCurl* easy = Run(perform.get());
    EXPECT_EQ(easy->Result(), CURLE_OK);
    EXPECT_EQ(easy->GetResponseCode(), 200);
    EXPECT_EQ(easy->OwnBodyStream()->GetSize(), 0);
    const std::string headers = StreamText(easy->HeaderStream());
    EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    // A HEAD answer still announces the length the body would have, so this header is present
    // although no body byte arrived.
    EXPECT_NE(headers.find("Content-Length: "), std::string::npos);
    // Sent as HEAD: the server saw no GET.
    EXPECT_NE(headers.find("X-Echo-Pragma: none"), std::string::npos);
}

TEST_F(CurlUtilTest, RedirectKeepsTheFinalBodyAndBlock)
{
    TOwned<TPerformEasyCurl> perform = MakeTransfer(TestServer().Http("/redirect?to=/fixed"));
    // One hop is exactly what this URL needs: /redirect answers 302 and /fixed answers 200.
    ASSERT_TRUE(perform->Easy()->SetRedirect(1));
    TEasyCurl* easy = Run(perform.get());
    EXPECT_EQ(easy->Result(), CURLE_OK);
    EXPECT_EQ(easy->GetResponseCode(), 200);
    EXPECT_EQ(StreamText(easy->BodyStream()), "hello world");
    // GetResponseHeaders gives the lines of the last answer alone, while the header stream read
    // further down holds the raw blocks of both answers. The empty line that closes a block is
    // kept as the last entry.
    const TRawByteStringDynArray lines = easy->GetResponseHeaders();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "HTTP/1.1 200 OK");
    EXPECT_EQ(lines.back(), "");
    for (const RawByteString& line : lines)
        EXPECT_NE(line.rfind("Location:", 0), 0u);
    const std::string raw = StreamText(easy->HeaderStream());
    EXPECT_EQ(raw.rfind("HTTP/1.1 302 Found\r\n", 0), 0u);
    EXPECT_NE(raw.find("HTTP/1.1 200 OK\r\n"), std::string::npos);
}

TEST_F(CurlUtilTest, RedirectLimits)
{
    // The inner address is percent-encoded so that its own "?to=" stays part of the outer value.
    // Decoded, the first hop leads to /redirect?to=/fixed and the second to /fixed.
    const std::string twoHops = TestServer().Http("/redirect?to=%2Fredirect%3Fto%3D%2Ffixed");
    struct TCase
    {
        int32_t Maximum;
        int32_t Result;
        int32_t Code;
    };
    // With 0 no redirect is followed and the 302 itself is a good result. With 1 the first hop is
    // taken and the second 302 breaks the limit, so the transfer fails with 302 as its last code.
    // With -1 there is no limit and both hops are taken.
    const TCase cases[] = {
        {0, CURLE_OK, 302},
        {1, CURLE_TOO_MANY_REDIRECTS, 302},
        {-1, CURLE_OK, 200},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Maximum);
        TOwned<TPerformEasyCurl> perform = MakeTransfer(twoHops);
        ASSERT_TRUE(perform->Easy()->SetRedirect(c.Maximum));
        TEasyCurl* easy = Run(perform.get());
        EXPECT_EQ(easy->Result(), c.Result);
        EXPECT_EQ(easy->GetResponseCode(), c.Code);
    }
}

TEST_F(CurlUtilTest, RangeIsSetAndCleared)
{
    TOwned<TPerformEasyCurl> perform = MakeTransfer(TestServer().Http("/range"));
    TEasyCurl* easy = perform->Easy();
    struct TCase
    {
        int64_t From, To;
        int32_t Code;
        const char* Body;
    };
    // Both ends are inclusive, so 0 to 0 is one byte and 5 to 9 is five. A negative value at
    // either end means no range: the answer is then a plain 200 with all 100 bytes, marked by a
    // null Body.
    const TCase cases[] = {
        {0, 0, 206, "0"},
        {5, 9, 206, "56789"},
        {-1, 10, 200, nullptr},
        {3, -1, 200, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.From);
        // One handle serves all the cases. The URL is not set again after Reset, so the test also
        // relies on Reset keeping it.
        easy->Reset();
        // A real range is set first so that the cases with -1 have something to clear. If SetRange
        // merely ignored a negative value, bytes 5 to 9 would still be asked for and the code
        // would be 206 instead of 200.
        ASSERT_TRUE(easy->SetRange(5, 9));
        ASSERT_TRUE(easy->SetRange(c.From, c.To));
        Run(perform.get());
        EXPECT_EQ(easy->Result(), CURLE_OK);
        EXPECT_EQ(easy->GetResponseCode(), c.Code);
        if (c.Body)
            EXPECT_EQ(StreamText(easy->BodyStream()), c.Body);
        else
            EXPECT_EQ(easy->BodyStream()->GetSize(), 100);
    }
}

TEST_F(CurlUtilTest, IfModifiedSinceIsSentAndSwitchedOff)
{
    // The same time stands in the URL as the file's date. A file dated exactly at the condition's
    // time does not count as modified since, hence the 304.
    const int64_t t = 1700000000;
    TOwned<TPerformEasyCurl> perform = MakeTransfer(TestServer().Http("/lastmod?honor=1&t=1700000000"));
    TEasyCurl* easy = perform->Easy();
    ASSERT_TRUE(easy->SetIfModifiedSince(t));
    EXPECT_EQ(easy->TimeCondition(), CURL_TIMECOND_IFMODSINCE);
    Run(perform.get());
    EXPECT_EQ(easy->GetResponseCode(), 304);

    easy->Reset();
    // Zero switches the condition off instead of asking for changes since 1970, and both the
    // condition and its value go back to 0. The second run therefore gets the file and its date.
    ASSERT_TRUE(easy->SetIfModifiedSince(0));
    EXPECT_EQ(easy->TimeCondition(), 0);
    EXPECT_EQ(easy->TimeValue(), 0);
    Run(perform.get());
    EXPECT_EQ(easy->GetResponseCode(), 200);
    EXPECT_EQ(easy->GetFileTime(), t);
}

TEST_F(CurlUtilTest, GzipHttpsAndFailures)
{
    TOwned<TPerformEasyCurl> gz = MakeTransfer(TestServer().Http("/gzip"));
    ASSERT_TRUE(gz->Easy()->SetGzip());
    std::string expected;
    // The text has 16 characters, so 64 rounds give 1024 bytes. The body stream must hold them
    // already unpacked.
    for (int i = 0; i < 64; ++i)
        expected += "compressed text ";
    EXPECT_EQ(StreamText(Run(gz.get())->BodyStream()), expected);

    TOwned<TPerformEasyCurl> tls = MakeTransfer(TestServer().Https("/fixed"));
    TEasyCurl* easy = Run(tls.get());
    EXPECT_EQ(easy->Result(), CURLE_OK);
    EXPECT_EQ(StreamText(easy->BodyStream()), "hello world");
    EXPECT_EQ(easy->GetPrimaryIp(), "127.0.0.1");
    EXPECT_EQ(easy->GetContentType(), "text/plain");

    TOwned<TPerformEasyCurl> untrusted = MakeTransfer(TestServer().Https("/fixed"));
    // This replaces the test CA set by MakeTransfer. Which error results is left open, as long as
    // the transfer does not succeed.
    ASSERT_TRUE(untrusted->Easy()->SetCAInfo("/nonexistent/ca.pem"));
    EXPECT_NE(Run(untrusted.get())->Result(), CURLE_OK);

    TOwned<TPerformEasyCurl> cut = MakeTransfer(TestServer().Http("/close"));
    // libcurl reports a partial file when the connection ends before the announced number of bytes
    // has arrived.
    EXPECT_EQ(Run(cut.get())->Result(), CURLE_PARTIAL_FILE);
}

// The whole file; empty when it cannot be read.
RawByteString FileText(const std::string& name)
{
    // A stream that failed to open is at its end from the first read, so both iterators are equal
    // at once and the result is empty. The caller notices this by looking for a BEGIN CERTIFICATE
    // line.
    std::ifstream file(name, std::ios::binary);
    return RawByteString((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The CA bundle from memory: a peer is trusted when its authority is among
// the bundle's certificates, wherever it stands, and only then (the file set
// before on the handle no longer counts).
TEST_F(CurlUtilTest, TheBundleInMemoryTrustsItsCertificatesOnly)
{
    const RawByteString server = FileText(TestServer().CaFile);
    ASSERT_NE(server.find("-----BEGIN CERTIFICATE-----"), RawByteString::npos);
    // Other authorities, each read only when a chain names it.
    RawByteString others = FileText("/etc/ssl/certs/ca-certificates.crt");
    ASSERT_NE(others.find("-----BEGIN CERTIFICATE-----"), RawByteString::npos);
    // The server's authority stands alone, last and first in turn. The line breaks between the
    // texts keep an END line apart from the next BEGIN line even if the first text lacks a final
    // one.
    const struct
    {
        const char* name;
        RawByteString bundle;
        bool trusted;
    } cases[] = {
        {"the server's authority alone", server, true},
        {"after many others", others + "\n" + server, true},
        {"before many others, in CR LF lines", server + "\r\n" + others, true},
        {"only others", others, false},
    };
    // CABundleText is a global that UseCABundleInMemory reads, so the value found here is put back
    // at the end for the tests that follow.
    const RawByteString saved = CABundleText;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CABundleText = c.bundle;
        TOwned<TPerformEasyCurl> tls = MakeTransfer(TestServer().Https("/fixed"));
        // Each case on a connection, a TLS session and a certificate store
        // of its own: a reused one would not be verified again, and
        // libcurl keeps the store of earlier cases (with the certificates
        // read into it) for the next connection.
        CURL* handle = tls->Easy()->Handle();
        ASSERT_EQ(CurlEasySetOptLong(handle, CURLOPT_FRESH_CONNECT, 1), CURLE_OK);
        ASSERT_EQ(CurlEasySetOptLong(handle, CURLOPT_SSL_SESSIONID_CACHE, 0), CURLE_OK);
        ASSERT_EQ(CurlEasySetOptLong(handle, CURLOPT_CA_CACHE_TIMEOUT, 0), CURLE_OK);
        // This has to come after MakeTransfer, which set the server's CA file. In the case with
        // only other authorities the connection would succeed if that file still counted.
        ASSERT_TRUE(UseCABundleInMemory(tls->Easy()));
        TEasyCurl* easy = Run(tls.get());
        if (c.trusted) {
            EXPECT_EQ(easy->Result(), CURLE_OK);
            EXPECT_EQ(StreamText(easy->BodyStream()), "hello world");
        } else {
            EXPECT_EQ(easy->Result(), CURLE_PEER_FAILED_VERIFICATION);
        }
    }
    CABundleText.clear();
    TOwned<TPerformEasyCurl> none = MakeTransfer(TestServer().Https("/fixed"));
    // With no bundle text there is nothing to install, and the answer is false.
    EXPECT_FALSE(UseCABundleInMemory(none->Easy()));
    CABundleText = saved;
}

// A body stream that runs a hook on every write.
class THookStream : public TMemoryStream
{
    QS_CLASS(THookStream, TMemoryStream)

    std::function<void()> Hook;
    // The hook runs before the bytes are stored. If it throws, the base Write is never reached and
    // the stream stays as it was.
    int32_t Write(const void* buffer, int32_t count) override
    {
        if (Hook)
            Hook();
        return TMemoryStream::Write(buffer, count);
    }
};

TEST_F(CurlUtilTest, NestedPerformAnswersRunningWithoutTheLibrary)
{
    TOwned<TPerformEasyCurl> perform = MakeTransfer(TestServer().Http("/fixed"));
    // Never started: a real step on its empty multi handle would answer false.
    TOwned<TPerformEasyCurl> idle = MakeTransfer(TestServer().Http("/fixed"));
    TOwned<THookStream> body = New<THookStream>();
    int calls = 0;
    bool nestedAnswer = false;
    // This runs inside libcurl's write callback, so inside curl_multi_perform, where libcurl
    // refuses calls back into the multi interface. Perform must answer "still running" there
    // without making such a call.
    body->Hook = [&] {
        ++calls;
        EXPECT_TRUE(InCurlMultiPerform);
        nestedAnswer = idle->Perform();
    };
    perform->Easy()->SetBodyStream(body.get(), true);
    Run(perform.get());
    EXPECT_FALSE(InCurlMultiPerform);
    // libcurl may deliver the body in several pieces, so the number of calls is not fixed.
    EXPECT_GE(calls, 1);
    EXPECT_TRUE(nestedAnswer);
    // The same call outside the callback does reach the library and answers false. This shows that
    // the true above came from the nesting and not from the idle transfer.
    EXPECT_FALSE(idle->Perform());
}

TEST_F(CurlUtilTest, ExceptionInTheWriteCallbackEndsTheTransfer)
{
    TCapturingLog* log = nullptr;
    TOwned<TCapturingLog> owned = New<TCapturingLog>();
    log = owned.get();
    TOwned<TPerformEasyCurl> perform = MakeTransfer(TestServer().Http("/fixed"));
    TOwned<THookStream> body = New<THookStream>();
    body->Hook = [] { throw Exception("disk full"); };
    perform->Easy()->SetBodyStream(body.get(), true);
    // An exception must not travel through libcurl's C code. It is caught in the callback and
    // logged, and the transfer ends with libcurl's error for a write that did not take all its
    // bytes.
    EXPECT_EQ(Run(perform.get())->Result(), CURLE_WRITE_ERROR);
    EXPECT_EQ(log->CountStartingWith(ltException, "TEasyCurl disk full"), 1);
}

TEST_F(CurlUtilTest, PooledMultiHandlesComeBackInOrder)
{
    CURLM* handles[3] = {Curl::curl_multi_init(), Curl::curl_multi_init(), Curl::curl_multi_init()};
    for (CURLM* handle : handles)
        share_->PushMultiHandle(handle);
    EXPECT_EQ(share_->PooledCount(), 3);
    // Handles leave the pool in the order they entered it, and an empty pool answers null.
    for (CURLM* handle : handles)
        EXPECT_EQ(share_->PopMultiHandle(), handle);
    EXPECT_EQ(share_->PopMultiHandle(), nullptr);
    for (CURLM* handle : handles)
        share_->PushMultiHandle(handle);
    // A transfer takes the oldest and gives it back when freed.
    TOwned<TPerformEasyCurl> perform = MakeTransfer(TestServer().Http("/fixed"));
    // Creating the transfer is enough to take a handle from the pool; it need not be started.
    EXPECT_EQ(perform->MultiHandle(), handles[0]);
    perform.reset();
    EXPECT_EQ(share_->PooledCount(), 3);
}

TEST(CurlHeaderLines, SplitKeepsTheLastBlock)
{
    struct TCase
    {
        const char* Bytes;
        TRawByteStringDynArray Lines;
    };
    // Lines may end in CR LF, LF or CR alone, and the second case mixes them. A block is dropped
    // once another follows its empty line. A final line break ends its line and does not open a
    // further one, so "X: 1\r\n" is one line, and two bare line breaks are two empty lines.
    const TCase cases[] = {
        {"HTTP/1.1 302 Found\r\nLocation: /a\r\n\r\nHTTP/1.1 200 OK\r\nA: 1\r\n\r\n",
         {"HTTP/1.1 200 OK", "A: 1", ""}},
        {"HTTP/1.1 100 Continue\n\nHTTP/1.1 200 OK\rB: 2\n", {"HTTP/1.1 200 OK", "B: 2"}},
        {"X: 1\r\n", {"X: 1"}},
        {"", {}},
        {"\r\n\r\n", {"", ""}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(SplitHeaderLines(c.Bytes, static_cast<int64_t>(strlen(c.Bytes))), c.Lines) << c.Bytes;
}

TEST(CurlHeaderLines, ValueOfANameWithoutCase)
{
    RawByteString value;
    // The name is given with its colon, and the value is everything behind it, untrimmed. Here the
    // blank after the colon stays in " 5"; below, the blank belongs to the name and the one at the
    // end is kept.
    EXPECT_TRUE(TryGetHeaderValue("content-length: 5", "Content-Length:", value));
    EXPECT_EQ(value, " 5");
    EXPECT_TRUE(TryGetHeaderValue("DATE: x ", "Date: ", value));
    EXPECT_EQ(value, "x ");
    EXPECT_FALSE(TryGetHeaderValue("Content-Type: a", "Content-Length:", value));
    // A line shorter than the name cannot match.
    EXPECT_FALSE(TryGetHeaderValue("Date", "Date: ", value));
    // Only ASCII letters fold: '[' is not '{'.
    EXPECT_FALSE(TryGetHeaderValue("[a", "{A", value));
}

} // namespace
