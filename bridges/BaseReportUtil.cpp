#include "bridges/BaseReportUtil.h"

#include "base/containers/StringLists.h"
#include "base/core/ThreadKill.h"
#include "base/debug/BaseDebug.h"
#include "base/formats/IniFiles.h"
#include "base/formats/IniStorage.h"
#include "base/formats/TarArchive.h"
#include "base/io/CompressionStreams.h"
#include "base/io/FileReplace.h"
#include "base/io/FileUtil.h"
#include "base/io/FolderSearch.h"
#include "base/io/PathUtil.h"
#include "base/system/MachineIdentity.h"
#include "base/system/ProcessUtil.h"
#include "base/system/SystemInfo.h"
#include "base/text/FormatSettings.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"
#include "base/time/DateTimeText.h"
#include "base/time/DateTimeUtil.h"
#include "base/time/DateUtil.h"
#include "base/time/ProcessClock.h"
#include "bridges/BaseStatUtil.h"
#include "bridges/DetectorBridge.h"
#include "services/Config.h"
#include "texts/I18N.h"
#include "ui/framework/app/Application.h"
#include "ui/widgets/text/UIFormats.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace {

// The cloud-game client's files of bit 4 and their folder in the archive.
constexpr std::u16string_view kCloudClientFiles[] = {u"session_result.json", u"desktop.log",
                                                     u"desktop.log.id"};
constexpr std::u16string_view kCloudClientArchiveFolder = u"DiduvIdovIzudi/";
// The application's run state after finalizing; like finalizing it drops a
// report.
constexpr int32_t kRunStateEnded = 3;

UnicodeString ClassPrefix(const TObject* object)
{
    return Utf8ToStr(object->ClassName());
}

// The names of the folder's files, sorted, so that archives list them the
// same way on every run.
std::vector<UnicodeString> FolderFiles(const UnicodeString& folder)
{
    TOwned<TUnicodeStringList> list = New<TUnicodeStringList>();
    EnumFolderEntries(folder, list.get(), efFiles | efBareNames);
    std::vector<UnicodeString> names;
    for (int32_t i = 0; i < list->Count(); ++i)
        names.push_back(list->Get(i));
    std::sort(names.begin(), names.end());
    return names;
}

// The processes a report lists: the user's own, each with its program
// only. The archive leaves the machine without the user being asked, and
// any program's arguments may carry a sign-in code, a session or a
// password.
TProcessListOptions ReportProcessListOptions()
{
    TProcessListOptions options;
    options.OnlyUid = static_cast<int64_t>(::getuid());
    options.ProgramsOnly = true;
    return options;
}

