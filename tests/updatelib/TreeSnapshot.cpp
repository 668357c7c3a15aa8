/*
 * Turns a folder tree into a sorted map from path to a short text, so two trees can be compared
 * with one equality check and a mismatch prints readably. Small files appear whole, larger ones as
 * size and digest.
 */
#include "TreeSnapshot.h"

#include "TestHelpers.h"

#include "updatelib/MD5.h"

#include <filesystem>

namespace mendra_test {

std::string FileValue(const std::vector<uint8_t>& content)
{
    if (content.size() <= 32)
        return "F" + std::string(content.begin(), content.end());
    uint8_t digest[CMD5::DigestSize];
    CMD5::Digest(content.data(), uint32_t(content.size()), digest);
    static const char hex[] = "0123456789abcdef";
    std::string value = "F" + std::to_string(content.size()) + " bytes, md5 ";
    for (uint8_t b : digest) {
        // High half first: the byte 0x3f becomes "3f".
        value += hex[b >> 4];
        value += hex[b & 15];
    }
    return value;
}

Tree SnapshotFolder(const std::string& root)
{
    Tree tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // Paths are made relative so that trees under different roots compare equal.
        std::string relative = std::filesystem::relative(entry.path(), root).string();
        if (entry.is_directory()) {
            tree[relative] = "D";
        } else {
            tree[relative] = FileValue(ReadFile(entry.path()));
        }
    }
    return tree;
}

Tree WithoutTemp(const Tree& tree, const std::string& root)
{
    Tree kept;
    for (const auto& [path, value] : tree) {
        bool below = path.compare(0, root.size(), root) == 0;
        // Reached only when the path starts with root, so the offset never passes its end, where
        // compare would throw. With an empty root, each path counts as below it.
        if (below && path.compare(root.size(), 6, "tmpDir") == 0)
            continue;
        kept.emplace(path, value);
    }
    return kept;
}

} // namespace mendra_test
