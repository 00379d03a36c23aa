/*
 * Keeps one watcher for a line or a PWM, rebuilt from the stored work whenever keep finds it dead.
 * The unexport flag lives in that work, so a replacement starts with it.
 */
#include "guard/guard.hpp"

#include "shared/error.hpp"

namespace gpio {

Guard::Guard(const Watcher::Line& line) : work_(line), subject_(line.subject) { replace(); }

Guard::Guard(const Watcher::Pwm& pwm) : work_(pwm), subject_(pwm.channel.string()) { replace(); }

void Guard::unexportAtEnd(bool unexport) {
    auto* pwm = std::get_if<Watcher::Pwm>(&work_);
    if (!pwm) return;
    pwm->unexport = unexport;
    // One that is gone has done its work already.
    if (watcher_) watcher_->unexportAtEnd(unexport);
}

bool Guard::unexportsAtEnd() const {
    const auto* pwm = std::get_if<Watcher::Pwm>(&work_);
    return pwm && pwm->unexport;
}

void Guard::keep() {
    if (standing()) return;
    replace();
    report(Error(subject_, "its watcher process was killed; started another", 0,
                 "find what killed it (an OOM kill, a service manager's stop)"));
}

void Guard::replace() {
    // Reset first: the old watcher's destructor sends its end and reaps it before the new one
    // starts.
    watcher_.reset();
    std::visit([this](const auto& work) { watcher_.emplace(work); }, work_);
}

}  // namespace gpio
