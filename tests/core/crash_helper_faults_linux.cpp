#include "crash_helper_faults.h"

#include <cstdlib>

namespace crashhelper
{
void* volatile block = nullptr;

void corruptTheHeap()
{
    // Too large for the per-thread cache, so the free goes to the arena,
    // which is locked once the process has a second thread.
    block = std::malloc (4000);
    void* volatile keepsTheFirstFromTheTop = std::malloc (4000);
    std::free (block);
    std::free (block);
    std::free (keepsTheFirstFromTheTop);
}

void failAgain()
{
    std::abort();
}
} // namespace crashhelper
