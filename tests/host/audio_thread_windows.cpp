#include "audio_thread.h"

#include <windows.h>

namespace qvhost
{
namespace
{
std::int64_t hundredsOfNanoseconds (const FILETIME& time)
{
    return (std::int64_t) (((std::uint64_t) time.dwHighDateTime << 32) | time.dwLowDateTime);
}
} // namespace

std::int64_t threadCpuNanoseconds() noexcept
{
    FILETIME creation {}, exit {}, kernel {}, user {};

    if (!GetThreadTimes (GetCurrentThread(), &creation, &exit, &kernel, &user))
        return 0;

    return (hundredsOfNanoseconds (kernel) + hundredsOfNanoseconds (user)) * 100;
}

// Windows (and Wine) move these times on in whole scheduler ticks, so a short
// block mostly reads 0 and now and then a whole tick.
const char* threadCpuClockName() noexcept
{
    return "GetThreadTimes, which advances in whole scheduler ticks";
}

RealTimeRequest makeThisThreadRealTime()
{
    if (SetThreadPriority (GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL))
        return { true, "THREAD_PRIORITY_TIME_CRITICAL" };

    return { false, "THREAD_PRIORITY_TIME_CRITICAL refused, error " + std::to_string (GetLastError()) };
}
} // namespace qvhost
