// The byte side of INI files: the save encodings, decoding with byte-order
// mark detection, reading with retries, saving by replacement and the
// ":Tamper" companion that holds the MD5 digest of the bytes last saved.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/hash/Digests.h"

#include <cstdint>
#include <string_view>

enum TIniEncoding : int32_t {
    // Detected on load: the kind of the file found becomes the save
    // encoding. Without a file, saved as ieLatin1.
    ieAuto = 0,
    // One byte per character; characters above U+00FF are saved as "?".
    ieLatin1 = 1,
    // FF FE, then the code units little-endian.
    ieUtf16LE = 2,
    // EF BB BF, then UTF-8.
    ieUtf8 = 3,
};

// The mode a new INI file is created with, less the umask.
constexpr uint32_t kIniDefaultCreateMode = 0666;

// The text of a file's bytes. A file of more than 2 bytes that starts with
// FF FE is UTF-16LE (an odd last byte is dropped), one that starts with
// EF BB BF is UTF-8; anything else is Latin-1. `found` receives the kind.
UnicodeString DecodeIniBytes(const RawByteString& bytes, TIniEncoding& found);
// The bytes of the text in the encoding (ieAuto as ieLatin1), byte-order
// mark included.
RawByteString EncodeIniText(std::u16string_view text, TIniEncoding encoding);

// Reads the whole file. A file that exists but cannot be opened (locked by
// another holder) is tried up to 10 times, sleeping 3 x i ms after the i-th
// failure. False when it could not be opened.
bool ReadIniFileBytes(const UnicodeString& fileName, RawByteString& bytes);

// How ReadIniFileBytes waits between its tries (milliseconds).
using TIniRetryWaitProc = void (*)(uint32_t milliseconds);
// Replaces that wait for the whole process (nil: a real sleep).
void SetIniRetryWaitProc(TIniRetryWaitProc proc);

// Makes the bytes the file's whole content; False when the file was left as
// it was. An existing file is first opened with its lock, which fails when
// another holder has it locked exclusively; the file is then replaced whole
// (ReplaceFileBytes, base/io/FileReplace.h: a symbolic link is resolved and
// its target replaced, the old mode kept, a file made anew gets createMode
// less the umask), so that a crash or a full disk leaves either the old or
// the new content. Files that are not regular files (devices) are written
// in place, as is an existing file whose folder we may not write; when that
// write fails, the old bytes are written back (best effort) and a failed
// truncation raises EStreamError.
bool SaveIniFileBytes(const UnicodeString& fileName, const RawByteString& bytes, uint32_t createMode);

// The companion's name: the file's name with ":Tamper" appended.
UnicodeString TamperFileName(const UnicodeString& fileName);
// The first 16 bytes of the companion; False when it cannot be opened or
// holds fewer bytes.
bool ReadTamperDigest(const UnicodeString& fileName, TMD5Digest& digest);
// Writes the digest at the start of the companion (created when missing,
// never truncated); a companion that cannot be opened is left as it was.
void WriteTamperDigest(const UnicodeString& fileName, const TMD5Digest& digest);