bool EndsWith(std::u16string_view text, std::u16string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

UnicodeString Chars(char16_t c)
{
    return UnicodeString(1, c);
}

void AddFormatSettings(TUnicodeStringList& list, const UnicodeString& title, const TFormatSettings& fs)
{
    list.Add(title);
    list.Add(u"CurrencyString: " + fs.CurrencyString);
    list.Add(u"CurrencyFormat: " + IntToStr(fs.CurrencyFormat));
    list.Add(u"CurrencyDecimals: " + IntToStr(fs.CurrencyDecimals));
    list.Add(u"DateSeparator: " + Chars(fs.DateSeparator));
    list.Add(u"TimeSeparator: " + Chars(fs.TimeSeparator));
    list.Add(u"ListSeparator: " + Chars(fs.ListSeparator));
    list.Add(u"ShortDateFormat: " + fs.ShortDateFormat);
    list.Add(u"LongDateFormat: " + fs.LongDateFormat);
    list.Add(u"TimeAMString: " + fs.TimeAMString);
    list.Add(u"TimePMString: " + fs.TimePMString);
    list.Add(u"ShortTimeFormat: " + fs.ShortTimeFormat);
    list.Add(u"LongTimeFormat: " + fs.LongTimeFormat);
    const auto names = [&](const UnicodeString& prefix, const auto& values) {
        for (size_t i = 0; i < values.size(); ++i)
            list.Add(prefix + IntToStr(static_cast<int32_t>(i + 1)) + u": " + values[i]);
    };
    names(u"ShortMonthNames", fs.ShortMonthNames);
    names(u"LongMonthNames", fs.LongMonthNames);
    names(u"ShortDayNames", fs.ShortDayNames);
    names(u"LongDayNames", fs.LongDayNames);
    list.Add(u"ThousandSeparator: " + Chars(fs.ThousandSeparator));
    list.Add(u"DecimalSeparator: " + Chars(fs.DecimalSeparator));
    list.Add(u"TwoDigitYearCenturyWindow: " + IntToStr(fs.TwoDigitYearCenturyWindow));
    list.Add(u"NegCurrFormat: " + IntToStr(fs.NegCurrFormat));
}

// A body of decimal digits only, as a 64-bit number.
bool ReadQueryId(const UnicodeString& body, int64_t& id)
{
    const RawByteString text = StrToUtf8(body);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    return error == std::errc() && end == text.data() + text.size();
}

// The whole file; false when it cannot be read.
bool ReadFileBytes(const UnicodeString& fileName, RawByteString& bytes)
{
    TOwned<TUnicodeFileStream> file = OpenFileStream(fileName, fomRead);
    if (!file)
        return false;
    char buffer[65536];
    for (int32_t count; (count = file->Read(buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<size_t>(count));
    return true;
}

} // namespace

UnicodeString GetLogFolder()
{
    TBaseDebug* logger = GlobalLogger.load();
    if (!logger || logger->FileName().empty())
        return {};
    return IncludeTrailingPathDelimiter(ExtractFilePath(logger->FileName()));
}

// ---------------------------------------------------------------------------

TBaseReportThread::TBaseReportThread(TBaseReportCreator* creator, uint32_t flags,
                                     const TReportLines& extraLines, const TGameId& gameId,
                                     const RawByteString& equipment)
    : TThreadEx(false, kDestroyTimeout), creator_(creator), extraLines_(extraLines), equipment_(equipment),
      gameId_(gameId), flags_(flags)
{
}

TBaseReportThread::~TBaseReportThread() = default;

void TBaseReportThread::AfterConstruction()
{
    lines_ = New<TUnicodeStringList>();
    BuildReportHeader();
    for (const UnicodeString& line : extraLines_)
        lines_->Add(line);
    TThreadEx::AfterConstruction();
}

void TBaseReportThread::BuildReportHeader()
{
    lines_->Add(u"***TamselLoader***");
    lines_->Add(u"UserId: " + GetUserIdStr());
    lines_->Add(u"UserId2: " + GetUserId2Str());
    lines_->Add(u"DeviceId: " + GetDeviceIdStr());
    lines_->Add(u"BuildId: " + IntToStr(kStatBuildId));
    lines_->Add(u"RevisionId: " + IntToStr(kStatRevisionId));
    if (gameId_ != ZeroGameId)
        lines_->Add(u"GameId: " + IntToStr(gameId_.TypeId) + u"." + IntToStr(gameId_.Id));
    lines_->Add(u"App: " + GetExeFileName());
    lines_->Add(u"OS: " + GetOSInfo());
    lines_->Add(u"LangId: " + UnicodeString(I18NLanguageCodes[static_cast<size_t>(CurrentI18NLanguage)]));
}

void TBaseReportThread::Execute()
{
    SetCurrentThreadName(ClassName());
    TStream* output = creator_->Output();
    try {
        TOwned<TGZIPCompressionStream> gzip = New<TGZIPCompressionStream>(output, kCompressionLevel);
        tar_ = New<TTarCreator>(gzip.get());
        // The tar end goes into the gzip stream before its trailer, also when
        // an entry raised: what was written stays and is sent.
        struct TCloseTar
        {
            TOwned<TAbstractArchiveCreator>& Tar;
            ~TCloseTar() { Tar.reset(); }
        } closeTar{tar_};
        PlanReportFiles();
        WriteReportFiles();
    } catch (...) {
        RethrowIfThreadKill();
        LogException(GlobalLogger.load(), std::current_exception(), ClassPrefix(this));
    }
    if (Terminated())
        output->SetSize(0);
}

void TBaseReportThread::PlanReportFiles()
{
    // The same walk as the real one, with the entries only sized; what does
    // not fit is named in "Report.txt", which goes first.
    planning_ = true;
    struct TEndPlanning
    {
        bool& Planning;
        ~TEndPlanning() { Planning = false; }
    } endPlanning{planning_};
    WriteReportFiles();
}

bool TBaseReportThread::PlanFile(const UnicodeString& fileName, const UnicodeString& name)
{
    int64_t size = 0;
    if (!TryGetFileSize(fileName, size))
        return true;
    if (size > kMaxFileBytes || plannedBytes_ + size > kMaxArchiveBytes) {
        skipped_.insert(fileName);
        lines_->Add(u"Skipped: " + name + u" (" + Int64ToStr(size) + u" bytes)");
        return true;
    }
    plannedBytes_ += size;
    return true;
}

bool TBaseReportThread::Admitted(const UnicodeString& fileName)
{
    if (skipped_.count(fileName) != 0)
        return false;
    // A file that grew past a cap after it was planned (the live process
    // log grows all the time) stays out too: the caps hold for the bytes
    // the archive gets.
    int64_t size = 0;
    if (!TryGetFileSize(fileName, size) || (size <= kMaxFileBytes && addedBytes_ + size <= kMaxArchiveBytes))
        return true;
    LogDebug(GlobalLogger.load(), u"Left out, grown since it was sized: " + fileName, ClassPrefix(this));
    return false;
}

int64_t TBaseReportThread::BytesLeft() const
{
    return std::min(kMaxFileBytes, kMaxArchiveBytes - addedBytes_);
}

bool TBaseReportThread::AddTextEntry(const RawByteString& utf8, const UnicodeString& name)
{
    if (Terminated())
        return false;
    if (planning_)
        return true;
    tar_->AddText(utf8, name, Now());
    return true;
}

bool TBaseReportThread::AddListEntry(const TUnicodeStringList& list, const UnicodeString& name)
{
    if (Terminated())
        return false;
    if (planning_)
        return true;
    tar_->AddStrings(list, name, Now());
    return true;
}

bool TBaseReportThread::AddSettingsEntry(const UnicodeString& fileName)
{
    if (Terminated())
        return false;
    if (fileName.empty())
        return true;
    if (planning_)
        return PlanFile(fileName, ExtractFileName(fileName));
    RawByteString bytes;
    if (!Admitted(fileName) || !ReadFileBytes(fileName, bytes))
        return true;
    TOwned<TMemoryStream> copy = New<TMemoryStream>();
    const RawByteString redacted = RedactSettingsText(bytes);
    if (static_cast<int64_t>(redacted.size()) > BytesLeft())
        return true;
    addedBytes_ += static_cast<int64_t>(redacted.size());
    if (!redacted.empty())
        copy->WriteBuffer(redacted.data(), static_cast<int32_t>(redacted.size()));
    tar_->AddStream(copy.get(), ExtractFileName(fileName), UTCToLocal(UnicodeFileAge(fileName)));
    return true;
}

bool TBaseReportThread::AddFileEntry(const UnicodeString& fileName, const UnicodeString& name)
{
    if (Terminated())
        return false;
    if (!UnicodeFileExists(fileName))
        return true;
    const UnicodeString archiveName = name.empty() ? ExtractFileName(fileName) : name;
    if (planning_)
        return PlanFile(fileName, archiveName);
    if (!Admitted(fileName))
        return true;
    // Bounded once more: the file may grow between the look at its size and
    // the opening.
    const int64_t added = tar_->AddFile(fileName, archiveName, BytesLeft());
    if (added > 0)
        addedBytes_ += added;
    return true;
}

void TBaseReportThread::WriteReportFiles()
{
    const UnicodeString logFolder = GetLogFolder();
    TBaseDebug* logger = GlobalLogger.load();
    const UnicodeString processLog = logger ? logger->FileName() : UnicodeString();
    if (!AddListEntry(*lines_, u"Report.txt"))
        return;
    if (!equipment_.empty() && !AddTextEntry(equipment_, u"EquipmentStat.txt"))
        return;
    if (flags_ & rfSystemFiles)
        WriteSystemFiles();
    if ((flags_ & rfProcessList) && !planning_ && !Terminated()) {
        TOwned<TUnicodeStringList> list = New<TUnicodeStringList>();
        GetProcessesInfo(list.get(), ReportProcessListOptions());
        AddListEntry(*list, u"ProcessList.txt");
    }
    if ((flags_ & rfMemInfo) && !planning_ && !Terminated()) {
        TOwned<TUnicodeStringList> list = New<TUnicodeStringList>();
        TBaseDebug::AddMemoryReport(list.get());
        AddListEntry(*list, u"MemInfo.txt");
    }
    if ((flags_ & rfProcessLog) && !processLog.empty())
        AddFileEntry(processLog);
    if (flags_ & rfConfigFile)
        AddSettingsEntry(ExtraFileName);
    if ((flags_ & rfServiceList) && !planning_ && !Terminated()) {
        TOwned<TUnicodeStringList> list = New<TUnicodeStringList>();
        GetServicesInfo(list.get());
        AddListEntry(*list, u"ServiceList.txt");
    }
    if ((flags_ & rfLogFiles) && !logFolder.empty())
        TBaseReportCreator::AddLogFiles(this, logFolder,
                                        (flags_ & rfProcessLog) ? processLog : UnicodeString());
    if (flags_ & rfSystemFiles)
        WriteCloudClientFiles();
}

void TBaseReportThread::WriteSystemFiles()
{
    // The generated lists are not sized: only files count against the caps.
    if (!planning_) {
        TOwned<TUnicodeStringList> drives = New<TUnicodeStringList>();
        GetMountsInfo(drives.get());
        if (!AddListEntry(*drives, u"Drives.txt"))
            return;
        TOwned<TUnicodeStringList> settings = New<TUnicodeStringList>();
        AddFormatSettings(*settings, u"Default", GetDefaultFormatSettings());
        settings->Add(UnicodeString());
        AddFormatSettings(*settings, u"UILanguage", UILocaleFormat);
        if (!AddListEntry(*settings, u"FormatSettings.txt"))
            return;
    }
    const UnicodeString logFolder = GetLogFolder();
    if (logFolder.empty())
        return;
    for (const UnicodeString& name : FolderFiles(logFolder)) {
        const UnicodeString ext = AsciiUpperCase(ExtractFileExt(name));
        if ((ext == u".DMP" || ext == u".GRB") && !AddFileEntry(logFolder + name))
            return;
    }
}

void TBaseReportThread::WriteCloudClientFiles()
{
    const UnicodeString folder = IncludeTrailingPathDelimiter(TConfig::GetCloudClientDir());
    for (std::u16string_view name : kCloudClientFiles)
        if (!AddFileEntry(folder + UnicodeString(name),
                          UnicodeString(kCloudClientArchiveFolder) + UnicodeString(name)))
            return;
}

// ---------------------------------------------------------------------------

namespace {

constexpr std::u16string_view kRedacted = u"***";

// "scheme://user:password@host:port" -> "scheme://***@host:port".
UnicodeString RedactProxy(std::u16string_view value)
{
    const size_t at = value.rfind(u'@');
    if (at == std::u16string_view::npos)
        return UnicodeString(value);
    const size_t scheme = value.find(u"://");
    const size_t start = scheme == std::u16string_view::npos || scheme > at ? 0 : scheme + 3;
    return UnicodeString(value.substr(0, start)) + UnicodeString(kRedacted) + UnicodeString(value.substr(at));
}

// One line without its break, read as the settings reader reads it
// (TUnicodeIniFile: its section headers, its name comparison, blanks and
// control characters trimmed around names); section holds the current
// section's name.
UnicodeString RedactSettingsLine(std::u16string_view line, UnicodeString& section)
{
    UnicodeString header;
    if (TUnicodeIniFile::ReadSectionHeader(line, header)) {
        section = std::move(header);
        return UnicodeString(line);
    }
    const size_t equals = line.find(u'=');
    if (equals == std::u16string_view::npos || TUnicodeIniFile::IsCommentLine(line))
        return UnicodeString(line);
    const UnicodeString key = Trim(line.substr(0, equals));
    const std::u16string_view value = line.substr(equals + 1);
    const UnicodeString trimmedValue = Trim(value);
    if (trimmedValue.empty())
        return UnicodeString(line);
    const bool main = TUnicodeIniFile::SameIniName(section, u"Main");
    const UnicodeString head(line.substr(0, equals + 1));
    if (TUnicodeIniFile::SameIniName(section, u"Login") ||
        (main && TUnicodeIniFile::SameIniName(key, u"DownloadTicket")) ||
        TConfig::IsStoredValueForm(trimmedValue))
        return head + UnicodeString(kRedacted);
    if (main && TUnicodeIniFile::SameIniName(key, u"Proxy"))
        return head + RedactProxy(value);
    return UnicodeString(line);
}

} // namespace

RawByteString RedactSettingsText(std::string_view bytes)
{
    // Decoded, split into lines and encoded again as the settings reader and
    // writer do, so that every line the reader takes for a value of a
    // section is judged as that value. The reader stops at a NUL, and so
    // does the copy: what it never reads stays out of the report.
    TIniEncoding encoding = ieLatin1;
    const UnicodeString text = DecodeIniBytes(RawByteString(bytes), encoding);
    UnicodeString redacted;
    redacted.reserve(text.size());
    UnicodeString section;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = FindTextLineBreak(text, start);
        redacted += RedactSettingsLine(std::u16string_view(text).substr(start, end - start), section);
        if (end == text.size() || text[end] == 0)
            break;
        size_t next = end + 1;
        if (text[end] == u'\r' && next < text.size() && text[next] == u'\n')
            ++next;
        redacted.append(text, end, next - end);
        start = next;
    }
    return EncodeIniText(redacted, encoding);
}

// ---------------------------------------------------------------------------

TBaseReportCreator::TBaseReportCreator(TReportThreadClass threadClass, TBaseQWStatRootSender* sender,
                                       TBaseDetectorBridge* bridge)
    : threadClass_(threadClass), sender_(sender), bridge_(bridge)
{
}

TStream* TBaseReportCreator::Output()
{
    if (!output_)
        output_ = MakeArchiveFile();
    return output_.get();
}

TBaseReportCreator::~TBaseReportCreator() = default;

void TBaseReportCreator::BeforeDestruction()
{
    thread_.reset();
    output_.reset();
    TObject::BeforeDestruction();
}

void TBaseReportCreator::Start(const TReportLines& extraLines, const TGameId& gameId, uint32_t flags,
                               int64_t queryId, const UnicodeString& replyText)
{
    if (CurrentThreadId() != MainThreadId()) {
        LogError(GlobalLogger, u"Might be called from main thread only", ClassPrefix(this));
        return;
    }
    if (IsBusy()) {
        LogError(GlobalLogger, u"Previous report is in process", ClassPrefix(this));
        return;
    }
    extraLines_ = extraLines;
    gameId_ = gameId;
    flags_ = flags;
    queryId_ = queryId;
    replyText_ = replyText;
    result_ = 0;
    state_ = rsStarted;
}

void TBaseReportCreator::OnCheckLogQuery(const UnicodeString& body)
{
    int64_t id = 0;
    if (!ReadQueryId(body, id) || id == GetLastLogQueryId() || IsBusy())
        return;
    LogMessage(GlobalLogger, u"Send report", ClassPrefix(this));
    Start({u"CheckLog", u"LogQueryId: " + body}, ZeroGameId, kServerReportFlags, id, {});
}

bool TBaseReportCreator::IsThreadDone()
{
    if (!thread_)
        return true;
    if (!thread_->WaitForDone(0))
        return false;
    thread_.reset();
    return true;
}

void TBaseReportCreator::Tick()
{
    if (state_ == rsIdle || busy_)
        return;
    busy_ = true;
    try {
        Step();
    } catch (...) {
        busy_ = false;
        throw;
    }
    busy_ = false;
}

void TBaseReportCreator::Step()
{
    if (!Application || Application->RunState() == TApplication::rsFinalizing ||
        Application->RunState() == kRunStateEnded) {
        state_ = rsIdle;
        return;
    }
    switch (state_) {
    case rsStarted:
        OnReportStarted();
        state_ = rsPrepare;
        break;
    case rsPrepare:
        if (!PrepareReport())
            break;
        if (thread_) {
            state_ = rsFinished;
            break;
        }
        Output()->SetSize(0);
        thread_ = threadClass_.Create(this, flags_, extraLines_, gameId_, equipmentText_);
        state_ = rsBuilding;
        break;
    case rsBuilding:
        if (IsThreadDone())
            state_ = rsBuilt;
        break;
    case rsBuilt:
        StepBuilt();
        break;
    case rsUploading:
        if (sender_->LogUploadState() == lusSending)
            break;
        if (sender_->LogUploadState() == lusDone)
            result_ = 1;
        state_ = rsFinished;
        break;
    case rsFinished:
        Finish();
        break;
    case rsIdle:
        break;
    }
}

void TBaseReportCreator::StepBuilt()
{
    if (Output()->GetSize() == 0) {
        state_ = rsFinished;
        return;
    }
    if (flags_ & rfSaveToDisk) {
        if (SaveArchive())
            result_ = 1;
        state_ = rsFinished;
        return;
    }
    if (!sender_ || sender_->LogUploadState() == lusSending) {
        if (!sender_)
            state_ = rsFinished;
        return;
    }
    // The upload takes the archive over; the next report gets a new file.
    output_->SetPosition(0);
    sender_->StartLogUpload(std::move(output_), queryId_);
    state_ = rsUploading;
}

void TBaseReportCreator::Finish()
{
    if (bridge_)
        bridge_->SendSupportReportResult(gameId_, replyText_, result_, {});
    OnReportFinished();
    if (result_ == 1 && queryId_ != 0)
        SetLastLogQueryId(queryId_);
    if (output_)
        output_->SetSize(0);
    state_ = rsIdle;
}

TOwned<TStream> TBaseReportCreator::MakeArchiveFile()
{
    // A file without a name: nobody else can open it, and it goes with its
    // handle, also when the process dies.
    UnicodeString folder = GetLogFolder();
    if (folder.empty())
        folder = u"/tmp/";
    int handle = ::open(StrToUtf8(folder).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (handle < 0) {
        RawByteString name = StrToUtf8(folder) + "report-XXXXXX";
        handle = ::mkostemp(name.data(), O_CLOEXEC);
        if (handle >= 0)
            ::unlink(name.c_str());
    }
    if (handle < 0)
        return New<TMemoryStream>();
    return New<TUnicodeFileStream>(handle);
}

bool TBaseReportCreator::SaveArchive()
{
    if (Output()->GetSize() == 0) {
        LogError(GlobalLogger, u"Empty log", ClassPrefix(this));
        return false;
    }
    const TDateTime now = UnixToLocal(ProcessClockUnix());
    const UnicodeString path = GetLogFolder() + u"logs_" + FormatDateTimeText(u"yyyy-mm-dd", now) + u"_" +
                               FormatDateTimeText(u"hh-nn", now) + u".tar.gz";
    // Written beside its name and renamed into place: a full disk leaves no
    // cut archive that looks like a report.
    const auto copy = [this](TStream* file) {
        output_->SetPosition(0);
        file->CopyFrom(output_.get(), 0);
        return true;
    };
    bool written = false;
    try {
        written = ReplaceFileWith(path, 0666, copy) == frSaved;
    } catch (const std::exception&) {
    }
    if (!written) {
        LogError(GlobalLogger, u"Unable to create " + path, ClassPrefix(this));
        return false;
    }
    if (Application)
        Application->OpenUrl(u"explorerfile://" + path, false);
    return true;
}

bool TBaseReportCreator::AddLogFiles(TBaseReportThread* thread, const UnicodeString& folder,
                                     const UnicodeString& except)
{
    for (const UnicodeString& name : FolderFiles(folder)) {
        if (!EndsWith(name, u".log") || folder + name == except)
            continue;
        if (!thread->AddFileEntry(folder + name))
            return false;
    }
    return true;
}
