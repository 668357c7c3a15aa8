#include "services/QuarrowDebugUtil.h"

#include "base/core/Exceptions.h"
#include "base/formats/IniFiles.h"
#include "base/formats/UserSettings.h"
#include "base/io/PathUtil.h"
#include "base/text/TextUtil.h"

namespace {

// Log file size limits.
constexpr int64_t kDebugModeMaxLogSize = 40000000;
constexpr int64_t kNormalMaxLogSize = 9000000;

} // namespace

TQuarrowDebug::TQuarrowDebug(const UnicodeString& fileName, bool global, bool keepOpen)
    : TBaseDebug(fileName, global, keepOpen)
{
}

void TQuarrowDebug::AfterConstruction()
{
    TBaseDebug::AfterConstruction();
    if (!OnIniStringCut) {
        OnIniStringCut = TIniStringCutEvent(this, &TQuarrowDebug::OnWrongIniString);
        hookInstalled_ = true;
    }
}

void TQuarrowDebug::BeforeDestruction()
{
    if (hookInstalled_ && OnIniStringCut.Get() == TIniStringCutEvent(this, &TQuarrowDebug::OnWrongIniString))
        OnIniStringCut = nullptr;
    hookInstalled_ = false;
    TBaseDebug::BeforeDestruction();
}

int64_t TQuarrowDebug::GetMaxFileSize()
{
    return DebugMode() ? kDebugModeMaxLogSize : kNormalMaxLogSize;
}

void TQuarrowDebug::AppendStateInfo(UnicodeString&) {}

UnicodeString TQuarrowDebug::GetDumpBaseDir()
{
    return IncludeTrailingPathDelimiter(GetExeDir());
}

void TQuarrowDebug::CheckCrashThrottle(int32_t sourceNumber, const UnicodeString& subFolder,
                                       const UnicodeString& configFolder)
{
    sourceNumber_ = sourceNumber;
    subFolder_ = subFolder;
    if (subFolder.empty())
        return;
    const TOwned<TUserSettings> settings =
        configFolder.empty() ? New<TUserSettings>(subFolder) : New<TUserSettings>(subFolder, configFolder);
    lastRevision_ = settings->ReadInteger(u"LastRevision");
    lastCount_ = settings->ReadInteger(u"LastCount");
    lastTimeStamp_ = settings->ReadInt64(u"LastTimeStamp");
}

void TQuarrowDebug::OnWrongIniString(const UnicodeString& uncut, const UnicodeString& cut)
{
    if (iniReported_.exchange(true))
        return;
    LogError(this, u"Wrong INI Str: " + uncut + u" " + cut);
    const std::vector<void*> frames = CaptureStack();
    LogExceptionStack(this, true, nullptr, nullptr, static_cast<int32_t>(frames.size()), frames.data());
}

UnicodeString BytesToHex(const TBytes& bytes)
{
    return BinToHexW(bytes.data(), bytes.size());
}

TBytes HexToBytes(std::u16string_view text)
{
    for (char16_t c : text)
        if (HexDigitValue(c) < 0)
            return {};
    TBytes result(text.size() / 2);
    const size_t written = HexToBinW(text, result.data(), result.size());
    result.resize(written);
    return result;
}

UnicodeString StripLeadingSlashes(std::u16string_view text)
{
    const size_t start = text.find_first_not_of(u'/');
    return start == text.npos ? UnicodeString() : UnicodeString(text.substr(start));
}
