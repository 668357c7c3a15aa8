// Builds the container that turns one folder tree into another.
#pragma once

#include "updatelib/generator/BpaFile.h"
#include "updatelib/generator/FileIO.h"

#include <string>

// Files only in the new tree are Added; files only in the old tree Deleted;
// changed files Patched when the compressed delta is smaller than the
// compressed file, else Added (always Added with `full`). Unchanged files
// are left out. Names are relative, "/"-separated and must be well-formed
// UTF-8 without control bytes or backslashes; anything but folders and
// regular files is refused. Answers the container with its MD5 trailer.
CBytes BuildUpdate(const std::string& oldDir, const std::string& newDir, bool full);
// The lists and entries of that container, before it is written.
SBpaContents CollectUpdate(const std::string& oldDir, const std::string& newDir, bool full);
