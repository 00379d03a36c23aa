/*
 * Hands each frequency, already clamped by Tone, to the pin's own tone and then to the sound
 * device; destruction silences the device.
 */
#include "sound/heard_tone.hpp"

namespace gpio {

HeardTone::HeardTone(std::unique_ptr<Tone> simulated, std::shared_ptr<AlsaSound> sound)
    : simulated_(std::move(simulated)), sound_(std::move(sound)) {}

HeardTone::~HeardTone() { sound_->setFrequency(0); }

void HeardTone::play(int hz) {
    simulated_->setFrequency(hz);
    sound_->setFrequency(hz);
}

}  // namespace gpio
