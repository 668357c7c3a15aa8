/*
 * Builds the update container in memory and prints a listing of one. Both directions follow the
 * same layout: magic, header word, the three name lists (added, deleted, patched), then the
 * entries of the added and patched files, then an MD5 trailer. Entries carry no name, so they
 * belong to names only by their position, and writer and reader must keep the same order. Lengths
 * and counts are 32-bit words, and the reader raises when the bytes run out.
 */
#include "updatelib/generator/BpaFile.h"

#include "updatelib/ByteReader.h"
#include "updatelib/Error.h"
#include "updatelib/MD5.h"
#include "updatelib/Patch.h"

#include <cstring>
#include <iterator>
#include <stdexcept>

namespace {

// Lowest byte first, whatever the machine: 0x0102 becomes 02 01 00 00.
void PutU32(CBytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void PutName(CBytes& out, const std::string& name)
{
    PutU32(out, uint32_t(name.size()));
    out.insert(out.end(), name.begin(), name.end());
}

std::array<uint8_t, 16> Md5(const uint8_t* data, size_t size)
{
    std::array<uint8_t, 16> digest;
    CMD5::Digest(data, uint32_t(size), digest.data());
    return digest;
}

std::string Hex(const uint8_t* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// Names as text, control bytes, backslashes and bytes above 0x7E escaped.
std::string Printable(const std::string& name)
{
    std::string out;
    for (unsigned char c : name) {
        // Escaping LF keeps the listing at one line per name, and escaping the backslash keeps a
        // name that contains "\x0a" as text apart from one with a real LF.
        if (c < 0x20 || c > 0x7E || c == '\\')
            out += "\\x" + Hex(&c, 1);
        else
            out += char(c);
    }
    return out;
}

} // namespace

CBytes WriteBpa(const SBpaContents& contents)
{
    CBytes out(std::begin(BPA_MAGIC), std::end(BPA_MAGIC));
    PutU32(out, 1);
    PutU32(out, uint32_t(contents.Added.size()));
    for (const auto& e : contents.Added)
        PutName(out, e.Name);
    PutU32(out, uint32_t(contents.Deleted.size()));
    for (const auto& name : contents.Deleted)
        PutName(out, name);
    PutU32(out, uint32_t(contents.Patched.size()));
    for (const auto& e : contents.Patched)
        PutName(out, e.Name);
    // The same order as the name lists above, without the deleted names, which have no entry.
    for (const auto* list : {&contents.Added, &contents.Patched})
        for (const auto& e : *list) {
            PutU32(out, e.Word);
            out.insert(out.end(), e.Md5.begin(), e.Md5.end());
            PutU32(out, uint32_t(e.Blob.size()));
            out.insert(out.end(), e.Blob.begin(), e.Blob.end());
        }
    // The digest covers everything written so far, so it must be taken before the trailer is
    // appended.
    auto trailer = Md5(out.data(), out.size());
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

namespace {

std::string ListContainerOrRaise(const CBytes& data)
{
    CByteReader reader(data.data(), data.size());
    if (std::memcmp(reader.Take(sizeof(BPA_MAGIC)), BPA_MAGIC, sizeof(BPA_MAGIC)) != 0)
        throw std::runtime_error("not a BPA container");
    std::string out = "header " + std::to_string(reader.ReadUInt32()) + "\n";
    std::vector<std::string> names[3];
    for (auto& list : names) {
        uint32_t count = reader.ReadUInt32();
        // The count comes from the file and reserves no memory. Each name takes at least its
        // 4-byte length, so a count that is too large ends with the reader raising.
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t length = reader.ReadUInt32();
            const uint8_t* p = reader.Take(length);
            list.emplace_back(reinterpret_cast<const char*>(p), length);
        }
    }
    std::string entries;
    // Lists 0 and 2 are the added and the patched names; list 1, the deleted ones, is printed
    // afterwards.
    for (int list : {0, 2})
        for (const std::string& name : names[list]) {
            reader.ReadUInt32();
            std::string digest = Hex(reader.Take(16), 16);
            uint32_t blob = reader.ReadUInt32();
            reader.Take(blob);
            entries += std::string(list == 0 ? "A " : "P ") + std::to_string(blob) + " " + digest + " " +
                       Printable(name) + "\n";
        }
    for (const std::string& name : names[1])
        entries += "D " + Printable(name) + "\n";
    // The offset just after the last entry, which is where the digested part stops.
    size_t end = data.size() - reader.Left();
    std::string trailer = "none";
    // Only a rest of exactly the trailer's size is compared. No rest gives "none", and 5 bytes
    // give "5 extra bytes"; neither raises.
    if (reader.Left() == BPA_TRAILER_SIZE) {
        bool same = std::memcmp(Md5(data.data(), end).data(), data.data() + end, BPA_TRAILER_SIZE) == 0;
        trailer = same ? "ok" : "differs";
    } else if (reader.Left() != 0) {
        trailer = std::to_string(reader.Left()) + " extra bytes";
    }
    return out + entries + "trailer " + trailer + "\n";
}

} // namespace

std::string ListContainer(const CBytes& data)
{
    try {
        // The std::runtime_error for a wrong magic passes through unchanged; only the reader's own
        // error is translated.
        return ListContainerOrRaise(data);
    } catch (const CError&) { // the reader ran out of bytes
        throw std::runtime_error("container ends early");
    }
}
