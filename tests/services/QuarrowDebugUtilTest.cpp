/*
 * Tests the process logger through a subclass that passes each line on and keeps a copy, then the
 * text helpers for hex digits and slashes. The logger tests cover the hook for cut ini texts, the
 * file size limit and the crash counters read from a settings file. That hook is a process-wide
 * variable: the first logger takes it and its destruction empties it, so a logger left alive by
 * one test would disturb the next.
 */
#include "services/QuarrowDebugUtil.h"

#include "TestSupport.h"
#include "base/formats/IniFiles.h"
#include "base/io/PathUtil.h"
#include "base/text/Utf.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

// A process logger that keeps its lines.
class TRecordingQuarrowDebug : public TQuarrowDebug
{
    QS_CLASS(TRecordingQuarrowDebug, TQuarrowDebug)

    TRecordingQuarrowDebug() : TQuarrowDebug(u"", false, false) {}

    void DoLog(TLogType level, const UnicodeString& text, const UnicodeString& line, TDateTime time) override
    {
        TQuarrowDebug::DoLog(level, text, line, time);
        // The lock is taken only after the base class has logged, so it covers just the push. The
        // tests read Lines directly, without the lock.
        const std::lock_guard<std::mutex> guard(mutex_);
        Lines.push_back({level, StrToUtf8(text)});
    }

    struct TLine
    {
        TLogType Level;
        std::string Text;
    };
    std::vector<TLine> Lines;

private:
    std::mutex mutex_;
};

TEST(QuarrowDebugTest, CutIniTextsAreReportedOnceWhileTheLoggerLives)
{
    ASSERT_FALSE(OnIniStringCut);
    {
        const TOwned<TRecordingQuarrowDebug> debug = New<TRecordingQuarrowDebug>();
        ASSERT_TRUE(OnIniStringCut);
        // A second logger leaves the first one's hook alone.
        {
            const TOwned<TRecordingQuarrowDebug> second = New<TRecordingQuarrowDebug>();
            // The expected event is bound through TQuarrowDebug, the class that declares the
            // handler, and to the first logger, so a hook moved to the second one would compare
            // unequal.
            EXPECT_TRUE(OnIniStringCut.Get() == TIniStringCutEvent(static_cast<TQuarrowDebug*>(debug.get()),
                                                                   &TQuarrowDebug::OnWrongIniString));
        }
        ASSERT_TRUE(OnIniStringCut);
        EXPECT_EQ(CutAtLineBreak(u"a\nb"), u"a");
        // This text is cut like the one before but not reported, which is why the count below
        // stays at 1.
        EXPECT_EQ(CutAtLineBreak(u"c\rd"), u"c");
        int errors = 0, stacks = 0;
        for (const auto& line : debug->Lines) {
            if (line.Level == ltError) {
                ++errors;
                // The text's line break stays inside its line, escaped.
                EXPECT_EQ(line.Text, "Wrong INI Str: a\\nb a");
            }
            // The comparison adds 1 for a stack line and 0 for others; the single report brings
            // exactly one.
            stacks += line.Level == ltExceptionStack;
        }
        EXPECT_EQ(errors, 1);
        EXPECT_EQ(stacks, 1);
    }
    EXPECT_FALSE(OnIniStringCut);
}

TEST(QuarrowDebugTest, SizeLimitFollowsDebugModeAndDumpsLieInTheProgramFolder)
{
    const TOwned<TRecordingQuarrowDebug> debug = New<TRecordingQuarrowDebug>();
    EXPECT_EQ(debug->GetMaxFileSize(), 9000000);
    debug->SetDebugMode(true);
    EXPECT_EQ(debug->GetMaxFileSize(), 40000000);
    EXPECT_EQ(debug->GetDumpBaseDir(), IncludeTrailingPathDelimiter(GetExeDir()));
    UnicodeString report = u"x";
    debug->AppendStateInfo(report);
    EXPECT_EQ(report, u"x");
}

class CrashThrottleTest : public qs_test::TTempFolderTest
{
protected:
    CrashThrottleTest() : TTempFolderTest("throttle") {}
};

TEST_F(CrashThrottleTest, RemembersTheSourceAndReadsTheCounters)
{
    const TOwned<TRecordingQuarrowDebug> debug = New<TRecordingQuarrowDebug>();
    debug->CheckCrashThrottle(3, u"Q/Except", Name(""));
    EXPECT_EQ(debug->SourceNumber(), 3);
    EXPECT_EQ(debug->SettingsSubFolder(), u"Q/Except");
    // The settings file is not written until the next step, and until then the count reads 0.
    EXPECT_EQ(debug->LastCount(), 0);

    WriteRaw("Q/Except/user_settings.ini",
             "[main]\nLastRevision=71539\nLastCount=4\nLastTimeStamp=1700000000\n");
    debug->CheckCrashThrottle(1, u"Q/Except", Name(""));
    EXPECT_EQ(debug->SourceNumber(), 1);
    // The 71539 from the file is not kept: after the check the revision is that of the running
    // launcher, while the count and time stamp remain as read.
    EXPECT_EQ(debug->LastRevision(), kLauncherRevision);
    EXPECT_EQ(debug->LastCount(), 4);
    EXPECT_EQ(debug->LastTimeStamp(), 1700000000);
}

TEST(BridgeTextTest, HexTextsAndSlashes)
{
    EXPECT_EQ(BytesToHex({0x00, 0x0F, 0xA5, 0xFF}), u"000FA5FF");
    EXPECT_EQ(BytesToHex({}), u"");
    EXPECT_EQ(HexToBytes(u"000fA5Ff"), (TBytes{0x00, 0x0F, 0xA5, 0xFF}));
    // An odd last digit is ignored; any character that is not a digit
    // empties the answer, the odd last one included.
    EXPECT_EQ(HexToBytes(u"A5F"), (TBytes{0xA5}));
    EXPECT_TRUE(HexToBytes(u"A5G").empty());
    EXPECT_TRUE(HexToBytes(u"A5 0").empty());
    EXPECT_TRUE(HexToBytes(u"").empty());
    EXPECT_EQ(StripLeadingSlashes(u"///a/b/"), u"a/b/");
    EXPECT_EQ(StripLeadingSlashes(u"a//"), u"a//");
    EXPECT_EQ(StripLeadingSlashes(u"//"), u"");
    // Backslashes count as leading slashes too, in any mix; the one between a and b stays because
    // stripping ends at the first other character.
    EXPECT_EQ(StripLeadingSlashes(u"/\\/\\a\\b"), u"a\\b");
}

} // namespace
