// The support report (module BaseReportUtil): a gzip-compressed tar archive
// of texts about the machine and the launcher, log files, crash dumps and a
// redacted copy of the configuration file, built on a worker thread and then
// uploaded through the statistics sender or saved beside the log file.
//
// TBaseReportCreator runs one report at a time. Start (main thread only;
// "Might be called from main thread only" from another thread, "Previous
// report is in process" while one runs, both Error lines with the class name)
// stores the arguments, sets the result to 0 and the state to 1. Tick (the
// application's 2000 ms tick) steps the states:
//   any state: no application or run state 2 or 3 -> 0, the report dropped
//              without a result;
//   1 OnReportStarted -> 2;
//   2 PrepareReport true: the output emptied, a thread of the thread class
//     made -> 3 (a thread still there -> 6);
//   3 the thread signalled done (it is freed) -> 4;
//   4 empty output -> 6; flag rfSaveToDisk: SaveArchive (success: result 1)
//     -> 6; else, once the sender's log upload is not sending, the output
//     goes to StartLogUpload with the query id (a new output is made) -> 5;
//   5 the upload is no longer sending; lusDone: result 1 -> 6;
//   6 the bridge's SendSupportReportResult (game id, reply text, result),
//     OnReportFinished, after a success with a query id SetLastLogQueryId,
//     the output emptied -> 0.
// OnCheckLogQuery takes the statistics server's answer body: a 64-bit decimal
// number other than GetLastLogQueryId starts, when no report runs, the
// Message "Send report" and a report with the lines "CheckLog" and
// "LogQueryId: " + body, the default flags + 1 + 128 and the number as query
// id.
//
// SaveArchive writes "logs_<yyyy-mm-dd>_<hh-nn>.tar.gz" (local time of the
// process clock) into the log folder, replacing a file of that name, and
// opens "explorerfile://" + its path; "Empty log" and "Unable to create " +
// path are Error lines and failures.
//
// TBaseReportThread (TThreadEx, destroy time-out 2000 ms) builds the report
// lines on the creating thread (BuildReportHeader, then the extra lines) and
// the archive in Execute: gzip level 9 on the creator's output, tar on that,
// the entries of WriteReportFiles in the order below, then the tar end and
// the gzip trailer. It asks Terminated before each entry; a thread told to
// stop leaves the output empty. An exception is logged with its stack and
// ends the thread. Text entries are UTF-8 with a byte-order mark and carry
// the current time:
//   "Report.txt" (CR LF), "EquipmentStat.txt" (LF; when there is equipment
//   text), bit 4 "Drives.txt" and "FormatSettings.txt", bit 4 the crash
//   dumps (".DMP", ".GRB" in any case) of the log folder, bit 8
//   "ProcessList.txt" (the user's own processes, each with its program
//   only, without arguments), bit 1024 "MemInfo.txt", bit 512 the process
//   log file, bit 256 the configuration file (redacted, RedactSettingsText), bit 16 "ServiceList.txt", bit 2
//   every ".log" file of the log folder (the process log file only when bit 512 did not add it), bit 4 the
//   cloud-game client's "session_result.json", "desktop.log" and "desktop.log.id" as "DiduvIdovIzudi/" +
//   name, those that exist.
// Files (those of AddFileEntry and AddSettingsEntry) are bounded: one over
// kMaxFileBytes, or one that would take the files over kMaxArchiveBytes in
// all, is left out and named in "Report.txt" as "Skipped: <archive name>
// (<size> bytes)"; a walk of WriteReportFiles that only sizes the entries
// runs first to find them. The real walk counts the bytes each file adds:
// one that has grown since past a cap (the live process log) is left out
// with a Debug line, so the files never hold more than kMaxArchiveBytes.
// The thread reads only what it was given and writes only the creator's
// output, which the main thread reads after the thread signalled done.
//
// The output is an unnamed temporary file in the log folder (made with
// O_TMPFILE; memory only when no file can be made), so a report never
// lies whole in memory and leaves nothing behind.
//
// Destroying the creator frees a running thread first (it stops within the
// destroy time-out), then the output; nothing is saved or sent.
#pragma once

