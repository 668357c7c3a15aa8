// The game model's side of a game login (module BaseGamesUtil): the pending
// request, the classification of an answer, the messages of a failed login,
// the login repeated after a re-authorization, the queued cloud start and the
// filter of repeated "registered" commands. Main thread only.
//
// PendingLoginAction and PendingLoginTime are process-wide (one game login
// at a time): the concrete game's RequestGameLogin sets both when its call
// starts; ProcessLoginAnswer acts only while PendingLoginTime is not 0 and
// clears it (the action stays, for a repeated login) before it calls
// ContinueAfterLogin with the kind.
//
// ProcessLoginAnswer: error code 0 is kind lakSuccess ("Login Success
// PersId=..." logged, the re-authorization time reset to 0). Otherwise
// "Login ErrorCode=c PersId=p Status=s ResponseCode=r" is logged, the kind
// comes from ClassifyLoginAnswer and event 857 (kinds lakOtherError and
// lakReauth) or 1071 (the others) is sent with the tags code, status,
// response code, 0, 0.
//
// ShowLoginError (kind, answer, modal) answers whether it handled the kind;
// each message is one OK form (run modally when asked):
//   lakOtherError: caption 187, text 188.
//   lakUnavailable: the reasons joined by line breaks, or text 185 ("Reason="
//     and that text logged); caption 184.
//   lakBlocked: reasons exactly "url" with a support address: the game's web
//     form at the address plus "uid" (the answer's GameAccount for games with
//     PindleMigration, else PersId), not delayed, registered. Otherwise an
//     HTML message: the reasons (escaped for the label markup) or text 181;
//     the ban end (Timestamp, when not 0) with text 182 in bold, in the fixed
//     UTC+3 zone followed by " МСК" for the Russian UI, else local time; the
//     support link with text 183: the answer's address unless it is "!", else
//     the game's decorated support page; caption text 180 with the title, or
//     the answer's ReasonCaption.
//   lakReauth: the first time, or an hour (3,600,000 ms) after the last
//     restart, posts a TStartGameLoginAfterReauth (nothing shown); otherwise
//     sends event 1100 and shows caption 187 with text 189. Either way the
//     access-token lifetime becomes 1 s and the promo flag is cleared.
//   lakStageRestricted, lakWrongBuyer: caption 187 with "Stage restricted
//     area" or "Wrong buyer".
//   Any other kind: nothing, false.
//
// PlayInCloud (source): event 1068 with the source; a game that is not
// cloud-playable logs "Cloud game unsupported"; a game that is not only in
// the cloud with a login kind other than 0 opens the shard choice
// (GameUiHooks' OpenShardSelectForm with true, false) when it needs one, else
// asks for the game login with laPlay; any other game opens its cloud launch
// page.
//
// CheckRegistrationDone (uid): refuses the same uid within 60,000 ms of the
// last accepted one, logging "OnSuccessRegistration failed. ..."; accepts
// (and remembers uid and time) otherwise.
//
// Events queued for a game are dropped when the game is freed.
#pragma once

#include "base/threads/ThreadEvents.h"
#include "games/BaseGamesUtil.h"

#include <cstdint>

// The actions of a game-login request.
enum : int32_t { laNone = 0, laLocalPlay = 1, laPlay = 2 };

// The kinds handed to ContinueAfterLogin and ShowLoginError.
enum TLoginAnswerKind : int32_t {
    lakSuccess = 2,
    lakRegistration = 3,
    lakOtherError = 4,
    lakUnavailable = 5,
    lakShardChoice = 6,
    lakBlocked = 7,
    lakNoAction = 8,
    lakTerms = 9,
    lakReauth = 10,
    lakStageRestricted = 11,
    lakWrongBuyer = 12,
};

// The pending game-login request: the action and the process clock's
// milliseconds when it was sent (0: none in flight).
extern int32_t PendingLoginAction;
extern int64_t PendingLoginTime;
// The process clock's milliseconds of the last re-authorization restart;
// 0 after a successful game login.
extern int64_t ReauthRestartTime;

// The kind of a failed answer: response code 200 with status 200 and error
// 6, or status 400 and error 407, is lakReauth; then 447, 791..795, 799 and
// 802 by the table of GameLogin.cpp; any other code lakOtherError.
int32_t ClassifyLoginAnswer(int32_t errorCode, int32_t status, int32_t responseCode);

// Repeats the pending game login once the login state is authorized with a
// new token. Fire: done without a game, in states 0, 5, 6 and 8, or without a
// pending action; in state 4 with a token time other than the one at
// creation it asks the game for the login with the pending action; in any
// other case it stays queued for a later drain.
class TBaseGame::TStartGameLoginAfterReauth : public TThreadEvent
{
    QS_CLASS(TStartGameLoginAfterReauth, TThreadEvent)

    TStartGameLoginAfterReauth(TBaseGame* game, int64_t tokenTime) : game_(game), tokenTime_(tokenTime) {}
    void Fire(int32_t& action) override;
    TBaseGame* Game() const { return game_; }

private:
    TBaseGame* game_;
    int64_t tokenTime_;
};

// PostPlayInCloud's event: PlayInCloud(0) when the game's CanStartPlay
// answers true, else nothing.
class TBaseGame::TPlayInCloudEvent : public TThreadEvent
{
    QS_CLASS(TPlayInCloudEvent, TThreadEvent)

    explicit TPlayInCloudEvent(TBaseGame* game) : game_(game) {}
    void Fire(int32_t& action) override;
    TBaseGame* Game() const { return game_; }

private:
    TBaseGame* game_;
};
