/*
 * Carries one cloud session from a page's request to a result code. StartCloudGame stores the
 * request and RequestLogin sends it; the answer returns through StartClient, which lets
 * LaunchProgram start the child. Nothing here waits for the child, so PollProcess has to be called
 * repeatedly to notice its end. The endings meet in Report, which uses up the page event and
 * zeroes cloudGameId_, the field that marks the client as busy.
 */
#include "games/CloudGameClient.h"

#include "base/debug/BaseDebug.h"
#include "base/io/FileUtil.h"
#include "base/io/PathUtil.h"
#include "base/system/ShellProcessLauncher.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "bridges/BaseResourceLoader.h"
#include "games/GameServices.h"
#include "games/GamesController.h"
#include "games/ShowcaseGame.h"
#include "services/BaseAdUtil.h"
#include "services/Config.h"
#include "services/TolvaClient.h"
#include "services/WebServiceAnswers.h"
#include "texts/I18N.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/Form.h"
#include "ui/widgets/dialogs/MessageForms.h"
#include "ui/widgets/text/MarkupEscape.h"

namespace {

constexpr char16_t kProgramName[] = u"diduvidovizudi";
constexpr char16_t kResultName[] = u"session_result.json";

// The unsigned cast keeps negative codes at eight digits: -1 shows as eight F digits, 5 as
// 00000005.
UnicodeString Hex8(int32_t value)
{
    return IntToHex(static_cast<uint32_t>(value), 8);
}

} // namespace

TCloudGameClient::TCloudGameClient() = default;

TCloudGameClient::~TCloudGameClient() = default;

void TCloudGameClient::BeforeDestruction()
{
    process_.reset();
    pageEvent_.reset();
    TObject::BeforeDestruction();
}

UnicodeString TCloudGameClient::ProgramFileName()
{
    return IncludeTrailingPathDelimiter(TConfig::GetCloudClientDir()) + kProgramName;
}

bool TCloudGameClient::StartCloudGame(uint64_t cloudGameId, bool needAuthCode, bool, int32_t isBeta,
                                      const UnicodeString& workMode, const UnicodeString& apiDomain,
                                      const TGameId& gameId, TOwned<TStartCloudGameThreadEvent> pageEvent)
{
    // Both marks are tested because Finish is public: called while the program runs, it zeroes the
    // id but leaves process_ held.
    if (cloudGameId_ != 0 || process_) {
        pageEvent.reset();
        LogError(GlobalLogger.load(),
                 u"Already started " + UInt64ToStr(cloudGameId) + u" vs " + UInt64ToStr(cloudGameId_),
                 Utf8ToStr(ClassName()));
        return false;
    }
    cloudGameId_ = cloudGameId;
    needAuthCode_ = needAuthCode;
    isBeta_ = isBeta;
    workMode_ = workMode;
    apiDomain_ = apiDomain;
    gameId_ = gameId;
    pageEvent_ = std::move(pageEvent);
    // Report passes this name to the page event even when no program was started, so a path left
    // from the preceding session must not survive here.
    resultFileName_.clear();
    // Id 0 is no cloud game (and the idle mark): nothing is asked of the
    // platform, whose answer could not be told from a stray one.
    if (cloudGameId_ == 0 || !RequestLogin()) {
        LogError(GlobalLogger.load(), u"Unable start auth cloud game " + UInt64ToStr(cloudGameId_),
                 Utf8ToStr(ClassName()));
        // Report is called directly because Finish does nothing for id 0, and the page would then
        // get no answer. The error is logged first, since Report zeroes the id.
        Report(CodeNoSession, 0);
    }
    // True means that the request was taken and its event used, not that a session is open: a
    // refused login call also ends here.
    return true;
}

bool TCloudGameClient::RequestLogin()
{
    int32_t shardId = 0;
    UnicodeString persId, attribution;
    if (gameId_.Id != 0 && GamesController()) {
        if (TGame* game = GamesController()->GetGame(gameId_)) {
            shardId = game->GetSelectedShardIdOrZero();
            persId = game->GetSelectedPersId();
            attribution = game->GetAttributionQuery();
        }
    }
    TTolvaClient* client = GameTolvaClient();
    if (!GlobalConfig || !GlobalConfig->IsCloudGamingSupported() || !client)
        return false;
    TBaseAdClient* ads = GlobalConfig->AdClient();
    return client->RequestCloudGameLogin(static_cast<int64_t>(cloudGameId_), needAuthCode_, isBeta_,
                                         workMode_, apiDomain_, gameId_, shardId, persId, attribution,
                                         ads ? ads->VornLvid() : UnicodeString());
}

