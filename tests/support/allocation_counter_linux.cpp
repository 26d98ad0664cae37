/*
 * Counts each allocation the calling thread makes while counting is switched on, by bumping a
 * thread-local total. In sanitizer builds the sanitizers' malloc hook does the bumping; otherwise
 * the executable defines the malloc family itself and forwards each call to glibc's internal entry
 * point after counting. A ScopedAllocationCounter records the total and the counting flag when
 * opened, then restores the flag when closed, so counters nest. allocationCountingWorks makes one
 * malloc and one new and expects exactly two counts.
 */
#include "allocation_counter.h"

#include <cstddef>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QV_SANITIZED 1
#endif
#endif

namespace
{
// Plain thread-locals of the executable itself: reading them never allocates.
thread_local bool counting = false;
thread_local long allocations = 0;

inline void noteAllocation() noexcept
{
    // Allocations made while no counter is open are not counted.
    if (counting)
        ++allocations;
}
} // namespace

#if QV_SANITIZED
// The sanitizers own malloc; they call this hook for every allocation.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));

namespace
{
void mallocHook (const volatile void*, std::size_t)
{
    noteAllocation();
}
void freeHook (const volatile void*) { }

// Runs during static initialisation; a zero return makes allocationCountingWorks report false.
const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks (mallocHook, freeHook) != 0;
} // namespace

#else
// glibc's own entry points; ours forward to them after counting.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t n, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        noteAllocation();
        return __libc_realloc (p, size);
    }

    // Releases are never counted, only allocations.
    void free (void* p)
    {
        __libc_free (p);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        noteAllocation();

        // The alignment must be a power of two no smaller than a pointer: with 8-byte pointers, 4
        // and 24 both fail.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return 22; // EINVAL

        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : 12; // ENOMEM
    }
}

namespace
{
const bool hooksInstalled = true;
} // namespace
#endif

namespace qvtest
{
ScopedAllocationCounter::ScopedAllocationCounter() : startCount (allocations), wasCounting (counting)
{
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    // Restoring the saved flag keeps an enclosing counter counting after a nested one closes.
    counting = wasCounting;
}

long ScopedAllocationCounter::count() const
{
    // The total is never reset, so with an outer counter opened at 5 and an inner one at 7, two
    // more allocations give 4 and 2.
    return allocations - startCount;
}

bool allocationCountingWorks()
{
    if (!hooksInstalled)
        return false;

    ScopedAllocationCounter counter;
    // The volatile pointers stop the compiler from removing an allocation and release pair it can
    // see.
    void* volatile c = std::malloc (16);
    std::free (c);
    auto* volatile n = new int (3);
    delete n;
    return counter.count() == 2;
}
} // namespace qvtest
