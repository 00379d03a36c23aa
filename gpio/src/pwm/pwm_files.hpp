#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "pwm/pwm_steps.hpp"

namespace gpio {

// Channel 0's file for an attribute (period, duty_cycle, enable).
const char* pwmFileName(PwmAttribute attribute);

// One value, one write, as sysfs wants it (O_TRUNC, as a shell would).
// Returns 0 or the errno.
int writePwmValue(const std::filesystem::path& file, std::int64_t value);

// Throws Error: a file that cannot be read is no setting of 0, and one that
// has vanished (its driver unbound) is named as gone.
std::int64_t readPwmValue(const std::filesystem::path& file);

// What to do when the kernel refuses a PWM file, by its errno.
std::string pwmAccessRemedy(int err);

}  // namespace gpio
