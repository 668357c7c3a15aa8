// What forms need around them in a test, as one member object any fixture
// (or test body) can hold: the monitor source answering one fixed monitor,
// the shared form skin of id 1 (kSharedFormSkin, made fresh), and a
// capturing process log. Start puts them in place; the test then makes its
// application. Stop finalizes that application when there is one and undoes
// the rest in reverse order; the destructor stops an environment still
// started. Main thread only.
#pragma once

#include "tests/ui/framework/FormTestSupport.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/app/Monitors.h"

namespace qs_test {

class TFormTestEnvironment
{
public:
    // Whether Start puts a capturing log in place of the process log.
    enum class TLogging { Capture, Keep };

    TFormTestEnvironment() = default;
    ~TFormTestEnvironment() { Stop(); }
    TFormTestEnvironment(const TFormTestEnvironment&) = delete;
    TFormTestEnvironment& operator=(const TFormTestEnvironment&) = delete;

    void Start(TLogging logging = TLogging::Capture)
    {
        if (logging == TLogging::Capture)
            Log = New<TCapturingLog>();
        previousMonitors_ = SetMonitorSource(&Monitors);
        Skin = New<TFormSkin>(true);
        SharedFormSkin() = Skin.get();
        started_ = true;
    }

    void Stop()
    {
        if (!started_)
            return;
        started_ = false;
        if (Application)
            FinalizeApplication();
        SharedFormSkin() = nullptr;
        Skin.reset();
        SetMonitorSource(previousMonitors_ == &Monitors ? nullptr : previousMonitors_);
        Log.reset();
    }

    // Lines of the captured log at the level that contain the text.
    int LoggedCount(TLogType level, const std::string& text) const
    {
        int count = 0;
        for (const std::string& line : Log->TextsAt(level))
            if (line.find(text) != std::string::npos)
                ++count;
        return count;
    }

    // Empty when the log is kept or the environment is stopped.
    TOwned<TCapturingLog> Log;
    TOneMonitor Monitors;
    // The shared form skin while started; tests set its fields.
    TOwned<TFormSkin> Skin;

private:
    TMonitorSource* previousMonitors_ = nullptr;
    bool started_ = false;
};

} // namespace qs_test
