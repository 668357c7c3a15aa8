// The CA bundle handed to libcurl's OpenSSL context from memory, each
// certificate read only when a chain asks for its subject.
#include "base/debug/BaseDebug.h"
#include "base/text/EncodingUtil.h"
#include "net/curl/CurlAPI.h"
#include "net/curl/EasyCurl.h"
#include "net/http/CABundle.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// One certificate of the bundle: its subject, read once, and its DER bytes.
struct TBundleCert
{
    TBundleCert() = default;
    TBundleCert(TBundleCert&& other) noexcept
        : Subject(std::exchange(other.Subject, nullptr)), Der(std::move(other.Der))
    {
    }
    TBundleCert(const TBundleCert&) = delete;
    TBundleCert& operator=(const TBundleCert&) = delete;
    TBundleCert& operator=(TBundleCert&&) = delete;
    ~TBundleCert() { X509_NAME_free(Subject); }

    X509_NAME* Subject = nullptr;
    std::string Der;
};

// The certificates of the bundle text it was made from.
struct TBundleIndex
{
    RawByteString Text;
    std::vector<TBundleCert> Certs;
};

std::mutex IndexLock;
// Made on the first lookup after the bundle changed; a lookup under way
// keeps the one it started with.
std::shared_ptr<const TBundleIndex> Index;

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";

// The header of the DER element at `at`: its whole length (header and
// contents) and where its contents begin; false when it does not fit.
bool ReadElement(const std::string& der, size_t at, size_t& contents, size_t& end)
{
    if (at + 2 > der.size())
        return false;
    size_t length = static_cast<unsigned char>(der[at + 1]);
    size_t header = 2;
    if (length & 0x80) {
        const size_t bytes = length & 0x7F;
        if (bytes == 0 || bytes > 4 || at + 2 + bytes > der.size())
            return false;
        length = 0;
        for (size_t i = 0; i < bytes; ++i)
            length = (length << 8) | static_cast<unsigned char>(der[at + 2 + i]);
        header += bytes;
    }
    contents = at + header;
    end = contents + length;
    return end <= der.size();
}

// The subject of a certificate's DER: Certificate ::= SEQUENCE {
// tbsCertificate SEQUENCE { [0] version OPTIONAL, serialNumber, signature,
// issuer, validity, subject, ... }, ... }. Nil when it cannot be read.
X509_NAME* ReadSubject(const std::string& der)
{
    size_t contents = 0, end = 0;
    if (!ReadElement(der, 0, contents, end) || !ReadElement(der, contents, contents, end))
        return nullptr;
    size_t at = contents;
    // The explicit version is optional; then serial, signature, issuer,
    // validity come before the subject.
    if (at < der.size() && static_cast<unsigned char>(der[at]) == 0xA0) {
        if (!ReadElement(der, at, contents, end))
            return nullptr;
        at = end;
    }
    for (int skip = 0; skip < 4; ++skip) {
        if (!ReadElement(der, at, contents, end))
            return nullptr;
        at = end;
    }
    if (!ReadElement(der, at, contents, end))
        return nullptr;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data()) + at;
    return d2i_X509_NAME(nullptr, &p, static_cast<long>(end - at));
}

std::shared_ptr<const TBundleIndex> MakeIndex(const RawByteString& text)
{
    auto index = std::make_shared<TBundleIndex>();
    index->Text = text;
    size_t at = 0;
    while ((at = text.find(kBegin, at)) != RawByteString::npos) {
        const size_t body = at + kBegin.size();
        const size_t stop = text.find(kEnd, body);
        if (stop == RawByteString::npos)
            break;
        TBundleCert cert;
        cert.Der = Base64Decode(std::string_view(text).substr(body, stop - body));
        cert.Subject = cert.Der.empty() ? nullptr : ReadSubject(cert.Der);
        if (cert.Subject)
            index->Certs.push_back(std::move(cert));
        at = stop + kEnd.size();
    }
    return index;
}

// The index of the current bundle.
std::shared_ptr<const TBundleIndex> CurrentIndex()
{
    std::lock_guard lock(IndexLock);
    if (!Index || Index->Text != CABundleText)
        Index = MakeIndex(CABundleText);
    return Index;
}

// The store asks for the certificates of a subject: those of the bundle go
// into the store (where later questions find them) and the first answers.
int GetBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* answer)
{
    if (type != X509_LU_X509 || !name)
        return 0;
    X509_STORE* store = X509_LOOKUP_get_store(lookup);
    const std::shared_ptr<const TBundleIndex> index = CurrentIndex();
    bool added = false;
    for (const TBundleCert& cert : index->Certs) {
        if (X509_NAME_cmp(cert.Subject, name) != 0)
            continue;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(cert.Der.data());
        X509* x509 = d2i_X509(nullptr, &p, static_cast<long>(cert.Der.size()));
        if (!x509)
            continue;
        // The store keeps a reference of its own (or has the same one).
        added = X509_STORE_add_cert(store, x509) == 1 || added;
        X509_free(x509);
    }
    if (!added || !X509_STORE_lock(store))
        return 0;
    X509_OBJECT* kept = X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509, name);
    X509* stored = kept ? X509_OBJECT_get0_X509(kept) : nullptr;
    X509_STORE_unlock(store);
    if (!stored || X509_OBJECT_set1_X509(answer, stored) != 1)
        return 0;
    // The answer borrows the store's reference, as the store's own lookups
    // do: the caller takes one of its own.
    X509_free(stored);
    return 1;
}

X509_LOOKUP_METHOD* BundleLookupMethod()
{
    static X509_LOOKUP_METHOD* const method = [] {
        X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("CA bundle in memory");
        if (m)
            X509_LOOKUP_meth_set_get_by_subject(m, &GetBySubject);
        return m;
    }();
    return method;
}

// libcurl's hook on a new TLS context: the lookup joins its store.
CURLcode AddBundleLookup(CURL*, void* sslContext, void*)
{
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    X509_LOOKUP_METHOD* method = BundleLookupMethod();
    if (!store || !method || !X509_STORE_add_lookup(store, method))
        return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

// libcurl's TLS library is the OpenSSL 3 that this program is linked with.
bool CurlUsesOurOpenSsl()
{
    static const bool same = [] {
        if (!Curl::curl_version)
            return false;
        const std::string text = Curl::curl_version();
        return text.find(" OpenSSL/3.") != std::string::npos && OPENSSL_VERSION_MAJOR == 3 &&
               OpenSSL_version_num() >> 28 == 3;
    }();
    return same;
}

} // namespace

bool UseCABundleInMemory(TEasyCurl* easy)
{
    if (!easy || !easy->Handle() || CABundleText.empty() || !CurlUsesOurOpenSsl())
        return false;
    CURL* handle = easy->Handle();
    if (CurlEasySetOptFunc(handle, CURLOPT_SSL_CTX_FUNCTION, &AddBundleLookup) != CURLE_OK)
        return false;
    // No file and no folder of libcurl's own: the bundle alone is trusted.
    if (CurlEasySetOptPtr(handle, CURLOPT_CAINFO, nullptr) != CURLE_OK ||
        CurlEasySetOptPtr(handle, CURLOPT_CAPATH, nullptr) != CURLE_OK) {
        CurlEasySetOptFunc<CURLcode(CURL*, void*, void*)>(handle, CURLOPT_SSL_CTX_FUNCTION, nullptr);
        return false;
    }
    return true;
}
