// Saving a file whole or not at all: the new content goes to a temporary
// file in the file's own folder, which is flushed to disk (unless the caller
// says rflNoFlush) and renamed over the file, so that a crash, a full disk
// or a failed write leaves either the old content or the new one, never an
// empty, truncated or mixed file.
//
// The temporary file is "." + the file's name + "." + 16 hexadecimal digits
// + ".tmp", made exclusively (an existing name is never reused); it is
// deleted again whenever the save fails. A symbolic link in the file's place
// is followed and its target replaced, so the link stays. The replacement
// keeps the old file's permission bits (and its owner, where allowed); a
// file made anew gets createMode less the umask. After the rename the folder
// is flushed too (best effort: the save has succeeded by then).
//
// Nothing raises for a file-system failure. A folder in the file's place, a
// folder that takes no new file (not writable, no free entry), a failed
// write, flush or rename: the result is not frSaved and the old file is left
// exactly as it was. An exception from the writer deletes the temporary file
// and passes on to the caller. Any thread may call; two saves of one file at
// once leave one of the two contents.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/io/Streams.h"

#include <cstdint>
#include <functional>
#include <string_view>

enum TReplaceFileResult : int32_t {
    frSaved = 0,
    // The temporary file could not be made; errno tells why (EACCES for a
    // folder the caller may not write, ENOSPC for a full one).
    frNoTempFile = 1,
    // The name is a folder, the writer answered false, or writing, flushing
    // or renaming failed.
    frFailed = 2,
};

// Writes the new content into the stream it is given; False gives up the
// save. Short writes of the stream raise (TStream::WriteBuffer) or answer
// fewer bytes (Write); a stream write error is also caught by the flush.
using TReplaceFileWriter = std::function<bool(TStream*)>;

// Whether the new content is flushed to disk before the rename.
enum TReplaceFileFlush : int32_t {
    rflFlush = 0,
    // For files whose reader checks them and can fetch them again (cache
    // files checked by size): a crash may leave them empty, never mixed.
    rflNoFlush = 1,
};

// Replaces the content of the file by what the writer writes.
TReplaceFileResult ReplaceFileWith(std::u16string_view fileName, uint32_t createMode,
                                   const TReplaceFileWriter& write, TReplaceFileFlush flush = rflFlush);
// Replaces the content of the file by the bytes.
TReplaceFileResult ReplaceFileBytes(std::u16string_view fileName, const RawByteString& bytes,
                                    uint32_t createMode = 0666);
// Deletes what saves of the file cut off by a crash or a kill left: the
// temporary files of its name last changed at least the given seconds ago
// (younger ones may belong to a save still under way in another process).
// Answers how many went; a folder that cannot be read answers 0.
int32_t RemoveStaleReplaceTemps(std::u16string_view fileName, int64_t olderThanSeconds = 600);
// Writes all bytes at the stream's position in as many writes as it takes;
// False when a write answers nothing.
bool WriteStreamBytes(TStream* stream, std::string_view bytes);
// The UTF-8 name with symbolic links of its last part followed (a dangling
// link gives the name it points at): the name that a save replaces.
RawByteString ResolveLinkedFileName(RawByteString path);
