// A snapshot of a folder tree for before/after comparisons: every folder and
// file by path, folders as "D", files as FileValue of their bytes.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace mendra_test {

using Tree = std::map<std::string, std::string>;

// "F" and the bytes of a small file; "F", the size and the MD5 of a larger one.
std::string FileValue(const std::vector<uint8_t>& content);

// Real folder tree below `root` (which ends in "/"), paths relative to it.
Tree SnapshotFolder(const std::string& root);
// The tree without the entries of the update's temporary folders: every
// path below `root` whose first part begins with "tmpDir".
Tree WithoutTemp(const Tree& tree, const std::string& root = {});

} // namespace mendra_test
