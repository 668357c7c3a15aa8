#include "browser/CEFUtil.h"

#include "base/debug/BaseDebug.h"
#include "base/io/PathUtil.h"
#include "base/system/CommandLine.h"
#include "base/system/CpuInfo.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"
#include "browser/CEFAPI.h"

namespace {

TCefContainer* g_container = nullptr;

constexpr std::u16string_view kLogTag = u"CEF:";
constexpr std::u16string_view kLibraryName = u"libcef.so";
// The six exception-mask bits of the x87 control word.
constexpr uint16_t kX87ExceptionMasks = 0x3F;

struct TFixedPlaceholder
{
    std::u16string_view Name;
    std::u16string_view Value;
};

// clang-format off
constexpr TFixedPlaceholder kFixedPlaceholders[] = {
    {u"%CEF_VERSION_MAJOR%", u"109"},
    {u"%CEF_VERSION_MINOR%", u"1"},
    {u"%CEF_VERSION_PATCH%", u"18"},
    {u"%CEF_COMMIT_NUMBER%", u"2719"},
    {u"%COPYRIGHT_YEAR%", u"2024"},
    {u"%CHROME_VERSION_MAJOR%", u"109"},
    {u"%CHROME_VERSION_MINOR%", u"0"},
    {u"%CHROME_VERSION_BUILD%", u"5414"},
    {u"%CHROME_VERSION_PATCH%", u"120"},
};
// clang-format on

// The x87 exception masks are set for this thread; threads started later
// inherit the control word. It is not put back.
void MaskX87Exceptions()
{
    SetX87ControlWord(static_cast<uint16_t>(GetX87ControlWord() | kX87ExceptionMasks));
}

} // namespace

// ---------------------------------------------------------------------------
// TCefContainer

TCefContainer::TCefContainer()
    : mainThreadEvents_(New<TThreadEventManager>()), uiThreadEvents_(New<TThreadEventManager>()),
      mainThreadWaitEvent_(New<TEvent>())
{
}

TCefContainer::~TCefContainer() = default;

bool TCefContainer::LoadLibrary(const TAppParams& params)
{
    const UnicodeString folder = IncludeTrailingPathDelimiter(
        params.ChromePath.empty() ? ExtractFilePath(AppParamStr(0)) : params.ChromePath);
    const UnicodeString fileName = folder + UnicodeString(kLibraryName);

    MaskX87Exceptions();
    TLibHandle handle = LoadSharedLibrary(fileName, 0);
    if (!handle) {
        LogDebug(GlobalLogger.load(), u"ChromePath " + fileName, kLogTag);
        return false;
    }
    try {
        bool accepted = BindCEFAPI(handle);
        if (accepted) {
            for (size_t i = 0; i < version_.size(); ++i)
                version_[i] = cef_version_info(static_cast<int>(i));
            accepted = version_ == kCefRequiredVersion;
            if (!accepted)
                LogError(GlobalLogger.load(), u"CEF Version mismatch", kLogTag);
        }
        if (accepted) {
            for (size_t i = 0; i < apiHashes_.size(); ++i) {
                const char* hash = cef_api_hash(static_cast<int>(i));
                apiHashes_[i] = hash ? RawByteString(hash) : RawByteString();
            }
            handle_ = handle;
            if (params.OnLibraryLoaded)
                params.OnLibraryLoaded(handle_);
            return true;
        }
    } catch (...) {
        if (!handle_) {
            UnbindCEFAPI();
            UnloadSharedLibrary(handle);
        }
        throw;
    }
    UnbindCEFAPI();
    UnloadSharedLibrary(handle);
    return false;
}

UnicodeString TCefContainer::ExpandVersionPlaceholders(std::u16string_view text) const
{
    UnicodeString result(text);
    for (size_t i = 0; i < version_.size(); ++i)
        result = StrReplaceAll(result, u"%CEF_VERSION_INFO" + IntToStr(static_cast<int32_t>(i)) + u"%",
                               IntToStr(version_[i]));
    for (size_t i = 0; i < apiHashes_.size(); ++i)
        result = StrReplaceAll(result, u"%CEF_API_HASH" + IntToStr(static_cast<int32_t>(i)) + u"%",
                               Utf8ToStr(apiHashes_[i]));
    return result;
}

// ---------------------------------------------------------------------------
// Loading

TCefContainer* CefContainer()
{
    return g_container;
}

bool LoadCEF(const TAppParams& params)
{
    if (g_container)
        return false;
    TOwned<TCefContainer> container = New<TCefContainer>();
    if (!container->LoadLibrary(params))
        return false;
    g_container = container.release();
    return true;
}

void FreeCEF(bool unload)
{
    if (!g_container)
        return;
    TCefContainer* container = g_container;
    g_container = nullptr;
    const TLibHandle handle = container->Handle();
    Free(container);
    if (unload && handle) {
        UnbindCEFAPI();
        UnloadSharedLibrary(handle);
    }
}

bool CefLoaded()
{
    return g_container != nullptr;
}

UnicodeString ExpandCEFVersionTemplate(std::u16string_view text)
{
    UnicodeString result = g_container ? g_container->ExpandVersionPlaceholders(text) : UnicodeString(text);
    for (const TFixedPlaceholder& p : kFixedPlaceholders)
        result = StrReplaceAll(result, p.Name, p.Value);
    return result;
}

// ---------------------------------------------------------------------------
// Process role

UnicodeString GetCEFProcessTypeOf(const TUnicodeStringDynArray& params)
{
    constexpr std::u16string_view kTypeSwitch = u"--type=";
    for (const UnicodeString& p : params)
        if (std::u16string_view(p).substr(0, kTypeSwitch.size()) == kTypeSwitch)
            return p.substr(kTypeSwitch.size());
    return UnicodeString();
}

UnicodeString GetCEFProcessType()
{
    TUnicodeStringDynArray params;
    const int count = AppParamCount();
    for (int i = 1; i <= count; ++i)
        params.push_back(AppParamStr(i));
    return GetCEFProcessTypeOf(params);
}

bool IsCEFSubProcess()
{
    return !GetCEFProcessType().empty();
}
