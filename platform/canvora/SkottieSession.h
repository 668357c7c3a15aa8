// The drawing of a Skottie document from outside the program: rlottie never
// meets such a document in this process. Its frames are drawn by a session
// of canvora-skottie-trial (trial/SkottieTrialProgram.cpp), started for the
// animation and ended with it (and with this process, whose end closes its
// socket). The program loads the document, then draws each frame asked
// for, at the size asked, into pixels this process made and maps
// (SharedPixels.h), and answers; the process composites them.
//
// Conversation, one packet each on a sequenced-packet socket:
//   process: "document" with a sealed memfd of the document's bytes
//   program: "loaded TOTAL" (rlottie's frame count)
//   process: "frame F W H" with a sealed memfd of W × H × 4 bytes
//   program: "drawn F" within the frame's budget; "over F" past it (the
//            pixels drawn, then the program ends); nothing when it was cut
//            (a signal ends it). A refused document ends it with
//            kSkottieTrialRefused; "limits ..." and kSkottieTrialLimitsUnset
//            when it cannot set its limits.
//
// Budgets of the program: loading kSkottieTrialLoadMs of processor time;
// the session's first frame a trial frame's (SkottieTrialFrameMs), so that
// frame 0 of a costly document is still drawn once; every later frame
// kSkottieFrameShare of its interval at the document's frame rate, at least
// kSkottieFrameFloorMs at the base size of kSkottieTrialBasePixels (in
// proportion above it), at most a trial frame's. Each is cut at
// kSkottieTrialClearly times its budget. Its address space is held to
// SkottieTrialMemory of the frame's size beyond what it held at its start,
// besides the frame's pixels. Its descriptors are its socket and the
// standard ones only.
//
// The floor, measured with Debian's rlottie 0.1 on one core's worth of
// processor time: the tests' bar and circle animations (the skins ship
// none of their own) take a median of 0 to 2 ms a frame at 1024 × 1024
// and their stroked circle 2 ms at 2048 × 2048, the first frame up to
// 25 ms (which the first frame's budget covers); the tests' costly
// documents of nested half-transparent precompositions take 50 to 130 ms
// a frame at 1024 × 1024 and 1 to 1.6 s at 4096 × 4096. So 20 ms at the
// base size leaves ordinary animations ten times their cost and refuses
// the costly ones at any frame rate.
#pragma once

#include "platform/canvora/SharedPixels.h"
#include "platform/canvora/SkottieTrial.h"

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>

constexpr double kSkottieFrameShare = 0.5;
constexpr double kSkottieFrameFloorMs = 20.0;
// A document handed to a session is at most this long
// (kSkottieMaxDocumentBytes).
constexpr size_t kSkottieSessionMaxDocument = 4u << 20;

// The processor-time budget of a session's frame at width × height of a
// document of fps frames a second; first for the session's first frame.
inline double SkottieSessionFrameMs(double fps, size_t width, size_t height, bool first)
{
    const double trial = SkottieTrialFrameMs(width, height);
    if (first || !(fps > 0.0))
        return trial;
    const double share = kSkottieFrameShare * 1000.0 / fps;
    const double floor = kSkottieFrameFloorMs * SkottieTrialScale(width, height);
    return std::min(trial, std::max(share, floor));
}

class TTrialProcess;

// One session: the program and the pixels of the frame shown and of the
// frame asked for. One thread at a time; never blocks but in Start and
// Await.
class TSkottieSession
{
public:
    // Starts the program with the document (text, of that digest and
    // frame rate), waits until it has loaded it and drawn frame 0 at width
    // × height, and answers the session; nil when the document is refused
    // (a kept refusal of its loading or of frame 0 at that size, rlottie's,
    // or the program's), the program is missing or cannot start or set its
    // limits (told once a process), or the wall clock cut it (a machine too
    // busy to tell).
    static std::unique_ptr<TSkottieSession> Start(const std::string& text, const std::string& digest,
                                                  double fps, size_t width, size_t height);
    ~TSkottieSession(); // ends the program

    // Reads the program's answers so far, without blocking.
    void Pump();
    // Waits up to ms for an answer and reads it; false when none is coming
    // (the session has ended or nothing is asked) or none came.
    bool Await(int ms);
    // Asks for frame (0 to Total() - 1) at width × height unless a frame is
    // asked for already or the session has ended; true when asked.
    bool Ask(size_t frame, size_t width, size_t height);

    bool Asking() const { return asked_ >= 0; }
    // Whether the session has ended: no frame will come any more.
    bool Ended() const { return ended_; }
    size_t Total() const { return total_; }
    // The frame shown: its number (-1: none) and pixels.
    long ShownFrame() const { return shownFrame_; }
    const TSharedPixels& Shown() const { return *shown_; }

private:
    TSkottieSession(const std::string& digest, double fps);
    bool Load(const std::string& text, size_t width, size_t height);
    void Heard(const std::string& answer);
    // The program's end, once its socket closed or it said "over".
    void Finish(const std::string& answer);
    // Keeps the refusal at width × height and tells it (why: from " at W x
    // H" on), unless one was kept already.
    void Refuse(bool firstOnly, size_t width, size_t height, const std::string& why);

    std::string digest_;
    double fps_;
    std::unique_ptr<TTrialProcess> process_;
    std::unique_ptr<TSharedPixels> shown_, drawing_;
    size_t total_ = 0;
    long shownFrame_ = -1;
    long asked_ = -1;
    bool ended_ = false;
    // A kept refusal at the size asked: only frame 0 may be drawn there, once.
    bool onlyFirst_ = false;
    bool anyDrawn_ = false;
};
