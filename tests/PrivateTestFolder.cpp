#include "PrivateTestFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace qs_test {

namespace {

namespace fs = std::filesystem;

// The folder this process made, and the process that made it: a copy made
// by fork() runs the exit handlers too, and must leave the folder alone.
// Plain storage, set before the program's static initialisers run and
// still there after their objects are destroyed.
char gOwnFolder[PATH_MAX] = "";
pid_t gOwner = 0;

// Removes the folder whole; a folder inside that a test left without
// permissions for its owner is opened up first.
void RemoveOwnFolder()
{
    if (!gOwnFolder[0] || ::getpid() != gOwner)
        return;
    std::error_code error;
    if (fs::remove_all(gOwnFolder, error) != static_cast<std::uintmax_t>(-1))
        return;
    for (fs::recursive_directory_iterator
             it(gOwnFolder, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error))
        if (it->is_directory(error) && !it->is_symlink(error))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(gOwnFolder, error);
}

// Made with the mode whatever the umask.
bool MakeFolder(const std::string& path, mode_t mode)
{
    return ::mkdir(path.c_str(), mode) == 0 && ::chmod(path.c_str(), mode) == 0;
}

} // namespace

std::string EnterPrivateTestFolder()
{
    if (const char* given = std::getenv(kPrivateFolderVariable); given && given[0])
        return given;
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/qst-XXXXXX";
    if (folder.size() >= sizeof gOwnFolder || !::mkdtemp(folder.data()))
        return {};
    std::memcpy(gOwnFolder, folder.c_str(), folder.size() + 1);
    gOwner = ::getpid();
    std::atexit(RemoveOwnFolder);
    const std::string temp = folder + "/tmp", run = folder + "/run", home = folder + "/home";
    // Open to every user like the system's temporary folder, since tests
    // hand folders in it to an ordinary user; the runtime folder is the
    // user's alone, as per-user locks require.
    if (::chmod(folder.c_str(), 0755) != 0 || !MakeFolder(temp, 01777) || !MakeFolder(run, 0700) ||
        !MakeFolder(home, 0700))
        return {};
    ::setenv(kPrivateFolderVariable, folder.c_str(), 1);
    ::setenv("TMPDIR", temp.c_str(), 1);
    for (const char* name : {"TMP", "TEMP"})
        if (std::getenv(name))
            ::setenv(name, temp.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        ::unsetenv(name);
    return folder;
}

namespace {

// Entered before the program's own static initialisers (a constructor with
// a priority runs before every one without), since some of them make
// folders and set variables (MakeTestHome) that must land in this folder.
__attribute__((constructor(101))) void EnterBeforeStaticInitialisers()
{
    EnterPrivateTestFolder();
}

} // namespace

} // namespace qs_test
