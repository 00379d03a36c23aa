/*
 * Picks a trace encoder by format and wraps it in a TraceWriter, which owns it and feeds it from
 * its own thread.
 */
#include "traces/open_trace.hpp"

#include "traces/vcd_trace.hpp"
#include "traces/wav_trace.hpp"

namespace gpio {
namespace {

// An empty tail matches any text; a text shorter than the tail never does.
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// The match is case-sensitive: "run.VCD" gives no format.
std::optional<TraceFormat> traceFormat(const std::string& path) {
    if (endsWith(path, ".vcd")) return TraceFormat::Vcd;
    if (endsWith(path, ".wav")) return TraceFormat::Wav;
    return std::nullopt;
}

std::shared_ptr<TraceWriter> openTrace(const std::string& path, TraceFormat format) {
    std::unique_ptr<Trace> encoder;
    switch (format) {
    case TraceFormat::Vcd:
        encoder = std::make_unique<VcdTrace>(path);
        break;
    case TraceFormat::Wav:
        encoder = std::make_unique<WavTrace>(path);
        break;
    }
    return std::make_shared<TraceWriter>(path, std::move(encoder));
}

}  // namespace gpio
