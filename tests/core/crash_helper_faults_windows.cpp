#include "crash_helper_faults.h"

#include <windows.h>

#include <cstring>
#include <malloc.h>

namespace crashhelper
{
void* volatile block = nullptr;

void corruptTheHeap()
{
    // The process's own heap, so that anything the crash handler took from it
    // would meet the corruption or the lock.
    const auto heap = GetProcessHeap();
    block = HeapAlloc (heap, 0, 4000);
    void* volatile keepsTheFirstFromTheTop = HeapAlloc (heap, 0, 4000);
    HeapFree (heap, 0, block);
    std::memset (block, 0x41, 64);
    block = HeapAlloc (heap, 0, 4000);
    HeapFree (heap, 0, keepsTheFirstFromTheTop);
}

void failAgain()
{
    RaiseException (0xE0000051, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}

namespace
{
constexpr size_t stackLeft = 16 * 1024;

// The lowest address the thread can use: its stack's reservation starts
// with pages that fault when touched.
char* lowestUsableStackAddress()
{
    MEMORY_BASIC_INFORMATION region {};
    VirtualQuery (&region, &region, sizeof (region));
    auto* at = static_cast<char*> (region.AllocationBase);

    while (VirtualQuery (at, &region, sizeof (region)) != 0 && region.AllocationBase != nullptr
           && (region.State != MEM_COMMIT || (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0))
        at = static_cast<char*> (region.BaseAddress) + region.RegionSize;

    return at;
}

// Uses up the thread's stack but for what is left, then fails.
__attribute__ ((noinline)) void failWithLittleStackLeft()
{
    char here;
    const auto left = (size_t) (&here - lowestUsableStackAddress());

    if (left < 2 * stackLeft)
        ExitProcess (5);

    // Touched page by page on the way down, as the stack grows.
    auto* used = static_cast<volatile char*> (alloca (left - stackLeft));
    used[0] = 1;
    failOnPurpose ("segv");
    used[1] = 1;
}

DWORD WINAPI withLittleStackLeft (void* overflow)
{
    if (overflow != nullptr)
        overflowTheStack (0);
    else
        failWithLittleStackLeft();

    return 0;
}
} // namespace

void prepareForPlatformCase (const char*) { }

int runPlatformCase (const char* how)
{
    const bool overflow = std::strcmp (how, "small-stack-overflow") == 0;

    if (std::strcmp (how, "small-stack") != 0 && !overflow)
        return -1;

    static int overflowWanted = 1;
    const auto thread = CreateThread (nullptr, 256 * 1024, withLittleStackLeft, overflow ? &overflowWanted : nullptr,
                                      STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);

    if (thread == nullptr)
        return 5;

    WaitForSingleObject (thread, INFINITE);
    CloseHandle (thread);
    return 3; // reached only when the thread did not fail
}
} // namespace crashhelper
