// The launcher's process logger class: a file logger that reports texts the
// settings reader had to cut, turns every logged exception into an
// exception report file, keeps the crash-report throttle of
// "user_settings.ini" and moves crash dumps into the exception folder.
//
// Exception reports. DoLog collects every Exception, Unhandled Exception and
// Exception Stack line (the full log line) into the pending report, CR LF
// between them. ExceptionLogged (under the logger's lock, after an exception
// and its stack were logged) completes it: the state lines of
// AppendStateInfo and the memory report with CR LF join it (and are logged
// as a Message line), the process's report count grows by one, the
// pending-since time is set when it was 0, "LastMemoryExceptionRevision"
// is stored for a memory error, and the line "BuildId=19 Revision=71539
// StThread=<creating thread> pid=<pid>.<raising thread>" joins it (and is
// logged). Then, unless the no-report flag is set or the process made more
// than kMaxReportsPerProcess reports, the throttle of the settings
// sub-folder decides (no sub-folder: no throttle), and the text goes as
// UTF-8 into GetExceptDir + <Unix time>[_<i>] + MakeDumpName + ".xpt", the
// first free of ten names (none free: nothing is written). A text whose file
// cannot be made or written is kept for PopPendingException.
//
// Throttle ("user_settings.ini" in the settings sub-folder, section
// "main"): for the same "LastRevision" the count is "LastCount" + 1; from
// 10 on a report is suppressed (keys unchanged) until 86,400 s after
// "LastTimeStamp", after which the count starts at 1 again; another
// revision starts at 1 and stores 71539. "LastCount" and "LastTimeStamp"
// are written for every report file. A store that cannot be read and
// written (its folder cannot be made, a folder in the file's place)
// suppresses the file; the exception stays in the log.
//
// Times are the process clock's source (ReadUnixTime), so tests step them.
// Any thread may log exceptions; the logger's lock serialises them.
#pragma once

#include "base/containers/StringLists.h"
#include "base/core/CoreTypes.h"
#include "base/debug/BaseDebug.h"
#include "base/system/ProcessUtil.h"

#include <atomic>
#include <cstdint>
#include <string_view>

class TUserSettings;

// The revision reports and the crash throttle are counted for.
inline constexpr int32_t kLauncherRevision = 71539;
// The build id of report names and report lines (kLauncherBuild of
// services/Config.h as a number).
inline constexpr int32_t kLauncherBuildId = 19;
// A process writes report files for its first ten exceptions only.
inline constexpr int32_t kMaxReportsPerProcess = 10;
// Dumps and "sdump" files older than 14 days are left behind or deleted.
inline constexpr int64_t kDumpMaxAgeSeconds = 1209600;

// Unix seconds since an exception report waits for upload; 0 none. Set by
// the logger for the first report, by the application after the dump scan,
// and by the exception upload. Any thread.
int64_t GetExceptionPendingSince();
void SetExceptionPendingSince(int64_t unixSeconds);
// Exception reports made by this process (atomic).
int32_t ExceptionReportCount();
// Starts the count again (tests that play several processes).
void ResetExceptionReportCount();

class TQuarrowDebug : public TBaseDebug
{
    QS_CLASS(TQuarrowDebug, TBaseDebug)

    TQuarrowDebug(const UnicodeString& fileName, bool global, bool keepOpen);

    // Installs OnWrongIniString as the settings reader's cut hook unless
    // another one is installed; BeforeDestruction removes it again.
    void AfterConstruction() override;
    void BeforeDestruction() override;

    // 40 000 000 bytes in debug mode, else 9 000 000.
    int64_t GetMaxFileSize() override;
    // Lines describing the program state for a report; none here.
    virtual void AppendStateInfo(UnicodeString& report);
    // The folder of crash dumps, with the exception folder below it: the
    // program folder with a trailing "/".
    virtual UnicodeString GetDumpBaseDir();

