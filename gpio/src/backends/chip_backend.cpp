/*
 * Opens the GPIO chips a ChipBackend was given and turns a wiringPi pin into an output line on one
 * of them. openOutput maps the pin to its Broadcom number, then looks for a line named GPIO<n> on
 * each chip in list order. Only when a single named chip names none of its lines does it fall back
 * to using that number as the offset. Every failure becomes an Error whose remedy depends on
 * whether the chips were named by GPIO_CHIP or found by search.
 */
#include "backends/chip_backend.hpp"

#include <cerrno>
#include <filesystem>

#include "backends/line_busy.hpp"
#include "shared/error.hpp"
#include "shared/numbered_entries.hpp"
#include "shared/pin_map.hpp"

namespace gpio {

namespace {

// An Error from any chip is rethrown through orElse, with advice that fits how the list was made.
std::vector<GpioChip> openChips(const std::vector<std::string>& paths, ChipBackend::Source source) {
    try {
        return openGpioChips(paths);
    } catch (const Error& e) {
        throw e.orElse(source == ChipBackend::Source::Named
                           ? "set GPIO_CHIP to a /dev/gpiochipN, or unset it to search them all"
                           : "set GPIO_CHIP to the chip to use, or GPIO_BACKEND=sim to simulate the pins");
    }
}

}  // namespace

ChipBackend::ChipBackend(const std::vector<std::string>& paths, Source source)
    : chips_(openChips(paths, source)), source_(source) {}

std::unique_ptr<Pin> ChipBackend::openOutput(int pin) {
    // Dereferenced unchecked: callers pass only pins already checked against the header map.
    const int broadcom = *broadcomGpio(pin);
    const std::string name = "GPIO" + std::to_string(broadcom);
    const std::string consumer = programConsumer();
    if (const auto line = findNamedLine(chips_, name))
        return std::make_unique<LineRequest>(line->chip->requestOutput(line->offset, name, consumer));
    // With Source::Named the list holds exactly one chip, so front() is that chip. For GPIO22 on
    // an unnamed chip, line offset 22 is requested.
    if (source_ == Source::Named && !chips_.front().namesLines()) {
        // A chip without line names: its offsets are taken as Broadcom numbers.
        try {
            return std::make_unique<LineRequest>(
                chips_.front().requestOutput(static_cast<unsigned>(broadcom), name, consumer));
        } catch (const LineBusy&) {
            throw;  // whole: its holder may be a kernel PWM that plays the tone
        } catch (const Error& e) {
            throw e.orElse("set GPIO_CHIP to another chip");
        }
    }
    const std::string remedy =
        source_ == Source::Named ? "unset GPIO_CHIP to search every chip"
                                 : "set GPIO_CHIP=/dev/gpiochipN to use line " + std::to_string(broadcom) +
                                       " of a chip whose lines have no names";
    // Error code 0: there is no system cause, only a failed search.
    throw Error("pin " + std::to_string(pin), "no line named " + name + " on " + searchedPaths(chips_), 0, remedy);
}

std::optional<NamedLine> findNamedLine(const std::vector<GpioChip>& chips, const std::string& name) {
    for (const GpioChip& chip : chips)
        if (const auto offset = chip.findLine(name)) return NamedLine{&chip, *offset};
    return std::nullopt;
}

std::string searchedPaths(const std::vector<GpioChip>& chips) {
    std::string searched;
    for (const GpioChip& chip : chips) searched += (searched.empty() ? "" : ", ") + chip.path();
    return searched;
}

std::string programConsumer() {
    // The cut keeps this string equal to the consumer the kernel reports, which GpioChip::request
    // compares against when it waits for a just-ended run of this program.
    return std::string(program_invocation_short_name).substr(0, GPIO_MAX_NAME_SIZE - 1);
}

std::vector<std::string> findGpioChips(const std::filesystem::path& dir) {
    return numberedEntries(dir, "gpiochip");
}

std::vector<GpioChip> openGpioChips(const std::vector<std::string>& paths) {
    std::vector<GpioChip> chips;
    // If one chip throws, those already opened are closed as the vector unwinds.
    for (const std::string& path : paths) chips.emplace_back(path);
    return chips;
}

}  // namespace gpio
