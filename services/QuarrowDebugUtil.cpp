/*
 * Gathers the log lines of an exception into one report text, decides whether that text may become
 * a file, and copies crash dumps beside such files. DoLog collects lines in pendingReport_;
 * ExceptionLogged completes the text, empties the buffer and passes the text by way of
 * ThrottleAllows to WriteReportFile. A text whose file could not be written waits for
 * PopPendingException. CheckCrashThrottle has to run before this, because it sets the source
 * number in file names and the sub-folder without which no throttle applies. The pending time and
 * report count are process-wide atomics, while buffer and list belong to one logger.
 */
#include "services/QuarrowDebugUtil.h"

#include "base/core/Exceptions.h"
#include "base/formats/IniFiles.h"
#include "base/formats/UserSettings.h"
#include "base/io/FileUtil.h"
#include "base/io/FolderSearch.h"
#include "base/io/PathUtil.h"
#include "base/io/SystemCalls.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"
#include "base/threads/SyncObjs.h"
#include "base/time/ProcessClock.h"
#include "services/Config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr bool IsDecimalOf(std::u16string_view text, int32_t number)
{
    int32_t value = 0;
    for (char16_t c : text)
        value = value * 10 + (c - u'0');
    // An empty text would leave value at 0 and so match the number 0; it is refused. For "19" the
    // loop gives 1, then 1 * 10 + 9 = 19.
    return !text.empty() && value == number;
}
static_assert(IsDecimalOf(kLauncherBuild, kLauncherBuildId), "the build id has one value");

// Log file size limits.
constexpr int64_t kDebugModeMaxLogSize = 40000000;
constexpr int64_t kNormalMaxLogSize = 9000000;

// The throttle: this many report files in a row per revision, then one a
// day after the last one.
constexpr int32_t kThrottleRunLength = 10;
constexpr int64_t kThrottlePeriodSeconds = 86400;
// Report names tried: the plain one and "_0" to "_8".
constexpr int32_t kReportNameTries = 10;
constexpr int64_t kDumpCopyBlock = 65536;

std::atomic<int64_t> g_exceptionPendingSince{0};
std::atomic<int32_t> g_exceptionReportCount{0};

