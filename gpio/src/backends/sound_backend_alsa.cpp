/*
 * Opens an ALSA device for a backend whose pins stay simulated. The first tone passed through
 * withSound is wrapped to be heard on that device, and every later one is returned unchanged.
 */
#include <memory>

#include "backends/sim_backend.hpp"
#include "backends/sound_backend.hpp"
#include "shared/error.hpp"
#include "sound/alsa_sound.hpp"
#include "sound/heard_tone.hpp"

namespace gpio {
namespace {

// One voice: the device plays the first tone started; the program has one.
class SoundBackend : public SimBackend {
public:
    explicit SoundBackend(std::shared_ptr<AlsaSound> sound) : sound_(std::move(sound)) {}

    std::unique_ptr<Tone> withSound(std::unique_ptr<Tone> tone) override {
        if (soundTaken_) return tone;
        soundTaken_ = true;
        return std::make_unique<HeardTone>(std::move(tone), sound_);
    }

private:
    std::shared_ptr<AlsaSound> sound_;
    bool soundTaken_ = false;
};

}  // namespace

std::unique_ptr<Backend> openSoundBackend(const std::string& device) {
    try {
        return std::make_unique<SoundBackend>(std::make_shared<AlsaSound>(device, "GPIO_SOUND"));
    } catch (const Error& e) {
        throw e.orElse("use GPIO_BACKEND=sim");
    }
}

}  // namespace gpio
