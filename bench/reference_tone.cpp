/*
 * Runs the reference loop on a timing thread, which starts only after pin_, hz_ and stop_ are
 * built, because thread_ is declared last. The destructor sets stop_ and joins.
 */
#include "reference_tone.hpp"

#include <ctime>

#include "tone/realtime.hpp"

ReferenceTone::ReferenceTone(std::unique_ptr<gpio::Pin> pin)
    : pin_(std::move(pin)), thread_(gpio::startTimingThread([this] { run(); })) {}

ReferenceTone::~ReferenceTone() {
    stop_ = true;
    thread_.join();
}

void ReferenceTone::run() {
    gpio::setFinestTimerSlack();
    while (!stop_) {
        const int hz = hz_.load();
        if (hz <= 0) {
            const timespec ms{0, 1'000'000};
            nanosleep(&ms, nullptr);
            continue;
        }
        // Example: 440 Hz sleeps 1,136,363 ns for each half.
        const timespec half{0, 500'000'000L / hz};
        pin_->set(gpio::Level::High);
        nanosleep(&half, nullptr);
        pin_->set(gpio::Level::Low);
        nanosleep(&half, nullptr);
    }
}
