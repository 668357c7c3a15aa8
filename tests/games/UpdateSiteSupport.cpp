/*
 * Prepares update sites by running the packer program and asks the local test server about them
 * over HTTP. A site folder is made first, then filled by one of the build functions. The folder's
 * last path component is the key that ties everything together: it appears in the site's address,
 * in the request log and in the release call. Site paths must therefore not end in "/", or that
 * component would be empty.
 */
#include "UpdateSiteSupport.h"

#include "NetTestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace qs_test {

namespace fs = std::filesystem;

// A file that cannot be opened reads as "", the same as an empty one.
std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFileText(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

bool RunMendraPack(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {QS_MENDRA_PACK};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers lead into the strings of "all", which must not change until the program has
    // been spawned.
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is silenced; the packer's error messages still reach the test's own
    // output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    // A signal can interrupt the wait, which is then repeated; any other error counts as a failed
    // run.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string MakeUpdateSiteFolder(const std::string& prefix)
{
    if (TestServer().Folder.empty())
        return {};
    // mkdtemp replaces the six X's in place, so the pattern itself becomes the path that is
    // answered.
    std::string pattern = TestServer().Folder + "/updsite/" + prefix + "-XXXXXX";
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

std::string UpdateSiteUrl(const std::string& scenario, const std::string& siteFolder)
{
    return TestServer().Https("/updsite/" + scenario + "/" + fs::path(siteFolder).filename().string() + "/");
}

std::vector<std::string> UpdateSiteRequests(const std::string& siteFolder)
{
    std::vector<std::string> lines;
    std::istringstream in(ServerGet("/updsite-log/" + fs::path(siteFolder).filename().string()));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void ReleaseUpdateSite(const std::string& siteFolder)
{
    (void)ServerGet("/updsite-release/" + fs::path(siteFolder).filename().string());
}

bool BuildUpdateSite(const std::string& oldTree, const std::string& newTree, const std::string& siteFolder,
                     const std::string& scenario, int split)
{
    return RunMendraPack({"site", oldTree, newTree, siteFolder, "--base-url",
                          UpdateSiteUrl(scenario, siteFolder), "--split", std::to_string(split), "--version",
                          "1.5"});
}

bool BuildEmptyUpdateSite(const std::string& siteFolder)
{
    return RunMendraPack({"desc", siteFolder + "/description.txt", "1", "5"});
}

} // namespace qs_test