void TCloudGameClient::StartClient(uint64_t cloudGameId, const UnicodeString& command,
                                   const TReasonData& reason)
{
    const UnicodeString tag = Utf8ToStr(ClassName());
    // While idle no request is open: an answer then has nobody to report to.
    if (cloudGameId != cloudGameId_ || cloudGameId_ == 0) {
        // This also drops late answers: if session 7 has ended and 9 is requested, an answer for 7
        // logs 7 against 9 and leaves 9 waiting.
        LogError(GlobalLogger.load(),
                 u"Game mismatch " + UInt64ToStr(cloudGameId) + u" vs " + UInt64ToStr(cloudGameId_), tag);
        return;
    }
    if (process_) {
        LogError(GlobalLogger.load(), u"Process already launched", tag);
        return;
    }
    if (command.empty()) {
        // The session is closed before the modal box opens, so the page's report does not wait for
        // the user to dismiss it.
        Finish(CodeNoSession, 0);
        ShowLoginError(reason);
        return;
    }
    LaunchProgram(command);
}

void TCloudGameClient::LaunchProgram(const UnicodeString& command)
{
    const UnicodeString tag = Utf8ToStr(ClassName());
    const UnicodeString program = ProgramFileName();
    resultFileName_ = IncludeTrailingPathDelimiter(TConfig::GetCloudClientDir()) + kResultName;
    // Without this, a run that writes no result would leave the preceding run's file to be
    // reported as its own.
    if (UnicodeFileExists(resultFileName_))
        UnicodeDeleteFile(resultFileName_);
    LogDebug(GlobalLogger.load(), u"AppPath=" + program, tag);
    TOwned<TShellProcessLauncher> launcher = New<TShellProcessLauncher>(true);
    if (launcher->Launch(program, command, TConfig::GetCloudClientDir())) {
        // The launcher is kept only after a successful start; on failure process_ stays empty, so
        // PollProcess has nothing to report a second time.
        process_ = std::move(launcher);
        LogMessage(GlobalLogger.load(), u"Successfully started", tag);
        return;
    }
    const int32_t exitCode = launcher->ExitCode();
    LogError(GlobalLogger.load(), u"Start error 0x" + Hex8(exitCode), tag);
    launcher.reset();
    Finish(CodeStartError, exitCode);
}

void TCloudGameClient::ShowLoginError(const TReasonData& reason)
{
    UnicodeString text = GetReasonText(reason);
    if (text.empty())
        text = GetI18NString(iAuthServiceUnavailable);
    TForm* parent = TForm::GetLastLockForm(Application ? Application->MainForm() : nullptr);
    ShowOkFormHtml(GetI18NString(iAuthError), EscapeMarkupText(text), UnicodeString(), nullptr, parent,
                   false);
}

void TCloudGameClient::PollProcess()
{
    if (!process_ || process_->IsRunning())
        return;
    // The exit code is read before the launcher is freed, and process_ is emptied before Finish,
    // because StartCloudGame refuses new requests as long as it is held.
    const int32_t exitCode = process_->ExitCode();
    process_.reset();
    const UnicodeString tag = Utf8ToStr(ClassName());
    if (exitCode == 0) {
        LogMessage(GlobalLogger.load(), u"Process finished", tag);
        Finish(CodeFinished, 0);
    } else {
        LogError(GlobalLogger.load(), u"Execution error 0x" + Hex8(exitCode), tag);
        Finish(CodeExecutionError, exitCode);
    }
}

void TCloudGameClient::Finish(int32_t code, int32_t detail)
{
    if (cloudGameId_ != 0)
        Report(code, detail);
}

void TCloudGameClient::Report(int32_t code, int32_t detail)
{
    // Taking the event out of the member first means that one event is answered and posted at most
    // once.
    TOwned<TStartCloudGameThreadEvent> event = std::move(pageEvent_);
    UnicodeString resultText;
    if (event) {
        event->FinishCloudGameInPage(code, workMode_, resultFileName_);
        // The text is copied now because posting below gives the event away, while statistics need
        // it in either case.
        resultText = event->SessionResultText;
    }
    SendGameStatEvent(FinishStatEvent, gameId_, static_cast<uint64_t>(code), static_cast<uint32_t>(detail), 0,
                      0, 0, resultText);
    // Without an application or its event manager the event is not delivered and is freed when
    // this method returns.
    if (event && Application && Application->ThreadEventManager())
        Application->ThreadEventManager()->Post(std::move(event));
    MarkGameCloudStateChanged();
    // Cleared last, since the statistics call above needs gameId_. The work mode, domain and
    // result file name keep their values until the next accepted request.
    cloudGameId_ = 0;
    gameId_ = TGameId{};
}