#include "base/containers/GameId.h"
#include "base/containers/StringLists.h"
#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "base/io/Streams.h"
#include "base/threads/Threads.h"

#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

class TAbstractArchiveCreator;
class TBaseDetectorBridge;
class TBaseQWStatRootSender;
class TBaseReportCreator;

// Report flags (bits not listed have no effect).
inline constexpr uint32_t rfRequested = 1; // a starter's mark; changes nothing
inline constexpr uint32_t rfLogFiles = 2;
inline constexpr uint32_t rfSystemFiles = 4;
inline constexpr uint32_t rfProcessList = 8;
inline constexpr uint32_t rfServiceList = 16;
inline constexpr uint32_t rfEmail = 128;
inline constexpr uint32_t rfConfigFile = 256;
inline constexpr uint32_t rfProcessLog = 512;
inline constexpr uint32_t rfMemInfo = 1024;
inline constexpr uint32_t rfSaveToDisk = 32768;
inline constexpr uint32_t kDefaultReportFlags =
    rfSystemFiles | rfProcessList | rfServiceList | rfConfigFile | rfProcessLog | rfMemInfo;
// What each starter adds to the default flags.
inline constexpr uint32_t kServerReportFlags = kDefaultReportFlags | rfRequested | rfEmail;
inline constexpr uint32_t kSupportPageReportFlags = kDefaultReportFlags | rfRequested;
inline constexpr uint32_t kMenuReportFlags = kDefaultReportFlags | rfLogFiles | rfEmail | rfSaveToDisk;

// The creator's states.
enum TReportState : int32_t {
    rsIdle = 0,
    rsStarted = 1,
    rsPrepare = 2,
    rsBuilding = 3,
    rsBuilt = 4,
    rsUploading = 5,
    rsFinished = 6,
};

using TReportLines = std::vector<UnicodeString>;

// The folder of the process log file, with a trailing "/"; empty without a
// logger.
UnicodeString GetLogFolder();

// The configuration file's bytes with its secrets replaced by "***": every
// value of [Login], [Main] DownloadTicket, every value in the scrambled form
// of TConfig::IsStoredValueForm and the user:password part of [Main] Proxy.
// The bytes are decoded, split into lines and their sections and names read
// as TUnicodeIniFile reads them (every line break of TUnicodeStringList,
// headers only as "[" ... "]" after trimming, names trimmed and compared as
// its lookups compare them), so no value the reader finds in [Login] stays.
// The encoding the reader found, the line breaks and every other line stay
// as they are; what follows a NUL, which the reader never reads, is left out.
RawByteString RedactSettingsText(std::string_view bytes);

class TBaseReportThread : public TThreadEx
{
    QS_CLASS(TBaseReportThread, TThreadEx)

    static constexpr uint32_t kDestroyTimeout = 2000;
    static constexpr int32_t kCompressionLevel = 9;
    static constexpr int64_t kMaxFileBytes = 32 * 1024 * 1024;
    static constexpr int64_t kMaxArchiveBytes = 64 * 1024 * 1024;

    TBaseReportThread(TBaseReportCreator* creator, uint32_t flags, const TReportLines& extraLines,
                      const TGameId& gameId, const RawByteString& equipment);
    ~TBaseReportThread() override;
    // The report lines (BuildReportHeader, then the extra lines), then the
    // thread starts.
    void AfterConstruction() override;

    const TUnicodeStringList& Lines() const { return *lines_; }
    uint32_t Flags() const { return flags_; }

    // Entries (Execute only); each answers false, adding nothing, when the
    // thread was told to stop. A file that does not exist adds nothing.
    bool AddTextEntry(const RawByteString& utf8, const UnicodeString& name);
    bool AddListEntry(const TUnicodeStringList& list, const UnicodeString& name);
    bool AddFileEntry(const UnicodeString& fileName, const UnicodeString& name = {});
    // The redacted copy of a settings file, under its own name and time.
    bool AddSettingsEntry(const UnicodeString& fileName);

protected:
    void Execute() override;
    // "***TamselLoader***" ... "LangId: ".
    virtual void BuildReportHeader();
    // The entries in the documented order.
    virtual void WriteReportFiles();

