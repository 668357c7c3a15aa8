// From the TransportUtil unit: the CA bundle that TLS peers are verified against: the system bundle and
// the built-in certificates, assembled once and saved for libcurl.
#pragma once
#include "base/containers/StringLists.h"
#include "base/core/CoreTypes.h"
#include <cstdint>
#include <functional>

// Bits of CAInfoFlags.
constexpr uint32_t kCAInfoNoSystemBundle = 1;
constexpr uint32_t kCAInfoFailed = 2;

// The assembled bundle and its length in bytes (0 when there is none), the
// file it was saved to, and how the assembly went. Set by InitCAInfo.
extern RawByteString CABundleText;
extern int64_t CABundleLength;
extern UnicodeString CABundleFile;
extern uint32_t CAInfoFlags;

// The system bundles tried after CURL_CA_BUNDLE, in order. Tests replace
// the list.
extern TUnicodeStringDynArray SystemCABundleFiles;

// Appends the lines of the first candidate (CURL_CA_BUNDLE when set, then
// SystemCABundleFiles) that opens and has more than 10 lines, and one empty
// line.
void LoadSystemCABundle(TRawByteStringList* lines);
// LoadSystemCABundle; an exception is logged with "SystemCert:" and leaves
// the list empty.
void GetSystemCACerts(TRawByteStringList* lines);

// The bytes of a built-in resource; false when there is none.
using TCAResourceReader = std::function<bool(const UnicodeString& name, RawByteString& data)>;

// Assembles the system bundle and the named resources (each framed by empty
// lines), saves a bundle of more than 100 bytes to the target file (when
// given) and sets the process-wide values. A failure is logged with
// "InitCAInfo:" and sets kCAInfoFailed.
void InitCAInfo(const TUnicodeStringDynArray& resourceNames, const UnicodeString& targetFile,
                const TCAResourceReader& readResource);

class TEasyCurl;

// Has the easy handle verify its TLS peers against CABundleText held in
// memory (CABundleLookup.cpp): a certificate of the bundle is read only when
// a chain asks for its subject, instead of the whole bundle for every
// connection. No file or folder of libcurl's own is trusted then. False,
// with nothing changed, when there is no bundle or libcurl's TLS library is
// not the OpenSSL 3 of this program.
bool UseCABundleInMemory(TEasyCurl* easy);
