#include "pwm/find_pwm_chip.hpp"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shared/numbered_entries.hpp"

namespace gpio {
namespace {

// A device-tree property as its big-endian 32-bit cells; none if it is not whole cells.
std::vector<std::uint32_t> cells(const std::filesystem::path& property) {
    std::ifstream in(property, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() % 4 != 0) return {};
    std::vector<std::uint32_t> values;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < 4; ++k) value = value << 8 | static_cast<unsigned char>(bytes[i + k]);
        values.push_back(value);
    }
    return values;
}

// The controller's phandle: on the GPIO device's node, or on its parent's
// (the platform device) where the kernel gives the GPIO device none.
std::optional<std::uint32_t> phandleOf(const std::filesystem::path& gpioDevice) {
    for (const auto& node : {gpioDevice / "of_node", gpioDevice / ".." / "of_node"}) {
        const auto value = cells(node / "phandle");
        if (value.size() == 1) return value[0];
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> findPwmChip(const std::filesystem::path& gpioDevice, unsigned offset,
                                                 const std::filesystem::path& pwmClass) {
    const auto phandle = phandleOf(gpioDevice);
    if (!phandle) return std::nullopt;
    std::error_code ec;
    for (const std::filesystem::path chip : numberedEntries(pwmClass, "pwmchip")) {
        // A device whose driver is unbound holds no line, though its chip may linger.
        if (!std::filesystem::exists(chip / "device" / "driver", ec)) continue;
        const auto gpios = cells(chip / "device" / "of_node" / "gpios");
        if (gpios.size() >= 2 && gpios[0] == *phandle && gpios[1] == offset) return chip;
    }
    return std::nullopt;
}

}  // namespace gpio
