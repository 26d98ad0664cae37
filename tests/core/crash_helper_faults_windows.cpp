#include "crash_helper_faults.h"

#include <windows.h>

#include <cstring>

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
} // namespace crashhelper
