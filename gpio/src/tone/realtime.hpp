#pragma once

#include <pthread.h>
#include <thread>
#include <utility>

#include "shared/layer_thread.hpp"

namespace gpio {

// Asks for real-time scheduling for thread. Where the system refuses, says
// so once and carries on: the tone still plays, only less steadily under load.
void makeRealtime(pthread_t thread);
// Asks for the finest timer slack for the calling thread, which alone can.
// Returns the errno of a refusal, 0 when granted: a real-time thread leaves
// saying so to an ordinary one, through reportTimerSlackRefused.
int setFinestTimerSlack();
void reportTimerSlackRefused(int err);

// A layer thread that times a tone: real-time from the moment it starts, by
// the thread that starts it. Left to ask for itself, it would first wait for
// a turn as an ordinary thread, on a loaded machine for hundreds of
// milliseconds, and with it the first note.
template <class Function>
std::thread startTimingThread(Function&& function) {
    std::thread thread = startLayerThread(std::forward<Function>(function));
    makeRealtime(thread.native_handle());
    return thread;
}

}  // namespace gpio
