/*
 * Drives an update from request to swapped files as a state machine fed by the host. After a
 * successful Start, CheckVersion or Update asks for a description, whose answer arrives through
 * DownloadCallback and Deliver. An update then fetches its patches one at a time, applies them
 * once none is missing, and reports through OnUpdated and OnFinish. State, FApplying and the
 * pending answer tie these steps together, because the host may call back in from inside its own
 * callbacks.
 */
#include "updatelib/Container.h"

#include "updatelib/Error.h"
#include "updatelib/MD5.h"
#include "updatelib/SwapJournal.h"

#include <cstring>
#include <string_view>

namespace {

constexpr unsigned MaxTempDirectoryTries = 10000;

// Outcomes inside the library; ResultCode maps them to the host's results.
constexpr int32_t OutcomeOk = 0;
constexpr int32_t OutcomeDownloadFailed = 15;
constexpr int32_t OutcomeApplyFailed = 16;

// Any outcome other than success or a failed download reads as UPD_FAIL.
int32_t ResultCode(int32_t outcome) noexcept
{
    if (outcome == OutcomeOk)
        return UPD_OK;
    return outcome == OutcomeDownloadFailed ? UPD_DOWNLOAD_ERROR : UPD_FAIL;
}

bool HasEveryCallback(const SStartParams& p) noexcept
{
    return p.OnCheckVersion && p.OnFinish && p.OnUpdated && p.StartDownload && p.FileCreate &&
           p.FileGetSize && p.FileRead && p.FileWrite && p.FileClose && p.FileExists && p.RenameFile &&
           p.DeleteFile && p.DirectoryExists && p.CreateDirectory && p.RemoveDirectory &&
           p.ForceDirectories && p.CompareFileName;
}

// At least one byte of container and a 16-byte trailer that is the MD5
// digest of everything before it.
bool HasDigestTrailer(const CByteBuffer& answer) noexcept
{
    // This also keeps the subtraction below from wrapping: 17 bytes is the least accepted and
    // leaves a body of 1.
    if (answer.Size() <= BPA_TRAILER_SIZE)
        return false;
    uint32_t body = answer.Size() - BPA_TRAILER_SIZE;
    uint8_t digest[CMD5::DigestSize];
    CMD5::Digest(answer.Data(), body, digest);
    return std::memcmp(digest, answer.Data() + body, CMD5::DigestSize) == 0;
}

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// The last part of a folder path that ends in "/".
std::string FolderName(const Widestring& folder)
{
    std::string text = WidestringToUtf8(folder);
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// Checks the parts of a name; answers its first part.
std::string_view CheckNameParts(std::string_view name)
{
    if (name.empty() || IsSeparator(name.front()) || IsSeparator(name.back()))
        throw CError("Corrupt patch");
    std::string_view first;
    size_t start = 0;
    // For "a/b" start runs 0, 2, 4 and the loop ends; for "a//b" the part at 2 is empty and the
    // name is refused.
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !IsSeparator(name[end]))
            ++end;
        std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            throw CError("Corrupt patch");
        if (start == 0)
            first = part;
        start = end + 1;
    }
    return first;
}

} // namespace

CContainer::CContainer() : Descriptions(*this) {}

bool CContainer::Start(const SStartParams* params) noexcept
{
    try {
        if (!params || params->Size != MENDRA_START_PARAMS_SIZE || !params->Root ||
            !HasEveryCallback(*params))
            return false;
        std::string text = params->Root;
        Widestring root = Utf8ToWidestring(text);
        // Converting back and comparing catches text that the conversion would have altered.
        if (WidestringToUtf8(root) != text)
            return false;
        if (!root.empty() && root.back() != U'/')
            root.push_back(U'/');
        Root = std::move(root);
        Host.Take(*params);
        FStarted = true;
        // A repeated Start during a request must leave the descriptions and journals of the
        // running update alone.
        if (State == StateIdle && !FApplying) {
            Descriptions.Clear();
            CSwapJournal(*this).SettleInterrupted();
        }
        return true;
    } catch (...) {
        return false;
    }
}

int32_t CContainer::CheckVersion(const char* address) noexcept
{
    return StartRequest(address, StateVersionCheck);
}

int32_t CContainer::Update(const char* address) noexcept
{
    return StartRequest(address, StateUpdateDescription);
}

