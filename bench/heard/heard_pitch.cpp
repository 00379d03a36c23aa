#include "heard_pitch.hpp"

#include <algorithm>
#include <cmath>

namespace heard {

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

double pitchHz(const std::vector<long long>& risingUs) {
    std::vector<double> periods;
    for (std::size_t i = 1; i < risingUs.size(); ++i)
        periods.push_back(static_cast<double>(risingUs[i] - risingUs[i - 1]));
    if (periods.empty()) return 0.0;
    const double typical = median(periods);
    // The tone keeps its own schedule: a late edge does not move the next
    // one, so over a stretch without a stall the edges' lateness cancels
    // out. A stall, a late start or a gap in a recorded sound (a sound
    // server's underrun, which moves every later sample) breaks a stretch:
    // any period a tenth off the typical one, since a gap of a third of a
    // period read a note 0.6% flat. In each stretch the period is measured
    // over half its length, from every starting edge, and the median of all
    // those is the pitch: a click neither counts nor tips it one way.
    std::vector<double> spans;
    std::size_t first = 0;
    for (std::size_t i = 0; i <= periods.size(); ++i) {
        if (i < periods.size() && std::abs(periods[i] - typical) <= 0.1 * typical) continue;
        const std::size_t edges = i - first + 1;  // risingUs[first..i]
        const std::size_t lag = std::max<std::size_t>(1, edges / 2);
        for (std::size_t k = first; k + lag <= i; ++k)
            spans.push_back(static_cast<double>(risingUs[k + lag] - risingUs[k]) / static_cast<double>(lag));
        first = i + 1;
    }
    return spans.empty() ? 1e6 / typical : 1e6 / median(spans);
}

}  // namespace heard
