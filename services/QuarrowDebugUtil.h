// The launcher's process logger class: a file logger that reports texts the
// settings reader had to cut, knows the program state for its reports and
// keeps the crash-report throttle of "user_settings.ini".
#pragma once

#include "base/core/CoreTypes.h"
#include "base/debug/BaseDebug.h"

#include <atomic>
#include <cstdint>

// The revision reports and the crash throttle are counted for.
inline constexpr int32_t kLauncherRevision = 71539;

class TQuarrowDebug : public TBaseDebug
{
    QS_CLASS(TQuarrowDebug, TBaseDebug)

    TQuarrowDebug(const UnicodeString& fileName, bool global, bool keepOpen);

    // Installs OnWrongIniString as the settings reader's cut hook unless
    // another one is installed; BeforeDestruction removes it again.
    void AfterConstruction() override;
    void BeforeDestruction() override;

    // 40 000 000 bytes in debug mode, else 9 000 000.
    int64_t GetMaxFileSize() override;
    // Lines describing the program state for a report; none here.
    virtual void AppendStateInfo(UnicodeString& report);
    // The folder of crash dumps, with the exception folder below it: the
    // program folder with a trailing "/".
    virtual UnicodeString GetDumpBaseDir();

    // Stores the source number (1 the main process, 3 a browser
    // sub-process) and the settings sub-folder of the user config folder,
    // and reads the throttle's counters from "user_settings.ini" there. A
    // configuration folder given replaces the user's.
    void CheckCrashThrottle(int32_t sourceNumber, const UnicodeString& subFolder,
                            const UnicodeString& configFolder = {});
    int32_t SourceNumber() const { return sourceNumber_; }
    const UnicodeString& SettingsSubFolder() const { return subFolder_; }
    // The throttle's counters as read by CheckCrashThrottle.
    int32_t LastRevision() const { return lastRevision_; }
    int32_t LastCount() const { return lastCount_; }
    int64_t LastTimeStamp() const { return lastTimeStamp_; }

    // The larger size limit of debug mode.
    bool DebugMode() const { return debugMode_.load(std::memory_order_relaxed); }
    void SetDebugMode(bool value) { debugMode_.store(value, std::memory_order_relaxed); }

    // The settings reader cut a text at a line break: logged once per
    // logger as an Error line with a stack dump.
    void OnWrongIniString(const UnicodeString& uncut, const UnicodeString& cut);

private:
    std::atomic<bool> debugMode_{false};
    std::atomic<bool> iniReported_{false};
    bool hookInstalled_ = false;
    int32_t sourceNumber_ = 0;
    UnicodeString subFolder_;
    int32_t lastRevision_ = 0;
    int32_t lastCount_ = 0;
    int64_t lastTimeStamp_ = 0;
};

// Upper-case hexadecimal, two digits per byte.
UnicodeString BytesToHex(const TBytes& bytes);
// The bytes of a hexadecimal text, or empty when any character is not a
// hexadecimal digit. A last character without a partner is ignored.
TBytes HexToBytes(std::u16string_view text);
// The text without its leading "/" characters.
UnicodeString StripLeadingSlashes(std::u16string_view text);
