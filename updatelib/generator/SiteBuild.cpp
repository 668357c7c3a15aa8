/*
 * Turns two folder trees into a set of containers plus the text that points to them. BuildSite
 * collects the differences once, SplitContents moves them into the requested number of parts, and
 * each part is written to disk while its address is gathered. FormatDescription then builds the
 * closing text from those addresses; it also runs once up front without names, just for its
 * version check.
 */
#include "updatelib/generator/SiteBuild.h"

#include "updatelib/DescriptionLine.h"
#include "updatelib/generator/BpaFile.h"
#include "updatelib/generator/FileIO.h"
#include "updatelib/generator/UpdateBuild.h"

#include <filesystem>
#include <stdexcept>

namespace {

// Spreads the changes over `count` containers in contiguous runs: item i of
// n goes to container i * count / n.
std::vector<SBpaContents> SplitContents(SBpaContents all, unsigned count)
{
    std::vector<SBpaContents> parts(count);
    size_t total = all.Added.size() + all.Deleted.size() + all.Patched.size();
    size_t index = 0;
    // The three lists share one running index, so Added items come first, then Deleted, then
    // Patched. With 5 items and 2 containers, items 0 to 2 go to container 0 and items 3 and 4 to
    // container 1; with more containers than items, some stay empty.
    auto part = [&]() -> SBpaContents& { return parts[total ? index++ * count / total : 0]; };
    for (SBpaEntry& e : all.Added)
        part().Added.push_back(std::move(e));
    for (std::string& name : all.Deleted)
        part().Deleted.push_back(std::move(name));
    for (SBpaEntry& e : all.Patched)
        part().Patched.push_back(std::move(e));
    return parts;
}

std::string JoinUrl(const std::string& base, const std::string& name)
{
    // An empty base gives the bare file name, without a leading slash.
    if (base.empty() || base.back() == '/')
        return base + name;
    return base + "/" + name;
}

} // namespace

std::string FormatDescription(int32_t major, int32_t minor, const std::vector<std::string>& names)
{
    if (major == 0)
        throw std::runtime_error("the major version must not be 0");
    std::string text;
    // A minor version of 0 is left out: a missing minor line reads as 0.
    if (minor != 0)
        text += std::to_string(minor) + "\n";
    text += std::to_string(major) + "\n";
    for (const std::string& name : names) {
        // Line breaks are tested separately because one would split a name into several lines.
        if (ClassifyDescriptionLine(name).Kind != EDescriptionLine::Name ||
            name.find_first_of("\r\n") != name.npos)
            throw std::runtime_error("unusable patch name: " + name);
        text += name + "\n";
    }
    return text;
}

std::string BuildSite(const std::string& oldDir, const std::string& newDir, const std::string& outDir,
                      const SSiteOptions& options)
{
    if (options.Split == 0)
        throw std::runtime_error("--split needs at least 1");
    FormatDescription(options.Major, options.Minor, {}); // checks the version before anything is written
    std::vector<SBpaContents> parts = SplitContents(CollectUpdate(oldDir, newDir, false), options.Split);
    std::filesystem::create_directories(outDir);
    std::vector<std::string> names;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string file = "update" + std::to_string(i + 1) + ".bpa";
        CBytes container = WriteBpa(parts[i]);
        WriteWholeFile((std::filesystem::path(outDir) / file).string(), container.data(), container.size());
        names.push_back(JoinUrl(options.BaseUrl, file));
    }
    std::string description = FormatDescription(options.Major, options.Minor, names);
    // Written last, so a container that fails to build or write raises before the text naming it
    // is stored.
    WriteWholeFile((std::filesystem::path(outDir) / SITE_DESCRIPTION_NAME).string(),
                   reinterpret_cast<const uint8_t*>(description.data()), description.size());
    return description;
}
