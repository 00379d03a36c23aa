#pragma once

#include <optional>
#include <string>
#include <sys/stat.h>

#include "shared/error.hpp"
#include "shared/unique_fd.hpp"

namespace gpio {

// A trace's file, opened for writing, with what it is and the directory that holds it.
struct TracePath {
    UniqueFd file;
    struct stat entry;
    struct stat dir;
};

// Resolves path one component at a time, as the kernel would, judging each
// link and directory before it is followed: one that belongs to neither this
// user nor root, or a directory that others may write to without the sticky
// bit, lets another user choose where the trace goes, and is refused. The
// file is opened write-only, created 0644 if missing, not emptied, and
// without waiting (a FIFO must already have its reader), and then judged by
// refusal. Throws Error naming the path, what was refused and what to do.
TracePath openTracePath(const std::string& path);

// Why the file entry, found in dir, may not be written and emptied as a
// trace, or nothing when it may. In a shared directory such as /tmp anyone may
// plant a name: a FIFO another user made there, or a hard link to someone
// else's file, is refused.
std::optional<Error> refusal(const std::string& path, const struct stat& dir, const struct stat& entry);

}  // namespace gpio
