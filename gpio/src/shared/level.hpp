/*
 * The pin's two output levels, and a function that flips one.
 */
#pragma once

namespace gpio {

enum class Level { Low, High };

constexpr Level opposite(Level level) { return level == Level::High ? Level::Low : Level::High; }

}  // namespace gpio
