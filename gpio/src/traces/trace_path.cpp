/*
 * Opens a trace's path one name at a time from an O_PATH descriptor of the root or working
 * directory, so that each directory and symbolic link is judged by fstat on what was actually
 * opened, not on a name that could change meanwhile. Walk keeps the names left, the directory it
 * stands in and how messages name it; follow splices a link's target into the names left.
 * openTracePath then examines the opened file and applies refusal, the one rule that needs the
 * directory that holds it.
 */
#include "traces/trace_path.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <unistd.h>


namespace gpio {
namespace {

// Counted over the whole walk, not per name, so a loop of links ends with ELOOP.
constexpr int kMostLinks = 40;  // the kernel's own limit
constexpr const char* kOwnPath = "trace to a path of your own";

bool ownedByUserOrRoot(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

// "a//./b/" gives a, b: empty names and "." are dropped, while ".." is kept and walked like any
// other name.
std::deque<std::string> components(const std::string& path) {
    std::deque<std::string> names;
    for (std::size_t at = 0; at < path.size();) {
        // Past the last slash find gives npos; min makes the last name run to the end.
        const std::size_t slash = std::min(path.find('/', at), path.size());
        const std::string name = path.substr(at, slash - at);
        if (!name.empty() && name != ".") names.push_back(name);
        at = slash + 1;
    }
    return names;
}

class Walk {
public:
    explicit Walk(std::string path) : path_(std::move(path)), rest_(components(path_)) {
        // A relative path starts in the working directory, which is checked like any other.
        const char* start = !path_.empty() && path_.front() == '/' ? "/" : ".";
        enter(UniqueFd(::open(start, O_PATH | O_DIRECTORY | O_CLOEXEC)), start);
    }

    TracePath open() {
        // A path with no names, such as "/" or ".", names a directory, never a file.
        if (rest_.empty()) fail(EISDIR);
        for (int links = 0;;) {
            const std::string name = rest_.front();
            rest_.pop_front();
            const std::string shown = (shown_ == "/" ? "" : shown_) + "/" + name;
            int err = 0;
            // Only the last name is opened as the file. O_NOFOLLOW makes a link fail so it is
            // judged first, and O_NONBLOCK makes a FIFO with no reader fail with ENXIO rather than
            // wait.
            if (rest_.empty()) {
                UniqueFd file(::openat(dir_.get(), name.c_str(),
                                       O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0644));
                // The entry stat is left empty; openTracePath fills it from the opened file.
                if (file) return {std::move(file), {}, dirStat_};
                err = errno;  // ELOOP for a link, or EACCES where the kernel protects links
            }
            // Reached for every earlier name, and for a last name that would not open, to see
            // whether it is a link.
            UniqueFd next(::openat(dir_.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            struct stat st {};
            // When the last name would not open and cannot be looked at either, the open's error
            // is the one reported.
            if (!next || ::fstat(next.get(), &st) != 0) fail(err != 0 ? err : errno);
            // A last name that failed for a reason other than being a link ends the walk with the
            // open's error.
            if (err != 0 && !S_ISLNK(st.st_mode)) fail(err);
            if (S_ISLNK(st.st_mode)) {
                if (++links > kMostLinks) fail(ELOOP);
                follow(next.get(), shown, st);
            } else if (S_ISDIR(st.st_mode)) {
                enter(std::move(next), shown);
            } else {
                fail(ENOTDIR);
            }
        }
    }

private:
    [[noreturn]] void fail(int err) const {
        // ENXIO is what a non-blocking write open of a FIFO gives when nothing reads it.
        if (err == ENXIO) throw Error(path_, "nothing reads this FIFO", 0, "start its reader first, then the program");
        throw Error(path_, "cannot create the trace file", err, "choose a writable path");
    }

    void enter(UniqueFd dir, const std::string& shown) {
        struct stat st {};
        if (!dir || ::fstat(dir.get(), &st) != 0) fail(errno);
        const std::string named = shown == "." ? "the working directory" : shown;
        if (!ownedByUserOrRoot(st)) throw Error(path_, named + " is a directory another user owns", 0, kOwnPath);
        // Without the sticky bit anyone may rename or replace the entries of such a directory.
        if ((st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0) {
            throw Error(path_, named + " is a directory anyone may write to, without the sticky bit", 0, kOwnPath);
        }
        dir_ = std::move(dir);
        dirStat_ = st;
        shown_ = shown;
    }

    // The link's target takes its place in what is left to walk.
    void follow(int link, const std::string& shown, const struct stat& st) {
        if (!ownedByUserOrRoot(st)) {
            throw Error(path_, shown + " is a symbolic link another user made", 0, "remove it, or " + std::string(kOwnPath));
        }
        std::string target(PATH_MAX, '\0');
        // An empty name makes readlinkat read the link the O_PATH descriptor stands for.
        const ssize_t n = ::readlinkat(link, "", target.data(), target.size());
        // An empty target is taken as a missing file.
        if (n <= 0) fail(n < 0 ? errno : ENOENT);
        target.resize(static_cast<std::size_t>(n));
        const std::deque<std::string> names = components(target);
        rest_.insert(rest_.begin(), names.begin(), names.end());
        // An absolute target restarts at the root; a relative one goes on from dir_, the directory
        // holding the link.
        if (target.front() == '/') enter(UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), "/");
        if (rest_.empty()) fail(EISDIR);
    }

    const std::string path_;
    std::deque<std::string> rest_;  // the names still to walk
    UniqueFd dir_;                  // where the walk stands, checked
    struct stat dirStat_ {};
    std::string shown_;  // how messages name it
};

}  // namespace

TracePath openTracePath(const std::string& path) {
    TracePath opened = Walk(path).open();
    // Taken from the open descriptor, so it describes the very file written even if its name was
    // swapped since.
    if (::fstat(opened.file.get(), &opened.entry) != 0) {
        throw Error(path, "cannot examine the trace file", errno, "choose another path");
    }
    if (auto refused = refusal(path, opened.dir, opened.entry)) throw *refused;
    return opened;
}

std::optional<Error> refusal(const std::string& path, const struct stat& dir, const struct stat& entry) {
    // A directory writable by others without the sticky bit never reaches here: enter refused it.
    const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
    if (!shared) return std::nullopt;
    // As the kernel's protected_fifos decides: only what is ours or the directory owner's.
    if (S_ISFIFO(entry.st_mode) && entry.st_uid != ::geteuid() && entry.st_uid != dir.st_uid)
        return Error(path, "a FIFO another user made in a shared directory", 0, "remove it, or " + std::string(kOwnPath));
    // Where the kernel's protected_hardlinks is off, emptying it would destroy that file.
    if (S_ISREG(entry.st_mode) && entry.st_nlink > 1)
        return Error(path, "a file with other hard links in a shared directory", 0, "remove it, or " + std::string(kOwnPath));
    // Devices, and regular files with a single link, pass.
    return std::nullopt;
}

}  // namespace gpio
