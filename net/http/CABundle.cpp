/*
 * Joins the first usable system bundle and the built-in resources into one text, kept in
 * process-wide values and, when a target is given, in a file. InitCAInfo drives it:
 * GetSystemCACerts fills a line list through LoadSystemCABundle, the same list then carries each
 * resource in turn, and a memory stream collects the results. The values are reset first and set
 * without a lock, so no other thread may read them during the call.
 */
#include "net/http/CABundle.h"

#include "base/core/Exceptions.h"
#include "base/core/ThreadKill.h"
#include "base/debug/BaseDebug.h"
#include "base/io/FileReplace.h"
#include "base/io/FileUtil.h"
#include "base/io/PathUtil.h"
#include "base/system/ProcessUtil.h"
#include "base/text/Utf.h"
#include <cstdlib>

RawByteString CABundleText;
int64_t CABundleLength = 0;
UnicodeString CABundleFile;
uint32_t CAInfoFlags = 0;

// clang-format off
TUnicodeStringDynArray SystemCABundleFiles = {
    u"/etc/ssl/certs/ca-certificates.crt",
    u"/etc/ssl/cert.pem",
    u"/etc/pki/tls/certs/ca-bundle.crt",
    u"/usr/share/ssl/certs/ca-bundle.crt",
    u"/usr/local/share/certs/ca-root-nss.crt",
};
// clang-format on

namespace {

// A bundle of this many lines or fewer is passed over.
constexpr int32_t kMinBundleLines = 10;
// A bundle of this many bytes or fewer is neither saved nor kept.
constexpr int64_t kMinBundleBytes = 100;

void WriteText(TStream* stream, const RawByteString& text)
{
    if (!text.empty())
        stream->WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

} // namespace

void LoadSystemCABundle(TRawByteStringList* lines)
{
    // The environment's file goes ahead of the list, not in place of it: when it is missing or too
    // short, the system paths are still tried.
    TUnicodeStringDynArray candidates;
    if (const char* env = std::getenv("CURL_CA_BUNDLE"); env && *env)
        candidates.push_back(Utf8ToStr(env));
    candidates.insert(candidates.end(), SystemCABundleFiles.begin(), SystemCABundleFiles.end());
    for (const UnicodeString& name : candidates) {
        if (!UnicodeFileExists(name))
            continue;
        TOwned<TUnicodeFileStream> file = OpenFileStream(name, fomRead);
        if (!file)
            continue;
        TOwned<TRawByteStringList> found = New<TRawByteStringList>();
        found->LoadFromStream(file.get());
        // A file of exactly 10 lines is passed over and the next candidate tried; with none left,
        // the caller's list stays as it was.
        if (found->Count() <= kMinBundleLines)
            continue;
        for (int32_t i = 0; i < found->Count(); ++i)
            lines->Add(found->Get(i));
        lines->Add("");
        return;
    }
}

void GetSystemCACerts(TRawByteStringList* lines)
{
    try {
        LoadSystemCABundle(lines);
    } catch (...) {
        RethrowIfThreadKill();
        LogException(GlobalLogger, std::current_exception(), u"SystemCert:");
        // Lines added before the exception go too, so InitCAInfo sees a count of 0 and sets
        // kCAInfoNoSystemBundle instead of using half a bundle.
        lines->Clear();
    }
}

void InitCAInfo(const TUnicodeStringDynArray& resourceNames, const UnicodeString& targetFile,
                const TCAResourceReader& readResource)
{
    CAInfoFlags = 0;
    CABundleText.clear();
    CABundleLength = 0;
    CABundleFile.clear();
    try {
        TOwned<TMemoryStream> bundle = New<TMemoryStream>();
        TOwned<TRawByteStringList> lines = New<TRawByteStringList>();
        GetSystemCACerts(lines.get());
        if (lines->Count() == 0)
            CAInfoFlags |= kCAInfoNoSystemBundle;
        else {
            lines->Add("");
            WriteText(bundle.get(), lines->GetText());
        }
        RawByteString data;
        for (const UnicodeString& name : resourceNames) {
            data.clear();
            if (!readResource || !readResource(name, data))
                continue;
            // SetText replaces the lines of the system bundle or the previous resource, which are
            // already in the stream.
            lines->SetText(data);
            lines->Add("");
            lines->InsertObject(0, "", nullptr);
            WriteText(bundle.get(), lines->GetText());
        }
        if (bundle->GetSize() > kMinBundleBytes) {
            CABundleText.assign(static_cast<const char*>(bundle->Memory()),
                                static_cast<size_t>(bundle->GetSize()));
            if (!targetFile.empty()) {
                // Replaced whole: a reader of the file never meets a cut bundle.
                if (ReplaceFileBytes(targetFile, CABundleText) != frSaved) {
                    // Cleared before the throw, so a bundle that could not be saved is not used
                    // from memory either; the handler below turns the exception into
                    // kCAInfoFailed.
                    CABundleText.clear();
                    throw Exception("Unable to create file " + StrToUtf8(targetFile));
                }
                CABundleFile = targetFile;
                RemoveStaleReplaceTemps(targetFile); // of saves a crash cut off
            }
            CABundleLength = static_cast<int64_t>(CABundleText.size());
        }
    } catch (...) {
        RethrowIfThreadKill();
        LogException(GlobalLogger, std::current_exception(), u"InitCAInfo:");
        CAInfoFlags |= kCAInfoFailed;
    }
}
