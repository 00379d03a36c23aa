#include "pwm/pwm_guard.hpp"

namespace gpio {

PwmGuard::PwmGuard(const std::filesystem::path& chip, int lock, bool unexportAtEnd)
    : pwm_{chip / "pwm0", chip / "unexport", lock, unexportAtEnd} {
    replace();
}

void PwmGuard::unexportAtEnd(bool unexport) {
    pwm_.unexport = unexport;
    // One that is gone has done its work already.
    if (watcher_) watcher_->unexportAtEnd(unexport);
}

void PwmGuard::replace() {
    watcher_.reset();
    watcher_.emplace(pwm_);
}

}  // namespace gpio
