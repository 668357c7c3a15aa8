/*
 * Connects the library's plain function callbacks to the one live ScriptedDownloads object,
 * through a file-level pointer that the constructor sets and the destructor clears. An accepted
 * StartDownload either answers at once or queues its address; Pump and PumpOne take addresses from
 * the queue and hand the stored answer to Deliver. Delivery can lead back into StartDownload or a
 * result callback before it returns, so the functions here must bear being re-entered.
 */
#include "ScriptedDownloads.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace mendra_test {

namespace {

ScriptedDownloads* gCurrentDownloads = nullptr;

// No exception leaves a callback into the library.
void Record(const std::string& line) noexcept
{
    try {
        if (gCurrentDownloads)
            gCurrentDownloads->Record(line);
    } catch (...) {
        ADD_FAILURE() << "recording failed: " << line;
    }
}

void CbOnCheckVersion(int32_t result, const SVerInfo* version, int32_t hasPatches)
{
    Record("check " + std::to_string(result) + " " + VersionText(version) + " " + std::to_string(hasPatches));
}

void CbOnFinish(int32_t result)
{
    Record("finish " + std::to_string(result));
}

void CbOnUpdated(const SVerInfo* version)
{
    Record("updated " + VersionText(version));
}

uint8_t CbStartDownload(const char* address)
{
    try {
        return gCurrentDownloads && gCurrentDownloads->StartDownload(address) ? 1 : 0;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "StartDownload failed: " << e.what();
        return 0;
    }
}

} // namespace

std::string VersionText(const SVerInfo* version)
{
    if (!version)
        return "null";
    return std::to_string(version->Major) + "." + std::to_string(version->Minor);
}

ScriptedDownloads::ScriptedDownloads()
{
    if (gCurrentDownloads)
        throw std::logic_error("only one ScriptedDownloads at a time");
    gCurrentDownloads = this;
}

ScriptedDownloads::~ScriptedDownloads()
{
    gCurrentDownloads = nullptr;
}

void ScriptedDownloads::Fill(SStartParams& params)
{
    params.OnCheckVersion = CbOnCheckVersion;
    params.OnFinish = CbOnFinish;
    params.OnUpdated = CbOnUpdated;
    params.StartDownload = CbStartDownload;
}

void ScriptedDownloads::Serve(const std::string& address, std::optional<Bytes> answer)
{
    FAnswers[address] = std::move(answer);
}

bool ScriptedDownloads::StartDownload(const char* address)
{
    std::string text = address ? address : "(null)";
    // An address served as nullopt still counts here: that download is accepted and fails only on
    // delivery.
    if (!FAnswers.count(text)) {
        Record("refused " + text);
        return false;
    }
    // Raised before recording, so that an OnEvent handler and all callbacks run by an inside
    // answer see a depth above zero.
    ++StartDownloadDepth;
    try {
        Record("download " + text);
        if (AnswerInside)
            Answer(text);
        else
            Pending.push_back(text);
    } catch (...) {
        --StartDownloadDepth;
        throw;
    }
    --StartDownloadDepth;
    return true;
}

void ScriptedDownloads::Record(const std::string& line)
{
    // Stored before OnEvent runs, so lines recorded by a request started in the handler come after
    // this one.
    Events.push_back(line);
    if (OnEvent)
        OnEvent(line);
}

void ScriptedDownloads::Answer(const std::string& address)
{
    if (!Deliver)
        throw std::logic_error("no Deliver set");
    // Looked up on delivery, not on acceptance: a later Serve changes the answer of a queued
    // download, and at() throws if the address was unserved meanwhile.
    const std::optional<Bytes>& answer = FAnswers.at(address);
    if (!answer)
        Deliver(nullptr, -1);
    else
        Deliver(answer->data(), int32_t(answer->size()));
}

bool ScriptedDownloads::PumpOne()
{
    if (Pending.empty())
        return false;
    std::string address = Pending.front();
    // Removed before answering, because the answer may append to Pending.
    Pending.pop_front();
    Answer(address);
    return true;
}

void ScriptedDownloads::Pump()
{
    for (int guard = 0; !Pending.empty(); ++guard) {
        if (guard > 100000)
            throw std::runtime_error("the downloads do not end");
        std::string address = Pending.front();
        Pending.pop_front();
        Answer(address);
    }
}

} // namespace mendra_test
