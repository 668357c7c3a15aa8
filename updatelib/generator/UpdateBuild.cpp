/*
 * Compares two folder trees file by file and packs the differences as compressed entries.
 * CollectUpdate lists both trees through ListTree, gathers the deleted names, then reads each new
 * file, and its old counterpart if there is one, to choose between the whole file and a delta.
 * BuildUpdate passes that result straight to WriteBpa. A failed listing, compression or delta
 * raises, so no partial result is returned.
 */
#include "updatelib/generator/UpdateBuild.h"

#include "updatelib/DeltaDiff.h"
#include "updatelib/DeltaPatch.h"
#include "updatelib/LzmaBlob.h"
#include "updatelib/MD5.h"
#include "updatelib/WideText.h"
#include "updatelib/generator/BpaFile.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Relative name → full path of every regular file below a folder.
std::map<std::string, std::string> ListTree(const std::string& dir)
{
    // The sorted map makes the entry order depend on the names, not on how the folder is walked.
    // Folders are not recorded, so an empty one leaves no trace.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string name = fs::relative(entry.path(), dir).generic_string();
        // The type tests follow links, so without the link test a link to a regular file would
        // pass as one.
        if (entry.is_symlink() || (!entry.is_directory() && !entry.is_regular_file()))
            throw std::runtime_error(entry.path().string() + " is neither a folder nor a regular file");
        if (!entry.is_regular_file())
            continue;
        for (unsigned char c : name)
            if (c < 0x20 || c == 0x7F || c == '\\')
                throw std::runtime_error("unusable file name: " + entry.path().string());
        if (WidestringToUtf8(Utf8ToWidestring(name)) != name)
            throw std::runtime_error("file name is not UTF-8: " + entry.path().string());
        files[name] = entry.path().string();
    }
    return files;
}

// Takes ownership of a block from the library: it is copied, then freed, and the caller must not
// use the pointer afterwards.
CBytes TakeBlock(uint8_t* block, uint32_t length)
{
    CBytes out(block, block + length);
    std::free(block);
    return out;
}

CBytes Compress(const CBytes& data)
{
    uint8_t* block = nullptr;
    uint32_t length = 0;
    int32_t rc = lzmaCompress(data.data(), uint32_t(data.size()), &block, &length);
    if (rc != LZMA_RESULT_OK)
        throw std::runtime_error("compression failed with code " + std::to_string(rc));
    return TakeBlock(block, length);
}

CBytes MakeDelta(const CBytes& oldData, const CBytes& newData)
{
    uint8_t* block = nullptr;
    uint32_t length = 0;
    int32_t rc = Diff(oldData.data(), uint32_t(oldData.size()), newData.data(), uint32_t(newData.size()),
                      &block, &length);
    if (rc != DELTA_RESULT_OK)
        throw std::runtime_error("delta failed with code " + std::to_string(rc));
    return TakeBlock(block, length);
}

// `content` is the complete new file even when `blob` holds a delta, so the digest matches the
// rebuilt file and not the delta.
SBpaEntry Entry(const std::string& name, const CBytes& content, CBytes blob)
{
    SBpaEntry e;
    e.Name = name;
    e.Word = uint32_t(content.size()); // informative only; readers skip it
    CMD5::Digest(content.data(), uint32_t(content.size()), e.Md5.data());
    e.Blob = std::move(blob);
    return e;
}

} // namespace

CBytes BuildUpdate(const std::string& oldDir, const std::string& newDir, bool full)
{
    return WriteBpa(CollectUpdate(oldDir, newDir, full));
}

SBpaContents CollectUpdate(const std::string& oldDir, const std::string& newDir, bool full)
{
    auto oldFiles = ListTree(oldDir);
    auto newFiles = ListTree(newDir);
    SBpaContents contents;
    for (const auto& [name, path] : oldFiles)
        if (!newFiles.count(name))
            contents.Deleted.push_back(name);
    for (const auto& [name, path] : newFiles) {
        CBytes content = ReadWholeFile(path);
        auto old = oldFiles.find(name);
        if (old == oldFiles.end()) {
            contents.Added.push_back(Entry(name, content, Compress(content)));
            continue;
        }
        CBytes oldContent = ReadWholeFile(old->second);
        if (oldContent == content)
            continue;
        CBytes whole = Compress(content);
        if (!full) {
            CBytes delta = Compress(MakeDelta(oldContent, content));
            // Both sizes are compressed ones and a tie goes to the whole file: against 900 bytes,
            // a delta of 899 is kept and one of 900 dropped.
            if (delta.size() < whole.size()) {
                contents.Patched.push_back(Entry(name, content, std::move(delta)));
                continue;
            }
        }
        // Changed files land here too, so a name in Added may already exist in the old tree.
        contents.Added.push_back(Entry(name, content, std::move(whole)));
    }
    return contents;
}
