// Walking folders: a search record over the entries of one folder that match
// a shell wildcard, and a collector that lists a folder's entries (optionally
// recursive) into a string list.
//
// Names are UTF-16 at the interface and UTF-8 for the system calls. Nothing
// here raises for a file-system failure; entries that vanish or cannot be
// examined during a walk are skipped. A recursive walk never descends into a
// symbolic link, so link loops cannot make it run away. Each search record is
// used by one thread; the routines keep no shared state.
#pragma once

#include "base/core/CoreTypes.h"

#include <cstdint>
#include <string_view>

class TUnicodeStringList;

// Attribute bits of a search record.
constexpr uint32_t faReadOnly = 1;   // the owner-write permission bit is clear
constexpr uint32_t faSysFile = 4;    // character or block device, FIFO or socket
constexpr uint32_t faDirectory = 16; // a folder

// The state of one folder search.
struct TUnicodeSearchRec
{
    int64_t Size = 0;   // size of the current entry in bytes
    uint32_t Attr = 0;  // fa* bits
    UnicodeString Name; // the entry's name, no folder part
    TDateTime Time = 0; // modification time in UTC, whole seconds

    // True when the current entry itself is a symbolic link (Size, Attr and
    // Time then describe its target unless links are not followed).
    bool IsLink = false;

    // Private: the open directory stream (nil when closed), the searched
    // folder with a trailing "/", the wildcard, and whether entries are
    // examined through their links.
    void* DirHandle = nullptr;
    RawByteString SearchDir;
    RawByteString Mask;
    bool FollowLinks = true;

    TUnicodeSearchRec() = default;
    TUnicodeSearchRec(const TUnicodeSearchRec&) = delete;
    TUnicodeSearchRec& operator=(const TUnicodeSearchRec&) = delete;
    // Closes a stream that is still open.
    ~TUnicodeSearchRec();
};

// Path is a folder part followed by a wildcard ("dir/*"); an empty folder
// part means the current folder. Names match under the system's file-name
// matcher without flags: "*" and "?" also match a leading "." (so ".", ".."
// and hidden names match "*"). Entries come in directory order. With
// followLinks an entry is examined through its links and skipped when the
// target cannot be examined; without it a link is reported as itself (a
// file entry, even when dangling). False when the folder cannot be opened or
// no entry matches; the stream is then closed.
bool UnicodeFindFirst(std::u16string_view path, TUnicodeSearchRec& rec, bool followLinks = true);
// True when a further matching entry was found.
bool UnicodeFindNext(TUnicodeSearchRec& rec);
// Closes the directory stream; harmless on a closed record.
void UnicodeFindClose(TUnicodeSearchRec& rec);

// EnumFolderEntries flags.
constexpr uint32_t efFolders = 1;    // add folders
constexpr uint32_t efFiles = 2;      // add files (every entry that is not a folder)
constexpr uint32_t efRecursive = 4;  // descend into sub-folders (never through a link)
constexpr uint32_t efLowerCase = 8;  // add lines in locale lower case
constexpr uint32_t efFirstOnly = 16; // stop a folder's walk after its first added entry
constexpr uint32_t efBareNames = 64; // add names without the folder part
// Examine entries without following links: a link, to a folder or dangling,
// is added as a file.
constexpr uint32_t efNoFollowLinks = 128;

// Answers True to stop the walk of the current folder.
using TEnumFolderCallback = bool (*)(void* data);

// Adds the entries of Folder that match Mask to List, each with the object
// value 0 (file) or 1 (folder). "." and ".." are never added. With
// efRecursive a sub-folder whose name matches Mask is walked (with the same
// arguments) before the folder itself is added, so the list can be deleted
// front to back; sub-folders whose names do not match are not walked. A stop
// (callback or efFirstOnly) inside a sub-folder ends only that sub-folder's
// walk. TotalSize, when given, grows by the size of every added entry.
void EnumFolderEntries(std::u16string_view folder, TUnicodeStringList* list, uint32_t flags,
                       std::u16string_view mask = u"*", TEnumFolderCallback callback = nullptr,
                       void* data = nullptr, int64_t* totalSize = nullptr);
// The number of entries that EnumFolderEntries would add.
int32_t CountFolderEntries(std::u16string_view folder, uint32_t flags, std::u16string_view mask = u"*",
                           TEnumFolderCallback callback = nullptr, void* data = nullptr);

// Receives one entry of ListFolderNames: its bare name and whether it is a
// folder.
using TFolderNameSink = void (*)(void* data, UnicodeString name, bool isFolder);

// Hands every entry of Folder to Sink in directory order, "." and ".."
// left out: the same entries and kinds as EnumFolderEntries(folder, list,
// efFolders | efFiles | efBareNames), links followed and entries whose link
// target cannot be examined skipped. Only entries whose kind the directory
// listing does not give are examined (see FolderEntryKind), so a large
// folder of plain files and folders costs no file status calls. Nothing
// for a folder that cannot be opened.
void ListFolderNames(std::u16string_view folder, TFolderNameSink sink, void* data);

// The kind of the entry Name of the open directory DirFd whose listed type
// (a dirent d_type) is Type: 1 a folder, 0 anything else, -1 skipped (a link
// whose target cannot be examined, or an entry gone). A link or an unknown
// type (file systems that report none) is examined through its links; other
// types are taken as listed.
int FolderEntryKind(int dirFd, const char* name, unsigned char type);
