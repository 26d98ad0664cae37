#include "audio_thread.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>
#include <sched.h>

namespace qvhost
{
// Not in the vDSO: every reading is a system call (about a microsecond on a
// virtual machine), which the report states.
std::int64_t threadCpuNanoseconds() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (std::int64_t) now.tv_sec * 1'000'000'000 + now.tv_nsec;
}

const char* threadCpuClockName() noexcept
{
    return "clock_gettime (CLOCK_THREAD_CPUTIME_ID)";
}

RealTimeRequest makeThisThreadRealTime()
{
    // Any FIFO priority runs ahead of every ordinary thread; a low one stays
    // below the kernel's own real-time threads.
    constexpr int priority = 10;
    sched_param parameters {};
    parameters.sched_priority = priority;

    const int error = pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameters);

    if (error == 0)
        return { true, "SCHED_FIFO, priority " + std::to_string (priority) };

    if (error == EPERM)
        return { false,
                 "SCHED_FIFO not permitted (needs CAP_SYS_NICE or an RLIMIT_RTPRIO of at least "
                     + std::to_string (priority) + ")" };

    return { false, "SCHED_FIFO refused, error " + std::to_string (error) };
}
} // namespace qvhost
