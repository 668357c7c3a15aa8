// TMainApplication's start-up self-update check and the relocation into the
// standard install folder.
#include "app/AppUtil.h"

#include "app/MainHttpServiceUtil.h"
#include "base/containers/StringLists.h"
#include "base/debug/BaseDebug.h"
#include "base/formats/IniFiles.h"
#include "base/io/FileReplace.h"
#include "base/io/FileUtil.h"
#include "base/io/FolderClear.h"
#include "base/io/FolderSearch.h"
#include "base/io/PathUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "games/FolderUtil.h"
#include "games/UpdateUtil.h"
#include "services/Config.h"
#include "services/ConfigIniScheme.h"
#include "services/QuarrowDebugUtil.h"
#include "texts/I18N.h"
#include "ui/framework/app/DesktopServices.h"

namespace {

// Decides at start-up whether the program must be replaced or moved before it goes on.
// CheckSelfUpdate first looks at whether the program folder can be written: if not,
// CopySelfToInstallPath brings the files into the install folder, and if so, SelfUpdate is asked
// with the address from BuildSelfUpdateUrl. Neither path starts a process itself: both leave their
// wish in PendingRestart through RequestRestart and report true.
constexpr int32_t kBuildVersion = 19;
constexpr int32_t kNoSelfUpdateFlag = 8;
// 0x7F000 is 520192 bytes, 127 blocks of 4096; a larger file is copied in several rounds.
constexpr int32_t kCopyChunk = 0x7F000;

TBaseDebug* Log()
{
    return GlobalLogger.load();
}

UnicodeString Quoted(const UnicodeString& path)
{
    return u"\"" + path + u"\"";
}

// A line other than beta or alpha gives an empty name, so the update address then carries "&line="
// with no value.
const char* LineName(TKespLine line)
{
    switch (line) {
    case klBeta:
        return "beta";
    case klAlpha:
        return "alpha";
    default:
        return "";
    }
}

// Copies one file of the program folder (name relative to it) into the
// install folder. False: the relocation stops (the Error line is logged).
bool CopyOneFile(const UnicodeString& programFolder, const UnicodeString& install, const UnicodeString& name,
                 bool directlyInFolder)
{
    // The extension filter applies only to files lying directly in the program folder: "notes.txt"
    // there is skipped, while "Chrome/notes.txt" is copied. A name without an extension passes, as
    // an executable usually has none. The comparison is by exact spelling, so ".so" and ".SO" pass
    // but ".So" does not. A skipped file counts as success and does not stop the relocation.
    const UnicodeString ext = ExtractFileExt(name);
    const UnicodeString source = programFolder + name;
    if (directlyInFolder && !ext.empty() && ext != u".preinstall" && ext != u".so" && ext != u".SO") {
        LogMessage(Log(), u"File " + Quoted(source) + u" is skipped from copying because it's extension");
        return true;
    }
    const TOwned<TUnicodeFileStream> in = OpenFileStream(source, fomRead | fomShareDenyNone);
    if (!in) {
        LogError(Log(),
                 u"Could not open file " + Quoted(source) + u" for copy application into correct path");
        return false;
    }
    const UnicodeString destination = install + name;
    // The name may hold subfolders that the install folder does not have yet, so they are made
    // before the file is written.
    UnicodeForceDirectories(ExtractFilePath(destination));
    // A .preinstall file is copied over an existing one each time; any other file that already
    // exists at the destination is kept, which also lets a repeated relocation go on where an
    // earlier one stopped.
    const bool preinstall = ext == u".preinstall";
    if (!preinstall && UnicodeFileExists(destination)) {
        LogMessage(Log(), u"File " + Quoted(source) +
                              u" is skipped from copying because the destination file exists");
        return true;
    }
    // The copy is written beside the destination and renamed into place, so
    // that a copy stopped halfway never leaves a cut file that the next
    // start would keep as "the destination file exists".
    const auto copy = [&in](TStream* out) {
        out->CopyFrom(in.get(), in->GetSize(), kCopyChunk);
        return true;
    };
    TReplaceFileResult result = frFailed;
    // An exception from reading or writing becomes frFailed, so it ends in the Error line and a
    // false result like other copy failures instead of leaving the start-up check.
    try {
        result = ReplaceFileWith(destination, preinstall ? 0666 : 0755, copy);
    } catch (...) {
        result = frFailed;
    }
    if (result == frNoTempFile) {
        LogError(Log(), u"Could not create file " + Quoted(destination) +
                            u" for copy application into correct path");
        return false;
    }
    if (result != frSaved) {
        LogError(Log(), u"Could not copy file from " + Quoted(source) + u"  to " + Quoted(destination) +
                            u" for copy application into correct path");
        return false;
    }
    // Libraries and data files get 0755 as well as the executable, since the copy does not tell
    // them apart.
    if (!preinstall)
        ChangeFileMode(destination, 0755);
    return true;
}

} // namespace

// In builds with test seams a value of 0 or more replaces the real check; a negative one leaves it
// in force.
bool ProgramFolderWritable()
{
#ifdef QS_TEST_SEAMS
    if (AppTestRecord().ExeFolderWritable >= 0)
        return AppTestRecord().ExeFolderWritable != 0;
#endif
    return CanWriteToExeFolder();
}

