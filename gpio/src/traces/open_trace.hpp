#pragma once

#include <memory>
#include <optional>
#include <string>

#include "traces/trace_writer.hpp"

namespace gpio {

enum class TraceFormat { Vcd, Wav };

// The format a path asks for by its ending (.vcd or .wav); none for any other.
std::optional<TraceFormat> traceFormat(const std::string& path);

// The trace for every traced pin of the process, in its own thread.
// Throws Error when the file cannot be made.
std::shared_ptr<TraceWriter> openTrace(const std::string& path, TraceFormat format);

}  // namespace gpio
