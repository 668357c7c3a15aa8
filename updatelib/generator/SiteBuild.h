// A version description and the containers it names, laid out in a folder
// the way an update server answers them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SSiteOptions
{
    // Prefix of every container's address in the description; a "/" is put
    // between it and the file name when it does not end in one.
    std::string BaseUrl;
    // Number of containers the changes are spread over (at least 1).
    unsigned Split = 1;
    int32_t Major = 1;
    int32_t Minor = 0;
};

// The description's file name inside the site folder.
constexpr const char* SITE_DESCRIPTION_NAME = "description.txt";

// The lines MINOR (left out when 0, which a missing line reads as), MAJOR
// and one name per patch, each ending in LF. Raises std::runtime_error for a
// name that is empty, holds a control byte or would read as a number line,
// or a major version of 0.
std::string FormatDescription(int32_t major, int32_t minor, const std::vector<std::string>& names);

// Writes update1.bpa ... updateN.bpa into the output folder (made when
// missing), each with its MD5 trailer, which together turn the old tree
// into the new one, every changed file in exactly one of them in name
// order; then the description naming them in order. Answers the
// description's text.
std::string BuildSite(const std::string& oldDir, const std::string& newDir, const std::string& outDir,
                      const SSiteOptions& options);
