// The public tone calls: C linkage, errors turned into one line and -1.
#include <softTone.h>

#include <cerrno>
#include <exception>
#include <string>

#include "layer/layer.hpp"
#include "shared/error.hpp"
#include "tone/tone.hpp"

// Keeps the header's frequency ceiling and the tone's own limit equal at compile time.
static_assert(SOFT_TONE_MAX_FREQ == gpio::Tone::kMaxHz);

namespace {

int refuse(const gpio::Error& error) {
    gpio::report(error);
    // An Error without a code still sets errno, to EINVAL, so a caller that checks errno after -1
    // always finds one.
    errno = error.code() ? error.code().value() : EINVAL;
    return -1;
}

}  // namespace

extern "C" int softToneCreate(int pin) {
    try {
        gpio::Layer::instance().createTone(pin);
        return 0;
    } catch (const gpio::Error& e) {
        return refuse(e);
    } catch (const std::exception& e) {
        // Anything else thrown is wrapped the same way, so no exception crosses the C boundary.
        return refuse(gpio::Error("pin " + std::to_string(pin), "cannot start a tone", 0, e.what()));
    }
}

extern "C" void softToneWrite(int pin, int freq) { gpio::Layer::instance().writeTone(pin, freq); }
