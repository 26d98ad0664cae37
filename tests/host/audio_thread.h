#pragma once

#include <cstdint>
#include <string>

// What the soak asks of the operating system for its audio threads, with the
// same meaning on every platform.
namespace qvhost
{
// CPU time the calling thread has used so far, in nanoseconds.
std::int64_t threadCpuNanoseconds() noexcept;

// How that clock is read, for the report.
const char* threadCpuClockName() noexcept;

struct RealTimeRequest
{
    bool granted = false;
    std::string detail; // what was granted, or why not
};

// Gives the calling thread the real-time priority a DAW gives its audio
// threads, where the system allows it.
RealTimeRequest makeThisThreadRealTime();
} // namespace qvhost