    TUnicodeStringList& MutableLines() { return *lines_; }
    TAbstractArchiveCreator* Archive() const { return tar_.get(); }
    // Set by descendants: the configuration file of bit 256.
    UnicodeString ExtraFileName;

private:
    void WriteSystemFiles();
    void WriteCloudClientFiles();
    // Runs WriteReportFiles with the entries only sized.
    void PlanReportFiles();
    // Counts the file against the bounds, or marks it skipped.
    bool PlanFile(const UnicodeString& fileName, const UnicodeString& name);
    // Not skipped, and not grown since past the file cap or past what the
    // archive has left.
    bool Admitted(const UnicodeString& fileName);
    // What a file added now may hold: the file cap, or less when the files
    // added so far leave less of the archive's.
    int64_t BytesLeft() const;

    TBaseReportCreator* creator_;
    TOwned<TAbstractArchiveCreator> tar_;
    TOwned<TUnicodeStringList> lines_;
    TReportLines extraLines_;
    RawByteString equipment_;
    TGameId gameId_;
    uint32_t flags_;
    bool planning_ = false;
    int64_t plannedBytes_ = 0;
    // The bytes of the files the archive got (the real walk).
    int64_t addedBytes_ = 0;
    std::set<UnicodeString> skipped_;
};

using TReportThreadClass = TClassOf<TBaseReportThread, TBaseReportCreator*, uint32_t, const TReportLines&,
                                    const TGameId&, const RawByteString&>;

class TBaseReportCreator : public TObject
{
    QS_CLASS(TBaseReportCreator, TObject)

    TBaseReportCreator(TReportThreadClass threadClass, TBaseQWStatRootSender* sender,
                       TBaseDetectorBridge* bridge);
    ~TBaseReportCreator() override;
    TBaseReportCreator(const TBaseReportCreator&) = delete;
    TBaseReportCreator& operator=(const TBaseReportCreator&) = delete;
    // Frees a running thread (stopping it), then the output.
    void BeforeDestruction() override;

    void Start(const TReportLines& extraLines, const TGameId& gameId, uint32_t flags, int64_t queryId,
               const UnicodeString& replyText);
    void Tick();
    void OnCheckLogQuery(const UnicodeString& body);
    bool IsBusy() const { return state_ != rsIdle; }
    // No thread, or the thread signalled done (then it is freed).
    bool IsThreadDone();
    // See the file comment; true on success.
    bool SaveArchive();
    // Every file of the folder whose name ends with ".log", except `except`
    // (a full path; empty: none), by its own name. False once the thread was
    // told to stop.
    static bool AddLogFiles(TBaseReportThread* thread, const UnicodeString& folder,
                            const UnicodeString& except);

    // ---- the application's part ----

    // Gathers extra data; true when the report may be built.
    virtual bool PrepareReport() { return true; }
    virtual void OnReportStarted() {}
    virtual void OnReportFinished() {}
    virtual int64_t GetLastLogQueryId() = 0;
    virtual void SetLastLogQueryId(int64_t id) = 0;

    // The archive; the report thread writes it while it runs. Its file is
    // made when first asked for, so a run without reports holds none.
    TStream* Output();
    TBaseReportThread* ReportThread() const { return thread_.get(); }
    TReportState State() const { return state_; }
    int32_t Result() const { return result_; }
    uint32_t Flags() const { return flags_; }
    int64_t QueryId() const { return queryId_; }
    const RawByteString& EquipmentText() const { return equipmentText_; }

protected:
    RawByteString equipmentText_;

private:
    void Step();
    void StepBuilt();
    void Finish();
    // An unnamed file in the log folder (/tmp without one); memory when no
    // file can be made.
    static TOwned<TStream> MakeArchiveFile();

    TOwned<TStream> output_;
    TOwned<TBaseReportThread> thread_;
    TReportThreadClass threadClass_;
    TBaseQWStatRootSender* sender_;
    TBaseDetectorBridge* bridge_;
    UnicodeString replyText_;
    int64_t queryId_ = 0;
    TReportLines extraLines_;
    int32_t result_ = 0;
    TReportState state_ = rsIdle;
    uint32_t flags_ = 0;
    TGameId gameId_;
    bool busy_ = false;
};
