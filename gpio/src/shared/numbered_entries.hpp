#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace gpio {

// The entries of dir named prefix followed by digits (gpiochipN, pwmchipN), in
// number order: pwmchip2 before pwmchip10, as the kernel numbered them.
std::vector<std::string> numberedEntries(const std::filesystem::path& dir, const std::string& prefix);

}  // namespace gpio
