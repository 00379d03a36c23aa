#pragma once

#include <cerrno>
#include <string>

namespace gpio {

// What to do about a device the layer may not open: one wording for every
// device, otherwise for any other errno.
inline std::string accessRemedy(int err, std::string otherwise) {
    return err == EACCES || err == EPERM ? "run as root or join the gpio group" : std::move(otherwise);
}

}  // namespace gpio
