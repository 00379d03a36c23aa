/*
 * Turns the GPIO_BACKEND, GPIO_CHIP and GPIO_SOUND settings into an opened backend and a notice to
 * print. chooseBackend parses the backend name first. It then rejects a chip or sound device named
 * for a backend that cannot use it, and dispatches. With nothing asked for, it uses chips when
 * GPIO_CHIP is set or any /dev/gpiochip* exists, and simulates otherwise. GPIO_TRACE only changes
 * the notice's wording, and chip backends give an empty notice.
 */
#include <string>

#include "backends/backend.hpp"
#include "backends/chip_backend.hpp"
#include "backends/sim_backend.hpp"
#include "backends/sound_backend.hpp"
#include "shared/error.hpp"
#include "shared/settings.hpp"

namespace gpio {
namespace {

enum class Asked { Automatic, Chip, Sim, Sound };

// Only these exact lowercase names match. Any other non-empty value, "Sim" included, throws.
Asked backendChoice(const std::string& name) {
    if (name.empty()) return Asked::Automatic;
    if (name == "chip") return Asked::Chip;
    if (name == "sim") return Asked::Sim;
    if (name == "sound") return Asked::Sound;
    throw Error("GPIO_BACKEND=" + name, "unknown backend", 0, "use chip, sim or sound, or unset it");
}

std::string recording(const std::string& tracePath) {
    return tracePath.empty() ? "set GPIO_TRACE=FILE.vcd or FILE.wav to record them"
                             : "recording them in " + tracePath;
}

ChosenBackend simulated(const std::string& why, const std::string& tracePath) {
    return {std::make_unique<SimBackend>(), "pins are simulated, nothing is driven (" + why + "); " +
                                                recording(tracePath) + ", or GPIO_BACKEND=sound to hear the tone"};
}

ChosenBackend sound(std::string device, const std::string& tracePath) {
    // An unset GPIO_SOUND plays on the device called "default".
    if (device.empty()) device = "default";
    return {openSoundBackend(device), "pins are simulated, the tone is heard on sound device \"" + device +
                                          "\"; " + recording(tracePath)};
}

ChosenBackend chips(const std::string& chosen) {
    if (!chosen.empty()) {
        // The named path is not checked here. ChipBackend's constructor throws if it cannot be
        // opened, with the Named remedy.
        return {std::make_unique<ChipBackend>(std::vector<std::string>{chosen}, ChipBackend::Source::Named), ""};
    }
    const std::vector<std::string> found = findGpioChips();
    // An empty search fails here, so the error names the pattern searched and points to the
    // simulation.
    if (found.empty()) {
        throw Error("/dev/gpiochip*", "no GPIO chip found", 0,
                    "load the board's GPIO driver, or set GPIO_BACKEND=sim to simulate the pins");
    }
    return {std::make_unique<ChipBackend>(found, ChipBackend::Source::Found), ""};
}

}  // namespace

ChosenBackend chooseBackend(const Settings& settings) {
    const std::string& chosenChip = settings.chip;
    const std::string& tracePath = settings.trace;
    const Asked asked = backendChoice(settings.backend);
    const std::string& chosenSound = settings.sound;
    // Checked before the switch, so a named sound device is rejected for every other choice,
    // automatic included.
    if (!chosenSound.empty() && asked != Asked::Sound) {
        throw Error("GPIO_SOUND=" + chosenSound, "a sound device is named but GPIO_BACKEND is not sound", 0,
                    "set GPIO_BACKEND=sound to hear the tone, or unset GPIO_SOUND");
    }
    switch (asked) {
    case Asked::Sound:
        if (!chosenChip.empty()) {
            throw Error("GPIO_CHIP=" + chosenChip, "a chip is named but GPIO_BACKEND=sound", 0,
                        "unset one of them");
        }
        return sound(chosenSound, tracePath);
    case Asked::Chip:
        return chips(chosenChip);
    case Asked::Sim:
        if (!chosenChip.empty()) {
            throw Error("GPIO_CHIP=" + chosenChip, "a chip is named but GPIO_BACKEND=sim", 0,
                        "unset one of them");
        }
        return simulated("GPIO_BACKEND=sim", tracePath);
    case Asked::Automatic:
        break;
    }
    // Nothing asked for: real pins wherever the kernel offers any.
    if (!chosenChip.empty() || !findGpioChips().empty()) return chips(chosenChip);
    // Reached only with no chip named and none found.
    return simulated("no /dev/gpiochip* on this machine", tracePath);
}

}  // namespace gpio
