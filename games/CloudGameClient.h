// Cloud play: TCloudGameClient runs one cloud session at a time. A page of
// the launcher asks for it (the alert bridge's StartCloudGame); the client
// asks the platform for a cloud login (the XML RPC method CloudGameLogin of
// the games' Tolva client), starts the cloud-game client program
// "DiduvIdovIzudi/diduvidovizudi" of the program folder with the command the
// platform answered, notices the child's end when polled, and reports a
// result code to the asking page (its qw_finish_cloud_game) and to
// statistics. Main thread only; the child runs on its own and is never
// waited for nor stopped.
//
// States: idle (CloudGameId 0) -> requested (login call in flight) ->
// running (Process held) -> idle, always through Finish.
//
// Result codes, the first value of every report:
//   0 the program ended with exit status 0;
//   3 the program did not start (detail: the launcher's exit code);
//   4 the program ended otherwise (detail: its exit status or signal);
//   6 no session started: cloud gaming not offered, the login call did not
//     start, or the platform gave no command.
//
// Every log line carries the prefix "TCloudGameClient". The command the
// platform answered is never logged.
#pragma once

#include "base/containers/GameId.h"
#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"

#include <cstdint>

class TShellProcessLauncher;
class TStartCloudGameThreadEvent;
struct TReasonData;

class TCloudGameClient : public TObject
{
    QS_CLASS(TCloudGameClient, TObject)

    // Statistics event of every report: tags code, detail, 0, 0, 0 and the
    // session result's text.
    static constexpr int32_t FinishStatEvent = 1058;
    static constexpr int32_t CodeFinished = 0;
    static constexpr int32_t CodeStartError = 3;
    static constexpr int32_t CodeExecutionError = 4;
    static constexpr int32_t CodeNoSession = 6;

    TCloudGameClient();
    ~TCloudGameClient() override;
    TCloudGameClient(const TCloudGameClient&) = delete;
    TCloudGameClient& operator=(const TCloudGameClient&) = delete;
    // Frees the launcher (a running child goes on alone) and an unposted
    // page event.
    void BeforeDestruction() override;

    // A page's request; the client owns the page event from now on. While a
    // session is requested or running: the event is freed, "Already started
    // <new> vs <current>" logged, false. Otherwise the values are kept, the
    // result file name cleared, and with cloud gaming offered the cloud
    // login is asked for with the game's selected shard, character and
    // attribution query (shard 0 and empty texts without a known game) and
    // the ad store's visitor id; when it is not offered or the call does not
    // start, "Unable start auth cloud game <id>" and Finish(6, 0). Cloud game
    // id 0 is refused the same way without asking the platform: the page
    // gets code 6, statistics event 1058. True. packageKindBeta has no
    // effect.
    bool StartCloudGame(uint64_t cloudGameId, bool needAuthCode, bool packageKindBeta, int32_t isBeta,
                        const UnicodeString& workMode, const UnicodeString& apiDomain, const TGameId& gameId,
                        TOwned<TStartCloudGameThreadEvent> pageEvent);

    // The cloud-login answer (the login controller hands every one on). An
    // answer for another cloud game, or any while idle: "Game mismatch <id>
    // vs <current>", and
    // while the program runs "Process already launched"; nothing else. An
    // empty command: Finish(6, 0), then the modal HTML box "Login error"
    // (text 186) with the reason's text (escaped for the markup) or text 188
    // over the end of the main window's lock chain. Otherwise a stale
    // "session_result.json" is deleted, "AppPath=<program>" logged and the
    // program started with the command's tokens as its arguments (no shell)
    // in its folder: "Successfully started"; or "Start error 0x<exit code,
    // 8 hex digits>" and Finish(3, exit code).
    void StartClient(uint64_t cloudGameId, const UnicodeString& command, const TReasonData& reason);

    // Every 500 ms: once the program has ended, its exit code decides:
    // 0 "Process finished" and Finish(0, 0); else "Execution error
    // 0x<8 hex digits>" and Finish(4, exit code).
    void PollProcess();

    // Ends the session and reports; nothing while idle. The page event, when
    // still held, gets the answer (code, work mode, the result file's
    // document for code 0) and is posted to the application's queue; event
    // 1058 goes to statistics for the game; the application's cloud state
    // is marked changed; the client is idle again.
    void Finish(int32_t code, int32_t detail);

    // "<program folder>/DiduvIdovIzudi/diduvidovizudi".
    static UnicodeString ProgramFileName();

    uint64_t CloudGameId() const { return cloudGameId_; }
    TShellProcessLauncher* Process() const { return process_.get(); }
    const UnicodeString& WorkMode() const { return workMode_; }
    const UnicodeString& ApiDomain() const { return apiDomain_; }
    TStartCloudGameThreadEvent* PageEvent() const { return pageEvent_.get(); }
    const UnicodeString& ResultFileName() const { return resultFileName_; }
    int32_t IsBeta() const { return isBeta_; }
    const TGameId& GameId() const { return gameId_; }
    bool NeedAuthCode() const { return needAuthCode_; }

private:
    // Asks the platform for the cloud login; false when the call did not
    // start (or cloud gaming is not offered).
    bool RequestLogin();
    void LaunchProgram(const UnicodeString& command);
    void ShowLoginError(const TReasonData& reason);
    // Finish's work, also for a request refused before it became a session.
    void Report(int32_t code, int32_t detail);

    uint64_t cloudGameId_ = 0;
    TOwned<TShellProcessLauncher> process_;
    UnicodeString workMode_;
    UnicodeString apiDomain_;
    TOwned<TStartCloudGameThreadEvent> pageEvent_;
    UnicodeString resultFileName_;
    int32_t isBeta_ = 0;
    TGameId gameId_;
    bool needAuthCode_ = false;
};