int32_t CContainer::StartRequest(const char* address, int32_t state) noexcept
{
    if (!FStarted)
        return MENDRA_REQUEST_REFUSED;
    if (State != StateIdle || FApplying)
        return MENDRA_REQUEST_BUSY;
    if (!RequestDownload(address ? address : "", state))
        return MENDRA_REQUEST_REFUSED;
    // An answer given inside StartDownload is handled only now, so the host's callbacks may
    // already have run when the request returns as accepted.
    TakePendingAnswer();
    return MENDRA_REQUEST_ACCEPTED;
}

bool CContainer::RequestDownload(const char* address, int32_t state) noexcept
{
    // The state is set before the host is called, since DownloadCallback drops answers while idle
    // and the host may answer at once. On refusal, such an early answer is discarded with the
    // state.
    State = state;
    FPendingAnswer.Free();
    FHasPendingAnswer = false;
    FInStartDownload = true;
    bool accepted = Host.StartDownload && Host.StartDownload(address) != 0;
    FInStartDownload = false;
    if (!accepted) {
        State = StateIdle;
        FPendingAnswer.Free();
        FHasPendingAnswer = false;
    }
    return accepted;
}

void CContainer::DownloadCallback(const void* data, int32_t length) noexcept
{
    // Of several answers given inside one StartDownload, the first one counts.
    if (State == StateIdle || (FInStartDownload && FHasPendingAnswer))
        return;
    // The host's buffer is borrowed: copy it first. A copy that cannot be
    // made counts as no data.
    CByteBuffer answer;
    if (data && length > 0 && answer.SetSize(uint32_t(length)))
        std::memcpy(answer.Data(), data, size_t(length));
    if (FInStartDownload) {
        FPendingAnswer = std::move(answer);
        FHasPendingAnswer = true;
        return;
    }
    Deliver(std::move(answer));
}

void CContainer::TakePendingAnswer() noexcept
{
    if (!FHasPendingAnswer)
        return;
    FHasPendingAnswer = false;
    Deliver(std::move(FPendingAnswer));
}

void CContainer::Deliver(CByteBuffer answer) noexcept
{
    // A handler may ask for the next patch and get its answer within that call. The loop picks
    // such answers up here, so a long row of patches doesn't nest one call deeper each time.
    for (;;) {
        int32_t old = State;
        // Idle is set before the handler runs, because the handler or a host callback may start a
        // new download; resetting afterwards would wipe out that download's state.
        State = StateIdle;
        if (old == StateVersionCheck)
            AnswerVersionCheck(answer);
        else if (old == StateUpdateDescription)
            AnswerUpdateDescription(answer);
        else if (old == StatePatchDownload)
            AnswerPatch(answer);
        if (!FHasPendingAnswer)
            return;
        FHasPendingAnswer = false;
        answer = std::move(FPendingAnswer);
    }
}

bool CContainer::ReadDescription(const CByteBuffer& answer) noexcept
{
    // Counted even when parsing fails, since the old description is cleared either way;
    // ContinueUpdate compares the number around OnUpdated.
    ++FDescriptionSerial;
    try {
        Descriptions.Clear();
        if (Descriptions.Fill(answer))
            return true;
    } catch (...) {
    }
    Descriptions.Clear();
    return false;
}

void CContainer::AnswerVersionCheck(const CByteBuffer& answer) noexcept
{
    // Without a readable description the host gets this zeroed version and no patches.
    SVerInfo version{};
    int32_t hasPatches = 0;
    bool read = ReadDescription(answer);
    if (read) {
        version = Descriptions.VerInfo;
        hasPatches = Descriptions.HasPatches() ? 1 : 0;
    }
    Host.OnCheckVersion(read ? MENDRA_CHECK_OK : MENDRA_CHECK_NO_DESCRIPTION, &version, hasPatches);
}

void CContainer::AnswerUpdateDescription(const CByteBuffer& answer) noexcept
{
    if (!ReadDescription(answer))
        Finish(OutcomeDownloadFailed);
    else
        ContinueUpdate();
}

