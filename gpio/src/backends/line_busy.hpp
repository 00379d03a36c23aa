#pragma once

#include <filesystem>
#include <string>

#include "shared/error.hpp"

namespace gpio {

// A line that another consumer holds: another program, a kernel driver, or
// a kernel PWM that can play the tone itself.
class LineBusy : public Error {
public:
    LineBusy(const std::string& subject, std::string holder, int err, std::filesystem::path chipDevice,
             unsigned offset)
        : Error(subject, "line busy, held by \"" + holder + "\"", err,
                "stop that program or free the line, or use another pin"),
          chipDevice_(std::move(chipDevice)), offset_(offset) {}

    // The chip's device in sysfs (/sys/dev/char/MAJOR:MINOR) and the line's offset on it.
    const std::filesystem::path& chipDevice() const { return chipDevice_; }
    unsigned offset() const { return offset_; }

private:
    std::filesystem::path chipDevice_;
    unsigned offset_;
};

}  // namespace gpio
