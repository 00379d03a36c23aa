/*
 * Reads and writes single integers in a sysfs PWM channel's files, each through a descriptor
 * opened for that call and closed on return. Writes return an errno and leave the message to the
 * caller; reads throw Error, telling a file that has vanished from one that cannot be read. Each
 * error message carries the remedy that pwmAccessRemedy picks by errno.
 */
#include "pwm/pwm_files.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "shared/access_remedy.hpp"
#include "shared/error.hpp"
#include "shared/unique_fd.hpp"

namespace gpio {

const char* pwmFileName(PwmAttribute attribute) {
    switch (attribute) {
    case PwmAttribute::Period:
        return "period";
    case PwmAttribute::DutyCycle:
        return "duty_cycle";
    case PwmAttribute::Enable:
        return "enable";
    }
    // Reached only for a value outside the enum.
    return "";
}

int writePwmValue(const std::filesystem::path& file, std::int64_t value) {
    const UniqueFd fd(::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!fd) return errno;
    const std::string text = std::to_string(value) + "\n";
    return ::write(fd.get(), text.data(), text.size()) < 0 ? errno : 0;
}

std::int64_t readPwmValue(const std::filesystem::path& file) {
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    // One byte is held back so the buffer stays NUL-terminated for strtoll, whatever read returns.
    char text[32] = {};
    const ssize_t got = fd ? ::read(fd.get(), text, sizeof text - 1) : -1;
    if (got > 0) return std::strtoll(text, nullptr, 10);
    // An empty read sets no errno of its own, so it is reported as EIO.
    const int err = got == 0 ? EIO : errno;
    // ENOENT or ENODEV mean the file or its device went away, not that access was refused.
    if (err == ENOENT || err == ENODEV) {
        throw Error(file.string(), "the PWM's file is gone, its driver unbound or the channel unexported", err,
                    "see what unbound it (dmesg), then start the program again");
    }
    throw Error(file.string(), "cannot read the PWM", err, pwmAccessRemedy(err));
}

std::string pwmAccessRemedy(int err) {
    return accessRemedy(err, "check the PWM overlay in config.txt");
}

}  // namespace gpio
