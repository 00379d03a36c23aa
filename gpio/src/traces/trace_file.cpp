/*
 * Holds the descriptor openTracePath returns for a trace and writes records to it unbuffered. The
 * constructor locks and empties the file before any record goes in. append adds whole records at
 * the end, and overwrite rewrites bytes already written at fixed offsets. A failed write, or
 * close, reports and drops the descriptor, and every later call then writes nothing.
 */
#include "traces/trace_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "shared/error.hpp"
#include "traces/sigpipe_guard.hpp"
#include "traces/trace_path.hpp"

static_assert(sizeof(off_t) == 8, "a trace reaches its 4 GiB limit only with 64-bit file offsets");

namespace gpio {
namespace {

// Advice by errno: EPIPE means the reader left; ENOSPC, EDQUOT and EFBIG mean no room or a size
// cap; anything else points at the medium.
std::string writeRemedy(int err) {
    if (err == EPIPE) return "its reader has gone; keep the reader running while the program plays";
    if (err == ENOSPC || err == EDQUOT || err == EFBIG) return "free some space or trace to another disk";
    return "check the disk or device the trace is on";
}

}  // namespace

TraceFile::TraceFile(std::string path) : path_(std::move(path)) {
    // Not emptied yet: the file may turn out to be another process's trace.
    TracePath opened = openTracePath(path_);
    fd_ = std::move(opened.file);
    regular_ = S_ISREG(opened.entry.st_mode);
    // Devices are shared by nature: /dev/null is no one's trace.
    const bool lockable = regular_ || S_ISFIFO(opened.entry.st_mode);
    // EWOULDBLOCK alone means another holder; any other flock failure is passed over and the trace
    // goes on unlocked.
    if (lockable && ::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        throw Error(path_, "the trace file is in use by another process", 0,
                    "give each process its own path");
    }
    if (regular_ && ::ftruncate(fd_.get(), 0) != 0) {
        throw Error(path_, "cannot empty the trace file", errno,
                    "choose a writable path");
    }
    // From here on a full pipe makes the trace's own thread wait, nothing else.
    const int flags = ::fcntl(fd_.get(), F_GETFL);
    // The path was opened without waiting so that a FIFO with no reader fails at once; writes must
    // now block rather than fail with EAGAIN.
    if (flags >= 0) ::fcntl(fd_.get(), F_SETFL, flags & ~O_NONBLOCK);
}

void TraceFile::append(std::string_view bytes) {
    std::optional<SigpipeGuard> guard;
    // The guard is held for the whole record, and only for pipes and devices, the outputs whose
    // writes can meet EPIPE.
    if (!regular_) guard.emplace();
    const off_t recordStart = appended_;
    // An empty fd_ (closed or failed) skips the record. A short write loops on with what is left.
    while (fd_ && !bytes.empty()) {
        const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            // EPIPE is the error that comes with SIGPIPE, so only then is a raised signal taken.
            if (err == EPIPE && guard) guard->takeRaisedSignal();
            // A full disk may have taken half a record: the file ends at the last whole one.
            if (regular_ && appended_ != recordStart && ::ftruncate(fd_.get(), recordStart) == 0)
                appended_ = recordStart;
            // fail drops the descriptor, so every later record is skipped.
            return fail(err);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        appended_ += n;
    }
}

// pwrite leaves the file offset where it is, so appends after it still go to the end.
void TraceFile::overwrite(std::size_t offset, std::string_view bytes) {
    while (fd_ && !bytes.empty()) {
        const ssize_t n =
            ::pwrite(fd_.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::size_t>(n);
    }
}

// Only the first close or failure reports; later calls find fd_ empty.
void TraceFile::close(std::string_view why) {
    if (!fd_) return;
    report(Error(path_, "trace stopped", 0, why));
    fd_ = UniqueFd();
}

void TraceFile::fail(int err) {
    report(Error(path_, "cannot write the trace, recording stops here", err, writeRemedy(err)));
    fd_ = UniqueFd();
}

}  // namespace gpio