// The Unix modification time, or -1.
int64_t FileModifiedUnix(const UnicodeString& name)
{
    struct stat st;
    if (::stat(StrToUtf8(name).c_str(), &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_mtime);
}

// Writes the bytes into a new file; false when it exists or a byte could
// not be written (a partial file is removed).
bool WriteNewFile(const UnicodeString& name, std::string_view bytes)
{
    const RawByteString path = StrToUtf8(name);
    // O_EXCL makes the existence check and the creation one step, so a file that another process
    // made in the meantime is not overwritten.
    const int fd = OpenRetrying(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return false;
    const bool written = WriteAllToHandle(fd, bytes.data(), bytes.size());
    // The close runs even after a failed write, and its result counts because a file system may
    // report a write error only then.
    const bool closed = ::close(fd) == 0;
    if (written && closed)
        return true;
    ::unlink(path.c_str());
    return false;
}

bool CopyFileBytes(const UnicodeString& from, const UnicodeString& to)
{
    const TOwned<TUnicodeFileStream> source = OpenFileStream(from, fomRead);
    if (!source)
        return false;
    // O_TRUNC replaces an earlier copy, unlike WriteNewFile, which refuses an existing name.
    const int fd = OpenRetrying(StrToUtf8(to), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    RawByteString block(static_cast<size_t>(kDumpCopyBlock), '\0');
    bool ok = true;
    for (;;) {
        const int32_t n = source->Read(block.data(), static_cast<int32_t>(block.size()));
        if (n <= 0)
            break;
        if (!WriteAllToHandle(fd, block.data(), static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    // The close stands left of && so that it also runs when ok is already false; the other way
    // round the descriptor would leak.
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        UnicodeDeleteFile(to);
    return ok;
}

// Holds a logger's lock for a scope.
class TLoggerLock
{
public:
    explicit TLoggerLock(TBaseDebug& logger) : logger_(logger) { logger_.Lock(); }
    ~TLoggerLock() { logger_.Unlock(); }
    // A copy would unlock the same logger a second time.
    TLoggerLock(const TLoggerLock&) = delete;
    TLoggerLock& operator=(const TLoggerLock&) = delete;

private:
    TBaseDebug& logger_;
};

} // namespace

int64_t GetExceptionPendingSince()
{
    return g_exceptionPendingSince.load();
}

void SetExceptionPendingSince(int64_t unixSeconds)
{
    g_exceptionPendingSince.store(unixSeconds);
}

int32_t ExceptionReportCount()
{
    return g_exceptionReportCount.load();
}

void ResetExceptionReportCount()
{
    g_exceptionReportCount.store(0);
}

TQuarrowDebug::TQuarrowDebug(const UnicodeString& fileName, bool global, bool keepOpen)
    : TBaseDebug(fileName, global, keepOpen)
{
}

void TQuarrowDebug::AfterConstruction()
{
    // The list has to exist before the first report, since WriteReportFile and PopPendingException
    // use it without a null check.
    unwrittenReports_ = New<TRawByteStringList>();
    TBaseDebug::AfterConstruction();
    mainThreadId_ = CurrentThreadId();
    // The hook is one global slot, so the first logger to find it empty takes it and later ones
    // leave it alone.
    if (!OnIniStringCut) {
        OnIniStringCut = TIniStringCutEvent(this, &TQuarrowDebug::OnWrongIniString);
        hookInstalled_ = true;
    }
}

void TQuarrowDebug::BeforeDestruction()
{
    // The slot is cleared only while it still points at this object, which keeps a hook that
    // somebody else installed later. Left in place, it would call into a destroyed logger.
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
    configFolder_ = configFolder;
    // Without a sub-folder the counters stay as they are and ExceptionLogged skips the throttle.
    if (subFolder.empty())
        return;
    const TOwned<TUserSettings> settings = OpenThrottleStore();
    // These members are a snapshot for the accessors; ThrottleAllows reads the store again for
    // each decision.
    lastRevision_ = settings->ReadInteger(u"LastRevision");
    lastCount_ = settings->ReadInteger(u"LastCount");
    lastTimeStamp_ = settings->ReadInt64(u"LastTimeStamp");
}

void TQuarrowDebug::OnWrongIniString(const UnicodeString& uncut, const UnicodeString& cut)
{
    // The flag is set before anything is logged, so a second thread, or another cut text met
    // during the logging, returns here.
    if (iniReported_.exchange(true))
        return;
    LogError(this, u"Wrong INI Str: " + uncut + u" " + cut);
    const std::vector<void*> frames = CaptureStack();
    LogExceptionStack(this, true, nullptr, nullptr, static_cast<int32_t>(frames.size()), frames.data());
}

TOwned<TUserSettings> TQuarrowDebug::OpenThrottleStore()
{
    return configFolder_.empty() ? New<TUserSettings>(subFolder_)
                                 : New<TUserSettings>(subFolder_, configFolder_);
}

// ---- exception reports ----

void TQuarrowDebug::DoLog(TLogType level, const UnicodeString& text, const UnicodeString& line,
                          TDateTime time)
{
    TBaseDebug::DoLog(level, text, line, time);
    if (level != ltException && level != ltUnhandledException && level != ltExceptionStack)
        return;
    if (!pendingReport_.empty())
        pendingReport_ += "\r\n";
    // Callers need the logger's lock, because pendingReport_ itself has no protection against two
    // threads appending.
    AppendUtf8(pendingReport_, line);
}

void TQuarrowDebug::ExceptionLogged(bool noReport, bool memoryError)
{
    UnicodeString report;
    try {
        AppendStateInfo(report);
    } catch (...) {
        // The state is a courtesy of the report; the report still goes.
    }
    // The count grows before the checks below, so exceptions without a report file also use up the
    // limit: the tenth may still write, the eleventh may not.
    const int32_t count = ++g_exceptionReportCount;
    int64_t expected = 0;
    // The exchange succeeds only from 0, so the time of the first waiting report survives later
    // ones.
    g_exceptionPendingSince.compare_exchange_strong(expected, ReadUnixTime());

    const TOwned<TUnicodeStringList> memory = New<TUnicodeStringList>();
    AddMemoryReport(memory.get());
    report += memory->GetText() + u"\r\n";
    // Going through DoLog as ltException is what appends the text to pendingReport_.
    DoLog(ltException, report, report, 0);
    LogMessage(this, report);

    TBaseDebug::ExceptionLogged(noReport, memoryError);

    // Stored before the checks below, so a memory error is remembered even when its report file is
    // suppressed.
    if (memoryError && !subFolder_.empty())
        OpenThrottleStore()->WriteInteger(u"LastMemoryExceptionRevision", kLauncherRevision);

    const UnicodeString build = u"BuildId=" + IntToStr(kLauncherBuildId) + u" Revision=" +
                                IntToStr(kLauncherRevision) + u" StThread=" + UInt64ToStr(mainThreadId_) +
                                u" pid=" + IntToStr(CurrentProcessId()) + u"." +
                                UInt64ToStr(CurrentThreadId());
    DoLog(ltException, build, build, 0);
    LogMessage(this, build);

    RawByteString text;
    // The buffer is emptied before any return; otherwise a suppressed report would become the
    // start of the next one.
    text.swap(pendingReport_);
    if (text.empty() || noReport || count > kMaxReportsPerProcess)
        return;
    // The throttle is asked last because a yes already updates its stored counters.
    if (!subFolder_.empty() && !ThrottleAllows())
        return;
    WriteReportFile(text);
}

bool TQuarrowDebug::ThrottleAllows()
{
    const TOwned<TUserSettings> settings = OpenThrottleStore();
    // A store that cannot keep its counters would let every report through.
    const UnicodeString fileName = settings->IsOpen() ? settings->GetFileName() : UnicodeString();
    if (fileName.empty() || UnicodeDirectoryExists(fileName) ||
        !UnicodeDirectoryExists(ExtractFileDir(fileName)))
        return false;
    const int64_t now = ReadUnixTime();
    int32_t count = 1;
    if (settings->ReadInteger(u"LastRevision") == kLauncherRevision) {
        count = settings->ReadInteger(u"LastCount") + 1;
        // With a stored count of 8 the next report stores 9 and passes. The one after reaches 10
        // and is refused until 86400 s after the last passed report; then the count restarts at 1
        // and a new run begins. A refusal writes nothing, so it does not extend the wait.
        if (count >= kThrottleRunLength) {
            if (now < settings->ReadInt64(u"LastTimeStamp") + kThrottlePeriodSeconds)
                return false;
            count = 1;
        }
    } else {
        settings->WriteInteger(u"LastRevision", kLauncherRevision);
    }
    // The counters are saved before the file is written, so a report whose file then fails still
    // counts.
    settings->WriteInteger(u"LastCount", count);
    settings->WriteInt64(u"LastTimeStamp", now);
    lastRevision_ = kLauncherRevision;
    lastCount_ = count;
    lastTimeStamp_ = now;
    return true;
}

void TQuarrowDebug::WriteReportFile(const RawByteString& text)
{
    const UnicodeString folder = GetExceptDir();
    const UnicodeString time = Int64ToStr(ReadUnixTime());
    const UnicodeString tail = MakeDumpName() + u".xpt";
    UnicodeString name = folder + time + tail;
    // At i = 0 a taken plain name leads to "_0", at i = 8 a taken "_7" leads to "_8", and at i = 9
    // a taken "_8" ends the search. The text is then dropped, not kept in unwrittenReports_.
    for (int32_t i = 0; UnicodeFileExists(name); ++i) {
        if (i + 1 >= kReportNameTries)
            return;
        name = folder + time + u"_" + IntToStr(i) + tail;
    }
    UnicodeForceDirectories(folder); // a failure shows when the file is made
    if (!WriteNewFile(name, text))
        unwrittenReports_->Add(text);
}

UnicodeString TQuarrowDebug::GetExceptDir()
{
    return IncludeTrailingPathDelimiter(GetDumpBaseDir()) + u"Except/";
}

UnicodeString TQuarrowDebug::MakeDumpName()
{
    // The source number is 0 until CheckCrashThrottle has set it; with 1 the name is
    // "build19rev71539src1".
    return u"build" + IntToStr(kLauncherBuildId) + u"rev" + IntToStr(kLauncherRevision) + u"src" +
           IntToStr(sourceNumber_);
}

RawByteString TQuarrowDebug::PopPendingException()
{
    const TLoggerLock lock(*this);
    RawByteString text;
    // Empty texts never enter the list, so an empty result reliably means that nothing waits.
    if (unwrittenReports_->Count() > 0) {
        text = unwrittenReports_->Get(0);
        unwrittenReports_->Delete(0);
    }
    return text;
}

RawByteString TQuarrowDebug::PendingReport()
{
    const TLoggerLock lock(*this);
    return pendingReport_;
}

bool TQuarrowDebug::ParseNumberAfter(std::u16string_view text, std::u16string_view key, uint32_t& value)
{
    const size_t at = text.find(key);
    if (at == text.npos)
        return false;
    uint64_t number = 0;
    size_t digits = 0;
    for (size_t i = at + key.size(); i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits) {
        number = number * 10 + static_cast<uint64_t>(text[i] - u'0');
        // Checking after each digit keeps number far below the 64-bit limit, however long the
        // digit run is. 4294967296 fails at its tenth digit, and value stays untouched.
        if (number > UINT32_MAX)
            return false;
    }
    if (digits == 0)
        return false;
    value = static_cast<uint32_t>(number);
    return true;
}

bool TQuarrowDebug::ParseDumpName(std::u16string_view fileName, uint32_t& build, uint32_t& revision,
                                  uint32_t& source)
{
    const UnicodeString bare = AsciiLowerCase(ChangeFileExt(ExtractFileName(fileName), u""));
    // "dumpBuild19Rev71539.dmp" gives 19, 71539 and source 0. On false, build and revision may
    // already have been overwritten, so callers must not use them.
    if (!ParseNumberAfter(bare, u"build", build) || build == 0 || !ParseNumberAfter(bare, u"rev", revision) ||
        revision == 0)
        return false;
    if (!ParseNumberAfter(bare, u"src", source))
        source = 0;
    return true;
}

void TQuarrowDebug::ScanDumpFiles()
{
    try {
        const UnicodeString folder = IncludeTrailingPathDelimiter(GetDumpBaseDir());
        const int64_t now = ReadUnixTime();
        const TOwned<TUnicodeStringList> old = New<TUnicodeStringList>();
        EnumFolderEntries(folder, old.get(), efFiles, u"sdump*.dmp");
        for (int32_t i = 0; i < old->Count(); ++i) {
            const int64_t modified = FileModifiedUnix(old->Get(i));
            // A failed stat gives -1, which would look extremely old; the first test keeps such a
            // file.
            if (modified >= 0 && now - modified > kDumpMaxAgeSeconds)
                UnicodeDeleteFile(old->Get(i));
        }
        const TOwned<TUnicodeStringList> dumps = New<TUnicodeStringList>();
        EnumFolderEntries(folder, dumps.get(), efFiles, u"dump*.dmp");
        for (int32_t i = 0; i < dumps->Count(); ++i) {
            const UnicodeString& name = dumps->Get(i);
            const int64_t modified = FileModifiedUnix(name);
            if (modified >= 0 && now - modified < kDumpMaxAgeSeconds)
                CopyDumpFile(name, modified);
            // The "s" takes the name out of the "dump*.dmp" pattern, so the next scan does not
            // copy it again. Dumps too old to copy are renamed too, and a later scan deletes them
            // by age.
            const UnicodeString moved = ExtractFilePath(name) + u"s" + ExtractFileName(name);
            UnicodeDeleteFile(moved);
            UnicodeRenameFile(name, moved);
        }
    } catch (const std::exception& e) {
        LogException(this, &e, u"ScanDumpFiles");
    }
}

void TQuarrowDebug::CopyDumpFile(const UnicodeString& fileName, int64_t modified)
{
    uint32_t build = 0, revision = 0, source = 0;
    // A name without usable numbers is passed over without a log line; the scan still renames the
    // file.
    if (!ParseDumpName(fileName, build, revision, source))
        return;
    const UnicodeString folder = GetExceptDir();
    UnicodeForceDirectories(folder);
    // Build and revision come from the dump's name, not from the running program, since an earlier
    // version may have crashed. The modification time makes a repeated copy land on the same name.
    const UnicodeString target = folder + Int64ToStr(modified) + u"build" + UIntToStr(build) + u"rev" +
                                 UIntToStr(revision) + u"src" + UIntToStr(source) + u".dmp";
    if (!CopyFileBytes(fileName, target))
        LogError(this, u"Unable to copy " + fileName + u" to " + target, u"ScanDumpFiles");
}

UnicodeString BytesToHex(const TBytes& bytes)
{
    return BinToHexW(bytes.data(), bytes.size());
}

TBytes HexToBytes(std::u16string_view text)
{
    // The whole text is checked first, so one bad character yields an empty result instead of the
    // bytes before it.
    for (char16_t c : text)
        if (HexDigitValue(c) < 0)
            return {};
    // The halving drops an odd last digit: "ABC" gives the single byte AB.
    TBytes result(text.size() / 2);
    const size_t written = HexToBinW(text, result.data(), result.size());
    result.resize(written);
    return result;
}

UnicodeString StripLeadingSlashes(std::u16string_view text)
{
    const size_t start = text.find_first_not_of(u"/\\");
    // "//\host/a" becomes "host/a"; a text of slashes alone has no start and gives an empty
    // string.
    return start == text.npos ? UnicodeString() : UnicodeString(text.substr(start));
}
