// The drawing-library binding: every case loads in a process of its own,
// since a successful load lasts for the process.
#include "ui/gfx/canvas/CanvoraLibrary.h"

#include "base/debug/BaseDebug.h"
#include "base/io/PathUtil.h"
#include "base/text/Utf.h"
#include "tests/ui/gfx/OwnProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Keeps the Error lines written through it.
class TErrorLines : public TBaseDebug
{
    // The cases only construct this collector and then expect lines in it, without touching
    // GlobalLogger. Construction has to make it the receiver, so it must come before the load
    // under test.
    QS_CLASS(TErrorLines, TBaseDebug)
    TErrorLines() : TBaseDebug(u"", true, false) {}
    void DoLog(TLogType level, const UnicodeString& text, const UnicodeString&, TDateTime) override
    {
        // Other levels are dropped, so the cases can compare the whole list and catch extra or
        // repeated errors.
        if (level == ltError)
            Lines.push_back(StrToUtf8(text));
    }
    std::vector<std::string> Lines;
};

using qs_test::Check;

// A temporary folder holding a copy of the library in source (or nothing).
fs::path FolderWithCopyOf(const std::string& source, const std::string& tag)
{
    // The process id keeps test processes running at the same time apart; remove_all clears what
    // an earlier process with the same id may have left.
    fs::path dir = fs::temp_directory_path() / ("qs-canvora-" + tag + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The copy keeps the file name the loader appends to a folder. An empty source leaves the
    // folder empty for the missing-file case.
    if (!source.empty())
        fs::copy_file(fs::path(source) / "libcanvora.so", dir / "libcanvora.so");
    return dir;
}

bool AllEntriesBound()
{
    // The entry struct is read as a plain array of pointers, so entry i must match name i in
    // kCanvoraEntryNames. The size assertion stops the build if the count and the struct drift
    // apart, but it cannot notice two swapped members.
    const void* const* entry = reinterpret_cast<const void* const*>(&CanvoraEntries);
    static_assert(sizeof(TCanvoraEntries) == kCanvoraEntryCount * sizeof(void*));
    for (size_t i = 0; i < kCanvoraEntryCount; ++i)
        if (!entry[i])
            return Check(false, std::string("bound ") + kCanvoraEntryNames[i]);
    return true;
}

TEST(CanvoraLibrary, LoadsFromTheProgramFolderOnceAndBindsEveryEntry)
{
    EXPECT_IN_OWN_PROCESS([] {
        TOwned<TErrorLines> log = New<TErrorLines>();
        bool ok = Check(CanvoraLibraryHandle() == nullptr, "not loaded at start");
        // Check stands to the left of && so that it runs and prints even after an earlier failure.
        // With ok first, the child would report only the first thing that went wrong.
        ok = Check(LoadCanvoraLibrary(GetExeDir(), true), "first load") && ok;
        ok = Check(CanvoraLibraryHandle() != nullptr, "handle set") && ok;
        ok = AllEntriesBound() && ok;
        // The bound entries are the library's: set-up answers, and a codec
        // refuses bytes that are no image.
        ok = Check(CanvoraEntries.CanvoraSetup() == 1, "set-up") && ok;
        ok = Check(CanvoraEntries.CanvoraCodecCreate("nothing", 7) == nullptr, "no codec for text") && ok;
        const TLibHandle handle = CanvoraLibraryHandle();
        // False here does not mean that no library is loaded. Callers that may come second have to
        // look at the handle first, as EnsureImageLibrary does.
        ok = Check(!LoadCanvoraLibrary(GetExeDir(), true), "second load answers False") && ok;
        ok = Check(CanvoraLibraryHandle() == handle, "second load keeps the library") && ok;
        ok = Check(log->Lines.empty(), "no error lines") && ok;
        UnloadCanvoraLibrary();
        ok = Check(CanvoraLibraryHandle() == nullptr, "unloaded") && ok;
        return ok;
    });
}

TEST(CanvoraLibrary, RefusesACopyLackingOneBoundOnlyEntry)
{
    EXPECT_IN_OWN_PROCESS([] {
        const fs::path dir = FolderWithCopyOf(CANVORA_MISSING_ONE_DIR, "one");
        TOwned<TErrorLines> log = New<TErrorLines>();
        // One missing entry is enough to refuse the whole library, and the handle then stays null.
        bool ok = Check(!LoadCanvoraLibrary(Utf8ToStr(dir.string()), true), "load refused");
        ok = Check(CanvoraLibraryHandle() == nullptr, "no handle") && ok;
        const std::vector<std::string> expected{"Unable to resolve CanvoraPaintGetColor from " +
                                                (dir / "libcanvora.so").string()};
        ok = Check(log->Lines == expected, "one resolve line") && ok;
        // The other entries were still looked up.
        ok = Check(CanvoraEntries.CanvoraSurfacePropsDestroy != nullptr, "later entries looked up") && ok;
        fs::remove_all(dir);
        return ok;
    });
}

TEST(CanvoraLibrary, ListsEveryMissingEntryInTableOrder)
{
    EXPECT_IN_OWN_PROCESS([] {
        const fs::path dir = FolderWithCopyOf(CANVORA_MISSING_TWO_DIR, "two");
        TOwned<TErrorLines> log = New<TErrorLines>();
        bool ok = Check(!LoadCanvoraLibrary(Utf8ToStr(dir.string()), true), "load refused");
        const std::string file = (dir / "libcanvora.so").string();
        // Both names must appear from a single attempt, in the order of the entry table, which
        // shows that the search does not stop at the first gap.
        const std::vector<std::string> expected{"Unable to resolve CanvoraPaintGetStrokeMiter from " + file,
                                                "Unable to resolve CanvoraSamplingOptionsAnisoCreate from " +
                                                    file};
        ok = Check(log->Lines == expected, "two resolve lines in table order") && ok;
        ok = Check(CanvoraLibraryHandle() == nullptr, "no handle") && ok;
        fs::remove_all(dir);
        return ok;
    });
}

TEST(CanvoraLibrary, AMissingFileIsLoggedAndRefused)
{
    EXPECT_IN_OWN_PROCESS([] {
        const fs::path dir = FolderWithCopyOf("", "none");
        TOwned<TErrorLines> log = New<TErrorLines>();
        bool ok = Check(!LoadCanvoraLibrary(Utf8ToStr(dir.string()), true), "load refused");
        // Exactly one line is expected: when the file cannot be opened, no entry is looked up and
        // no resolve errors follow.
        const std::vector<std::string> expected{"Unable to load " + (dir / "libcanvora.so").string()};
        ok = Check(log->Lines == expected, "one load line") && ok;
        ok = Check(CanvoraLibraryHandle() == nullptr, "no handle") && ok;
        fs::remove_all(dir);
        return ok;
    });
}

TEST(CanvoraLibrary, WithoutJoiningTheFolderTextIsTheWholeFileName)
{
    EXPECT_IN_OWN_PROCESS([] {
        TOwned<TErrorLines> log = New<TErrorLines>();
        // The folder itself is no library.
        const UnicodeString folder = GetExeDir();
        // With false the text goes to the loader unchanged. The logged path ends at the folder,
        // without libcanvora.so, which proves that nothing was appended.
        bool ok = Check(!LoadCanvoraLibrary(folder, false), "folder as file name refused");
        ok = Check(log->Lines == std::vector<std::string>{"Unable to load " + StrToUtf8(folder)},
                   "load line") &&
             ok;
        // The library's own path loads.
        const UnicodeString file = IncludeTrailingPathDelimiter(folder) + u"libcanvora.so";
        // A refused load does not use up the process's one load: the same process can try again
        // and succeed.
        ok = Check(LoadCanvoraLibrary(file, false), "full path loads") && ok;
        ok = AllEntriesBound() && ok;
        UnloadCanvoraLibrary();
        return ok;
    });
}

} // namespace