void TMainApplication::RequestRestart(const UnicodeString& fileName, const UnicodeString& params)
{
    // Replaces the file name and parameters of an earlier request, including parameters gathered
    // by SetRestartParams, so those have to be added after this call.
    PendingRestart.Requested = true;
    PendingRestart.FileName = fileName;
    PendingRestart.Params = params;
}

void TMainApplication::SetRestartParams(const UnicodeString& params)
{
    // Adds to the parameters already pending instead of replacing them, and leaves the pending
    // file name as it is. Only this way of asking sets WithoutOwnParams.
    PendingRestart.Params = ConcatNonEmpty(PendingRestart.Params, params, u" ");
    PendingRestart.Requested = true;
    PendingRestart.WithoutOwnParams = true;
}

RawByteString TMainApplication::BuildSelfUpdateUrl()
{
    // The text {version} goes into the address literally; nothing here fills it in.
    RawByteString url = GlobalConfig->GetSelfUpdateUrl() +
                        "&version={version}&revision=" + std::to_string(kLauncherRevision) +
                        "&line=" + LineName(GlobalConfig->KespLine());
    // Building the address uses up the TempBackEnabled setting: when it is on, it is switched off
    // and backdisabled is left out. A second call would then find it off and add
    // "&backdisabled=1", so build the address once per check.
    TMainSection* main = GlobalConfig->Main();
    if (main->GetTempBackEnabled())
        main->SetTempBackEnabled(false);
    else
        url += "&backdisabled=1";
    return url;
}

// True means that a restart was requested or the application was terminated; false means that
// neither happened, whether no update was made, updates are disabled or the relocation failed.
bool TMainApplication::CheckSelfUpdate()
{
    if (!ProgramFolderWritable()) {
        if (CopySelfToInstallPath(this))
            return true;
        // Reached when the relocation failed or the program already runs from the install folder.
        // The user is told, and no update is tried, since its files could not be written here.
        const UnicodeString title = GetI18NString(iAppTitle);
        ShowMessageBox(FormatI18NString(iAppFolderNotWritableError2, {title, title}), title, mbError,
                       mbButtonsOk);
        return false;
    }
    // The build number is passed on only when the Chrome folder exists and holds at least one
    // file, at any depth. A missing or empty folder gives 0.
    const UnicodeString chrome = GetProgramFolder() + u"Chrome";
    const int32_t version =
        UnicodeDirectoryExists(chrome) && CountFolderEntries(chrome, efFiles | efRecursive, u"*") > 0
            ? kBuildVersion
            : 0;
    if (GlobalConfig->IsDebugFlag(kNoSelfUpdateFlag)) {
        LogMessage(Log(), u"Self update disabled");
        return false;
    }
    // Built only after the debug flag was checked, so a disabled update does not use up
    // TempBackEnabled.
    const RawByteString url = BuildSelfUpdateUrl();
    if (SelfUpdate(HttpService(), url, TConfig::GetConfigDir(), version, false)) {
        // The settings are written out before the ini becomes read-only; the other way round,
        // pending changes could miss the file.
        if (TUnicodeIniFile* ini = GlobalConfig->IniFile()) {
            ini->UpdateFile();
            ini->SetReadOnly(true);
        }
        // The empty file name names no other executable, unlike the relocation, which passes its
        // target.
        RequestRestart(u"", u"-skipselfupdate");
        return true;
    }
    return Terminated();
}

bool CopySelfToInstallPath(TMainApplication* application)
{
    const UnicodeString install = IncludeTrailingPathDelimiter(TConfig::GetInstallPath());
    const UnicodeString programFolder = GetProgramFolder();
    // Both paths end in a delimiter, so the plain text comparison works. Equal folders mean there
    // is nowhere to move to.
    if (install == programFolder)
        return false;
    const UnicodeString exeName = ExtractFileName(ExpandFileName(GetExeFileName()));
    const UnicodeString target = install + exeName;
    // With the executable and both libraries in place the installed copy is started as it is: no
    // file is compared or copied.
    if (UnicodeDirectoryExists(install) && UnicodeFileExists(target) &&
        UnicodeFileExists(install + u"libmendra.so") && UnicodeFileExists(install + u"libcanvora.so")) {
        LogMessage(Log(), u"Will restart self in correct path: " + Quoted(target));
        application->RequestRestart(target, u"");
        return true;
    }
    UnicodeForceDirectories(install);
    const TOwned<TUnicodeStringList> files = New<TUnicodeStringList>();
    EnumFolderEntries(programFolder, files.get(), efFiles | efRecursive | efNoFollowLinks, u"*");
    for (int32_t i = 0; i < files->Count(); ++i) {
        // Cutting off the folder leaves the relative name: with "/tmp/q/", 7 characters,
        // "/tmp/q/Chrome/a.pak" becomes "Chrome/a.pak". The slash left in it marks a file from a
        // subfolder.
        const UnicodeString name = (*files)[i].substr(programFolder.size());
        if (!CopyOneFile(programFolder, install, name, name.find(u'/') == UnicodeString::npos))
            return false;
    }
    // Checked again because CopyOneFile also reports success for skipped files, so a finished loop
    // does not prove that the executable arrived.
    if (UnicodeFileExists(target)) {
        LogMessage(Log(), u"Will restart self " + Quoted(target));
        application->RequestRestart(target, u"");
        return true;
    }
    LogError(Log(), u"Failed to restart self in correct path, file " + Quoted(target) + u" does not exist");
    return false;
}
