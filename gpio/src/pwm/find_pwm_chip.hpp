#pragma once

#include <filesystem>
#include <optional>

namespace gpio {

// The PWM chip that the device tree wires to this line, if its driver is bound:
// a pwm-gpio node (dtoverlay=pwm-gpio) or the Pi 5's PIO PWM names its GPIO
// in "gpios" as the controller's phandle and the line's offset. A line's
// consumer label is never asked: any program may set it. gpioDevice is the
// GPIO chip's device in sysfs (/sys/dev/char/MAJOR:MINOR).
std::optional<std::filesystem::path> findPwmChip(const std::filesystem::path& gpioDevice, unsigned offset,
                                                 const std::filesystem::path& pwmClass = "/sys/class/pwm");

}  // namespace gpio
