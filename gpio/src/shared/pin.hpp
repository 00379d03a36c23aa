#pragma once

#include "shared/level.hpp"

namespace gpio {

// One output line, whatever drives it. Only the tone generator that owns it
// sets it, from its real-time thread, so implementations need not be
// thread-safe among sets; but set must not lock, allocate or write anything
// that a terminal or a pipe can hold up. What goes wrong there is kept, and
// reported by the generator's ordinary thread through maintain, which may
// run while set does.
class Pin {
public:
    virtual ~Pin() = default;
    // Whether the line took the level: a trace records only edges the pin made.
    virtual bool set(Level level) = 0;
    // At each fault and each new note: reports on standard error what set
    // met since the last call, each cause once, and keeps the pin's guard
    // standing.
    virtual void maintain() {}
};

}  // namespace gpio
