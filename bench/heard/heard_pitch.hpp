#pragma once

#include <vector>

namespace heard {

double median(std::vector<double> values);

// The frequency a listener hears in a square wave, given by the times of its
// rising edges in microseconds: the mean period over stretches of the wave
// that no stall interrupts, so that a late wake-up of a busy machine (a
// click) does not count as pitch.
double pitchHz(const std::vector<long long>& risingUs);

}  // namespace heard
