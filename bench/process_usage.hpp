#pragma once

#include <ctime>
#include <pthread.h>
#include <sys/resource.h>

// What the whole process has spent so far: CPU and context switches.
struct ProcessUsage {
    double cpuSeconds;
    long switches;
};

inline ProcessUsage processUsage() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return {seconds(u.ru_utime) + seconds(u.ru_stime), u.ru_nvcsw + u.ru_nivcsw};
}

// The CPU time so far of one thread of this process, which must still run; 0
// where its clock cannot be read.
inline double threadCpuSeconds(pthread_t thread) {
    clockid_t clock{};
    timespec cpu{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &cpu) != 0) return 0.0;
    return static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9;
}
