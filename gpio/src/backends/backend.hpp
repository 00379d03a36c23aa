#pragma once

#include <memory>
#include <string>

#include "shared/pin.hpp"
#include "shared/settings.hpp"
#include "tone/tone.hpp"

namespace gpio {

// What drives the pins: the kernel's GPIO chips or a simulation.
class Backend {
public:
    virtual ~Backend() = default;
    // The pin (wiringPi numbering, already checked against the header map)
    // as an output driven low. Throws Error when it cannot be had.
    virtual std::unique_ptr<Pin> openOutput(int pin) = 0;
    // The pin's tone, also sent to this backend's sound device where it has
    // one: as it is, for all but the sound backend.
    virtual std::unique_ptr<Tone> withSound(std::unique_ptr<Tone> tone) { return tone; }
};

struct ChosenBackend {
    std::unique_ptr<Backend> backend;
    std::string notice;  // to say once set-up has succeeded, or empty
};

// The backend the settings ask for (GPIO_BACKEND, GPIO_CHIP, GPIO_SOUND),
// opened; GPIO_TRACE only shapes its notice. Throws Error when it cannot be
// set up.
ChosenBackend chooseBackend(const Settings& settings);

}  // namespace gpio
