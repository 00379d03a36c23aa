#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backends/backend.hpp"
#include "backends/gpio_chip.hpp"

namespace gpio {

// Real pins through the kernel's GPIO chips. A pin's line is found by its
// Broadcom name, GPIO<n>, on any chip, as Raspberry Pi kernels name the
// header's lines on every model. A single chip named by GPIO_CHIP whose lines
// have no names at all is taken to number its lines by Broadcom GPIO.
class ChipBackend : public Backend {
public:
    // Where the chips came from: the one GPIO_CHIP names, or every chip found.
    enum class Source { Named, Found };

    // Opens every chip on the list. Throws Error when one fails.
    ChipBackend(const std::vector<std::string>& paths, Source source);

    std::unique_ptr<Pin> openOutput(int pin) override;

private:
    std::vector<GpioChip> chips_;
    Source source_;
};

// A line found by its name: the first of the chips that has it, and where.
struct NamedLine {
    const GpioChip* chip;
    unsigned offset;
};
std::optional<NamedLine> findNamedLine(const std::vector<GpioChip>& chips, const std::string& name);
// The chips' paths, "/dev/gpiochip0, /dev/gpiochip1": where a search looked.
std::string searchedPaths(const std::vector<GpioChip>& chips);

// The consumer this program's lines are held as, as the kernel keeps it:
// the program's name, cut to GPIO_MAX_NAME_SIZE with its NUL.
std::string programConsumer();

// /dev/gpiochip0, /dev/gpiochip1, ... as they exist, in number order.
std::vector<std::string> findGpioChips(const std::filesystem::path& dir = "/dev");
// Opens each of them. Throws Error when one fails.
std::vector<GpioChip> openGpioChips(const std::vector<std::string>& paths = findGpioChips());

}  // namespace gpio
