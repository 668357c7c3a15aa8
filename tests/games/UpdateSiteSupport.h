// Update sites for the self-update tests: mendra-pack writes them into a
// folder directly inside the local test server's folder of sites (not the
// test's temporary folder: the server is a process of its own, shared by
// every test program, with a temporary folder of its own), and the server
// serves that folder under /updsite/<scenario>/<folder>/ over HTTPS
// (tests/net/server/updsite.py, which documents the scenarios).
#pragma once

#include <string>
#include <vector>

namespace qs_test {

std::string ReadFileText(const std::string& path);
// Writes the file, making its folders.
void WriteFileText(const std::string& path, const std::string& text);

// Runs mendra-pack with the arguments; true when it exits with 0.
bool RunMendraPack(const std::vector<std::string>& args);

// Makes a fresh site folder named from the prefix in the server's folder of
// sites; answers its path, or "" when it cannot be made. The test removes
// it; the server's stop removes what is left.
std::string MakeUpdateSiteFolder(const std::string& prefix);
// The address of the site folder under the scenario, ending in "/".
std::string UpdateSiteUrl(const std::string& scenario, const std::string& siteFolder);
// The requests the server received for the site folder: "METHOD path Range".
std::vector<std::string> UpdateSiteRequests(const std::string& siteFolder);
// Lets the site folder's held answers go.
void ReleaseUpdateSite(const std::string& siteFolder);

// A site turning the old tree into the new one in `split` containers,
// version 1.5, the containers addressed under the scenario.
bool BuildUpdateSite(const std::string& oldTree, const std::string& newTree, const std::string& siteFolder,
                     const std::string& scenario, int split = 1);
// A site whose description names no patch.
bool BuildEmptyUpdateSite(const std::string& siteFolder);

} // namespace qs_test
