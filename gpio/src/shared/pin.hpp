#pragma once

#include "shared/level.hpp"

namespace gpio {

// One output line, whatever drives it. Only the tone generator that owns it
// sets it, so implementations need not be thread-safe.
class Pin {
public:
    virtual ~Pin() = default;
    // Whether the line took the level: a trace records only edges the pin made.
    virtual bool set(Level level) = 0;
};

}  // namespace gpio
