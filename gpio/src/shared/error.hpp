#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace gpio {

// A failure the caller reports as one line; what() is that line, without
// the newline.
class Error : public std::runtime_error {
public:
    // "gpio: SUBJECT: WHAT: ERRNO TEXT; REMEDY", the errno part left out for 0.
    Error(std::string_view subject, std::string_view what, int err, std::string_view remedy);

    // The system's cause, err; empty where there was none.
    const std::error_code& code() const noexcept { return code_; }

    // The same failure with the caller's own way out after this one's
    // remedy ("REMEDY, or OTHER"): a part used by more than one program says
    // only what is its own, and each program adds the setting it reads.
    Error orElse(std::string_view other) const;

private:
    Error(const std::string& line, std::error_code code, bool remedied);

    std::error_code code_;
    bool remedied_;  // the line ends with a remedy
};

// Writes "gpio: " + text as one line on standard error with a single write,
// so lines from different threads never interleave.
void report(std::string_view text);

void report(const Error& error);

}  // namespace gpio
