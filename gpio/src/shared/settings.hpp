#pragma once

#include <cstdlib>
#include <string>

namespace gpio {

// What the user asks of the layer, read from the environment once, at
// set-up, and handed down as values; empty where unset.
struct Settings {
    std::string backend;  // GPIO_BACKEND
    std::string chip;     // GPIO_CHIP
    std::string sound;    // GPIO_SOUND
    std::string trace;    // GPIO_TRACE
    std::string tone;     // GPIO_TONE

    static Settings fromEnvironment() {
        const auto read = [](const char* name) -> std::string {
            const char* value = std::getenv(name);
            return value ? value : "";
        };
        return {read("GPIO_BACKEND"), read("GPIO_CHIP"), read("GPIO_SOUND"), read("GPIO_TRACE"), read("GPIO_TONE")};
    }
};

}  // namespace gpio