    // Stores the source number (1 the main process, 3 a browser
    // sub-process) and the settings sub-folder of the user config folder,
    // and reads the throttle's counters from "user_settings.ini" there. A
    // configuration folder given replaces the user's.
    void CheckCrashThrottle(int32_t sourceNumber, const UnicodeString& subFolder,
                            const UnicodeString& configFolder = {});
    int32_t SourceNumber() const { return sourceNumber_; }
    const UnicodeString& SettingsSubFolder() const { return subFolder_; }
    // The throttle's counters as read by CheckCrashThrottle.
    int32_t LastRevision() const { return lastRevision_; }
    int32_t LastCount() const { return lastCount_; }
    int64_t LastTimeStamp() const { return lastTimeStamp_; }

    // The larger size limit of debug mode.
    bool DebugMode() const { return debugMode_.load(std::memory_order_relaxed); }
    void SetDebugMode(bool value) { debugMode_.store(value, std::memory_order_relaxed); }

    // The settings reader cut a text at a line break: logged once per
    // logger as an Error line with a stack dump.
    void OnWrongIniString(const UnicodeString& uncut, const UnicodeString& cut);

    // ---- exception reports ----

    void DoLog(TLogType level, const UnicodeString& text, const UnicodeString& line, TDateTime time) override;
    void ExceptionLogged(bool noReport, bool memoryError) override;

    // GetDumpBaseDir + "Except/".
    UnicodeString GetExceptDir();
    // "build19rev71539src" + the source number.
    UnicodeString MakeDumpName();
    // The oldest report text that found no file, removed from the list;
    // empty when none. Any thread.
    RawByteString PopPendingException();
    // The report text being gathered (empty between exceptions).
    RawByteString PendingReport();

    // Once after start-up, in GetDumpBaseDir: deletes "sdump*.dmp" files
    // older than 14 days; copies every "dump*.dmp" younger than that whose
    // lower-case name has numbers above 0 after "build" and "rev" into the
    // exception folder as <modification time>build<b>rev<r>src<s>.dmp (s 0
    // when absent), and renames every "dump*.dmp" to "s" + its name (an
    // older "s" file of that name is deleted first), also when the copy
    // failed. An exception ends the scan and is logged.
    void ScanDumpFiles();

    // Reads the decimal digits right after the first occurrence of key;
    // false when the key is missing, no digit follows or the digits exceed
    // 4294967295.
    static bool ParseNumberAfter(std::u16string_view text, std::u16string_view key, uint32_t& value);
    // The numbers of a dump or report name (folder and extension ignored,
    // compared in lower case): true when "build" and "rev" are followed by
    // numbers above 0; the source is the number after "src", else 0.
    static bool ParseDumpName(std::u16string_view fileName, uint32_t& build, uint32_t& revision,
                              uint32_t& source);

private:
    // True when the throttle lets a report file be written; updates its
    // counters then.
    bool ThrottleAllows();
    void WriteReportFile(const RawByteString& text);
    void CopyDumpFile(const UnicodeString& fileName, int64_t modified);
    // The "main" store of the settings sub-folder (below configFolder_ when
    // set).
    TOwned<TUserSettings> OpenThrottleStore();

    RawByteString pendingReport_;
    TThreadID mainThreadId_ = 0;
    TOwned<TRawByteStringList> unwrittenReports_;
    UnicodeString configFolder_;

    std::atomic<bool> debugMode_{false};
    std::atomic<bool> iniReported_{false};
    bool hookInstalled_ = false;
    int32_t sourceNumber_ = 0;
    UnicodeString subFolder_;
    int32_t lastRevision_ = 0;
    int32_t lastCount_ = 0;
    int64_t lastTimeStamp_ = 0;
};

// Upper-case hexadecimal, two digits per byte.
UnicodeString BytesToHex(const TBytes& bytes);
// The bytes of a hexadecimal text, or empty when any character is not a
// hexadecimal digit. A last character without a partner is ignored.
TBytes HexToBytes(std::u16string_view text);
// The text without its leading "/" and "\" characters (browsers read both
// as slashes after a web scheme).
UnicodeString StripLeadingSlashes(std::u16string_view text);
