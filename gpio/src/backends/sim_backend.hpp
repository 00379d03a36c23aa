#pragma once

#include <memory>

#include "backends/backend.hpp"

namespace gpio {

// A pin with nothing behind it: its trace, where one is asked for, is all there is to see.
class SimPin : public Pin {
public:
    bool set(Level /*level*/) override { return true; }
};

class SimBackend : public Backend {
public:
    std::unique_ptr<Pin> openOutput(int /*pin*/) override { return std::make_unique<SimPin>(); }
};

}  // namespace gpio
