#include "backends/gpio_chip.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>

#include "backends/line_busy.hpp"
#include "shared/access_remedy.hpp"
#include "shared/error.hpp"

namespace gpio {
namespace {

// A path that is no chip has no remedy here: the caller knows where it came from.
std::string chipRemedy(int err) {
    return accessRemedy(err, err == ENOENT || err == EISDIR ? "" : "check that the GPIO driver is loaded");
}

std::filesystem::path sysfsDevice(dev_t device) {
    return std::filesystem::path("/sys/dev/char") / (std::to_string(major(device)) + ":" + std::to_string(minor(device)));
}

// How long a line's guard may take to let go once its program has ended:
// two ioctls and an exit, a second on the slowest board.
constexpr std::chrono::seconds kEndedGuardWait{1};

// What a holder that gave the kernel no consumer name is called.
constexpr const char* kUnnamedHolder = "the kernel";

// The device number of the GPIO chip at path, held as node, asked of the
// kernel before anything opens it: an open alone arms a watchdog, pulses a
// serial line's DTR, or blocks for ever on a modem line.
dev_t checkedChip(const std::string& path, int node) {
    struct stat st {};
    if (::fstat(node, &st) != 0) {
        const int err = errno;
        throw Error(path, "cannot open the GPIO chip", err, chipRemedy(err));
    }
    if (!S_ISCHR(st.st_mode)) throw Error(path, "not a GPIO chip", 0, "");
    const std::filesystem::path devices = "/sys/dev/char";
    const auto subsystem = sysfsDevice(st.st_rdev) / "subsystem";
    std::error_code ec;
    const std::string kind = std::filesystem::read_symlink(subsystem, ec).filename().string();
    if (ec && !std::filesystem::exists(devices)) {
        throw Error(path, "cannot tell whether it is a GPIO chip: no " + devices.string(), 0, "mount sysfs on /sys");
    }
    if (kind != "gpio") {
        throw Error(path, kind.empty() ? "not a GPIO chip" : "not a GPIO chip but a " + kind + " device", 0, "");
    }
    return st.st_rdev;
}

// The node is held as a path (O_PATH: no driver sees it), checked, and that
// same node then opened through /proc/self/fd, so a node swapped for another
// between the check and the open is never opened. Without /proc it is
// opened by path, and what was opened checked again. No controlling
// terminal and no wait, whatever the path turns out to be.
UniqueFd openChip(const std::string& path, dev_t& device) {
    const UniqueFd node(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!node) {
        const int err = errno;
        throw Error(path, "cannot open the GPIO chip", err, chipRemedy(err));
    }
    device = checkedChip(path, node.get());
    constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    UniqueFd fd(::open(("/proc/self/fd/" + std::to_string(node.get())).c_str(), kFlags));
    if (!fd && errno == ENOENT) fd = UniqueFd(::open(path.c_str(), kFlags));
    if (!fd) {
        const int err = errno;
        throw Error(path, "cannot open the GPIO chip", err, chipRemedy(err));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != device) {
        throw Error(path, "not a GPIO chip: it changed while it was opened", 0, "");
    }
    return fd;
}

std::optional<gpio_v2_line_info> lineInfo(int fd, unsigned offset) {
    gpio_v2_line_info info{};
    info.offset = offset;
    if (ioctl(fd, GPIO_V2_GET_LINEINFO_IOCTL, &info) != 0) return std::nullopt;
    return info;
}

// The first of the chip's lines whose information matches.
template <class Match>
std::optional<unsigned> firstLine(int fd, unsigned lines, Match match) {
    for (unsigned offset = 0; offset < lines; ++offset) {
        const auto info = lineInfo(fd, offset);
        if (info && match(*info)) return offset;
    }
    return std::nullopt;
}

}  // namespace

GpioChip::GpioChip(std::string path) : path_(std::move(path)), fd_(openChip(path_, device_)) {
    gpiochip_info chip{};
    if (ioctl(fd_.get(), GPIO_GET_CHIPINFO_IOCTL, &chip) != 0) {
        throw Error(path_, "not a GPIO chip", errno, "");
    }
    lines_ = chip.lines;
    if (lines_ > 0 && !lineInfo(fd_.get(), 0)) {
        const int err = errno;
        if (err == EINVAL || err == ENOTTY) {
            throw Error(path_, "this kernel lacks the GPIO character device's uAPI v2", err,
                        "update to Linux 5.10 or later");
        }
        throw Error(path_, "cannot read line information", err, chipRemedy(err));
    }
}

std::optional<unsigned> GpioChip::findLine(const std::string& name) const {
    return firstLine(fd_.get(), lines_, [&](const gpio_v2_line_info& info) { return name == info.name; });
}

bool GpioChip::namesLines() const {
    return firstLine(fd_.get(), lines_, [](const gpio_v2_line_info& info) { return info.name[0] != '\0'; })
        .has_value();
}

std::optional<std::string> GpioChip::holder(unsigned offset) const {
    const auto info = lineInfo(fd_.get(), offset);
    if (!info || (info->flags & GPIO_V2_LINE_FLAG_USED) == 0) return std::nullopt;
    return info->consumer[0] != '\0' ? info->consumer : kUnnamedHolder;
}

std::string GpioChip::subject(unsigned offset, const std::string& lineName) const {
    return path_ + " line " + std::to_string(offset) + " (" + lineName + ")";
}

UniqueFd GpioChip::request(unsigned offset, const std::string& lineName, const std::string& consumer,
                           const gpio_v2_line_config& config, const char* as) const {
    const std::string what = subject(offset, lineName);
    if (offset >= lines_) {
        throw Error(what, "no such line: the chip has " + std::to_string(lines_) + " lines", 0, "");
    }
    gpio_v2_line_request request{};
    request.offsets[0] = offset;
    request.num_lines = 1;
    const std::size_t length = std::min(consumer.size(), sizeof request.consumer - 1);
    std::memcpy(request.consumer, consumer.data(), length);
    request.config = config;
    // The most the kernel keeps: a reader held up for tens of milliseconds loses no edge.
    if (config.flags & GPIO_V2_LINE_FLAG_EDGE_RISING) request.event_buffer_size = 16 * GPIO_V2_LINES_MAX;
    // Held under this program's own name, it may be the guard of a run that
    // has just ended, letting it go: a program started again at once waits
    // for that, a little, before the line counts as busy.
    const auto deadline = std::chrono::steady_clock::now() + kEndedGuardWait;
    while (ioctl(fd_.get(), GPIO_V2_GET_LINE_IOCTL, &request) != 0) {
        const int err = errno;
        if (err != EBUSY) throw Error(what, std::string("cannot request the line as ") + as, err, chipRemedy(err));
        const auto held = holder(offset);
        if ((!held || *held == consumer) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        throw LineBusy(what, held.value_or(kUnnamedHolder), err, sysfsDevice(device_), offset);
    }
    return UniqueFd(request.fd);
}

LineRequest GpioChip::requestOutput(unsigned offset, const std::string& lineName,
                                    const std::string& consumer) const {
    // An input until its guard is ready: a program killed before then
    // leaves no output behind, even where a released output stays driven.
    gpio_v2_line_config input{};
    input.flags = GPIO_V2_LINE_FLAG_INPUT;
    UniqueFd fd = request(offset, lineName, consumer, input, "an output");
    const std::string what = subject(offset, lineName);
    auto guard = std::make_unique<Guard>(Watcher::Line{fd.get(), what});
    gpio_v2_line_config output{};
    output.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    output.num_attrs = 1;
    output.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
    output.attrs[0].attr.values = 0;  // starts low
    output.attrs[0].mask = 1;
    if (ioctl(fd.get(), GPIO_V2_LINE_SET_CONFIG_IOCTL, &output) != 0) {
        const int err = errno;
        throw Error(what, "cannot make the line an output", err, chipRemedy(err));
    }
    return LineRequest(std::move(fd), what, std::move(guard));
}

UniqueFd GpioChip::requestEdges(unsigned offset, const std::string& lineName, const std::string& consumer) const {
    gpio_v2_line_config config{};
    config.flags = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING;
    return request(offset, lineName, consumer, config, "an input with edge events");
}

}  // namespace gpio
