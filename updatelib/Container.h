// The single state object of the update library: the request state, the
// description of the current request, the root folder and the host's
// callbacks, with the folder and name helpers of the apply.
#pragma once

#include "updatelib/ByteBuffer.h"
#include "updatelib/HostCalls.h"
#include "updatelib/PatchDescriptions.h"
#include "updatelib/WideText.h"

#include <mendra/mendra_api.h>

#include <cstdint>
#include <string>

class CContainer
{
public:
    CContainer();
    CContainer(const CContainer&) = delete;
    CContainer& operator=(const CContainer&) = delete;

    // Request states.
    static constexpr int32_t StateIdle = 0;
    static constexpr int32_t StateVersionCheck = 1;
    static constexpr int32_t StateUpdateDescription = 2;
    static constexpr int32_t StatePatchDownload = 3;

    // Takes the root and the callbacks of a start record. False, with
    // nothing changed, when the record is null, Size is not 148, Root is
    // null or not well-formed UTF-8, or a callback is null. A root that is
    // not empty gets a final "/". When no request runs, the swap journals
    // that an update killed during its swap left in the root's "tmpDir"
    // folders are settled (SwapJournal.h); the folders stay.
    bool Start(const SStartParams* params) noexcept;
    // A request: the host is asked for the description at the address.
    // 0 accepted, 1 refused (or no successful Start yet), 2 busy.
    int32_t CheckVersion(const char* address) noexcept;
    int32_t Update(const char* address) noexcept;
    // The host's answer to the last accepted download; null data or a
    // length of 0 or less means that nothing came. Ignored while idle. An
    // answer given from inside StartDownload is kept and handled once that
    // call has returned.
    void DownloadCallback(const void* data, int32_t length) noexcept;
    // Marks the library as waiting in `state` and asks the host for the
    // address; on refusal the state is idle again and False is answered.
    bool RequestDownload(const char* address, int32_t state) noexcept;

    // root + "tmpDir" + N + "/" for the first N whose folder can be created;
    // empty when a number can be neither created nor found existing, or
    // after 10,000 numbers.
    Widestring CreateTempDirectory() const;
    // The root followed by a name of a container, "\" turned into "/" in
    // the name. Raises "Corrupt patch" for a name that is empty, absolute,
    // ends in a separator, has an empty, "." or ".." part, holds a control
    // byte, is not well-formed UTF-8, or lies in this update's temporary
    // folders.
    Widestring ConvertPackedFileName(const std::string& name) const;
    // Creates the folder that is to hold a file (everything before the last
    // "/"); the host's answer is not used.
    void ForceFileDirectories(const Widestring& path) const;

    // Makes the folder for prepared files and then the one for backups,
    // applies every patch in order and swaps the new files in. False on the
    // first failure; a swap already begun has been rolled back and the
    // temporary folders remain. Reporting and clean-up are the caller's.
    // Fails before any file operation when the root does not begin with "/".
    bool ApplyUpdate() noexcept;

    int32_t State = StateIdle;
    CPatchDescriptions Descriptions;
    Widestring Root;
    CHost Host;

private:
    int32_t StartRequest(const char* address, int32_t state) noexcept;
    // Handles an answer, then every answer that came early from inside a
    // further StartDownload meanwhile.
    void Deliver(CByteBuffer answer) noexcept;
    void TakePendingAnswer() noexcept;
    void AnswerVersionCheck(const CByteBuffer& answer) noexcept;
    void AnswerUpdateDescription(const CByteBuffer& answer) noexcept;
    void AnswerPatch(CByteBuffer& answer) noexcept;
    // Asks for the next patch, or applies them all, and reports the end.
    void ContinueUpdate() noexcept;
    // Clears Descriptions and parses a description into it.
    bool ReadDescription(const CByteBuffer& answer) noexcept;
    // Ends an update: 0 success, 15 download failure, 16 apply failure.
    void Finish(int32_t outcome) noexcept;

    bool FStarted = false;
    // Set while the host's StartDownload runs, and while the update's file
    // work runs: a request then is busy.
    bool FInStartDownload = false;
    bool FApplying = false;
    // An answer given from inside StartDownload.
    bool FHasPendingAnswer = false;
    CByteBuffer FPendingAnswer;
    // Raised whenever Descriptions is cleared for a new description.
    uint64_t FDescriptionSerial = 0;
};