void CContainer::AnswerPatch(CByteBuffer& answer) noexcept
{
    // The answer doesn't say which patch it is for. It belongs to the next empty one, the same
    // that ContinueUpdate asked for, as one download runs at a time.
    CPatch* patch = Descriptions.GetNextEmptyPatch();
    if (!patch || !HasDigestTrailer(answer)) {
        Finish(OutcomeDownloadFailed);
        return;
    }
    patch->Data = std::move(answer);
    ContinueUpdate();
}

void CContainer::ContinueUpdate() noexcept
{
    // Control comes back here from AnswerPatch after each stored patch, until none is empty.
    if (CPatch* next = Descriptions.GetNextEmptyPatch()) {
        if (!next->Download())
            Finish(OutcomeDownloadFailed);
        return;
    }
    if (!Descriptions.HasPatches()) {
        Finish(OutcomeOk);
        return;
    }
    // State is already idle at this point, so this flag is what makes a request from inside the
    // file callbacks busy.
    FApplying = true;
    bool applied = ApplyUpdate();
    FApplying = false;
    if (!applied) {
        Finish(OutcomeApplyFailed);
        return;
    }
    Descriptions.ReleaseData();
    // Both values are taken before OnUpdated: the host may start a request there, and its
    // description would overwrite VerInfo and raise the serial.
    SVerInfo version = Descriptions.VerInfo;
    uint64_t serial = FDescriptionSerial;
    Host.OnUpdated(&version);
    // A description that arrived inside OnUpdated has replaced this one;
    // its temporary folders are then the host's to remove.
    if (serial == FDescriptionSerial) {
        FApplying = true;
        // The new files are in place by now, so a failed clean-up is swallowed and success still
        // reported.
        try {
            Descriptions.CleanUpTemp();
        } catch (...) {
        }
        FApplying = false;
    }
    Host.OnFinish(ResultCode(OutcomeOk));
}

void CContainer::Finish(int32_t outcome) noexcept
{
    // Released before the host may start the next request.
    Descriptions.ReleaseData();
    Host.OnFinish(ResultCode(outcome));
}

Widestring CContainer::CreateTempDirectory() const
{
    for (unsigned n = 0; n < MaxTempDirectoryTries; ++n) {
        Widestring path = Root + Utf8ToWidestring("tmpDir" + std::to_string(n));
        // A folder that can't be created but exists is skipped: with tmpDir0 left behind, the
        // apply folder becomes tmpDir1 and the backup folder tmpDir2. If it doesn't exist either,
        // higher numbers are not tried.
        if (Host.CallCreateDirectory(path))
            return path + U"/";
        if (!Host.CallDirectoryExists(path))
            return {};
    }
    return {};
}

Widestring CContainer::ConvertPackedFileName(const std::string& name) const
{
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F)
            throw CError("Corrupt patch");
    // The parts are checked with both separators before "\" is turned into "/", so "a\..\b" is
    // refused too.
    std::string_view first = CheckNameParts(name);
    Widestring wide = Utf8ToWidestring(name);
    if (WidestringToUtf8(wide) != name)
        throw CError("Corrupt patch");
    // With ApplyDir at root + "tmpDir3/", a name like "tmpDir3/x" would land among the prepared
    // files. A folder not yet made is empty and is skipped.
    for (const Widestring* folder : {&Descriptions.ApplyDir, &Descriptions.BackupDir})
        if (!folder->empty() && first == FolderName(*folder))
            throw CError("Corrupt patch");
    for (char32_t& c : wide)
        if (c == U'\\')
            c = U'/';
    return Root + wide;
}

void CContainer::ForceFileDirectories(const Widestring& path) const
{
    size_t slash = path.rfind(U'/');
    if (slash != Widestring::npos)
        Host.CallForceDirectories(path.substr(0, slash));
}

bool CContainer::ApplyUpdate() noexcept
{
    try {
        if (Root.empty() || Root.front() != U'/')
            return false;
        Descriptions.ApplyDir = CreateTempDirectory();
        if (Descriptions.ApplyDir.empty())
            return false;
        Descriptions.BackupDir = CreateTempDirectory();
        if (Descriptions.BackupDir.empty())
            return false;
        // The swap starts only after every patch has applied, so a failing patch leaves
        // BackupOldAndApply uncalled.
        return Descriptions.ApplyPatches() && Descriptions.BackupOldAndApply();
    } catch (...) {
        return false;
    }
}
