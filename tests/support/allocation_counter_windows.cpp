#include "allocation_counter.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <new>

// The C runtime is a system DLL here, so its malloc cannot be replaced from
// the executable. Instead the linker routes every call this program's code
// makes into the runtime's allocation functions and the Windows heap entry
// points through the counting functions below (--wrap, set up by the build),
// and operator new in all its forms is replaced outright. What stays unseen
// is memory that system DLLs allocate internally on the program's behalf.
namespace
{
// Win32 thread-local slots, not C++ thread_local: MinGW's emulated TLS
// allocates on a thread's first access, which would recurse into the counter.
DWORD countingSlot = TLS_OUT_OF_INDEXES;
DWORD countSlot = TLS_OUT_OF_INDEXES;

struct Slots
{
    Slots()
    {
        countingSlot = TlsAlloc();
        countSlot = TlsAlloc();
    }
} slots;

bool slotsReady()
{
    return countingSlot != TLS_OUT_OF_INDEXES && countSlot != TLS_OUT_OF_INDEXES;
}

bool isCounting()
{
    return slotsReady() && TlsGetValue (countingSlot) != nullptr;
}

long countSoFar()
{
    return slotsReady() ? static_cast<long> (reinterpret_cast<std::uintptr_t> (TlsGetValue (countSlot))) : 0;
}

void noteAllocation()
{
    // Reading a slot clears the thread's last error, which a caller may be
    // about to read.
    const auto lastError = GetLastError();

    if (isCounting())
        TlsSetValue (countSlot, reinterpret_cast<void*> (static_cast<std::uintptr_t> (countSoFar() + 1)));

    SetLastError (lastError);
}
} // namespace

extern "C"
{
    // The runtime's own functions, reached past the wrapping.
    void* __real_malloc (std::size_t);
    void* __real_calloc (std::size_t, std::size_t);
    void* __real_realloc (void*, std::size_t);
    char* __real_strdup (const char*);

    void* __wrap_malloc (std::size_t size)
    {
        noteAllocation();
        return __real_malloc (size);
    }

    void* __wrap_calloc (std::size_t n, std::size_t size)
    {
        noteAllocation();
        return __real_calloc (n, size);
    }

    void* __wrap_realloc (void* p, std::size_t size)
    {
        noteAllocation();
        return __real_realloc (p, size);
    }

    char* __wrap_strdup (const char* s)
    {
        noteAllocation();
        return __real_strdup (s);
    }
}

// Functions the headers declare as imported are called through their import
// slots, __imp_<name>; wrapping a slot swaps in a pointer to a counting
// function that calls on through the real slot.
#define QV_COUNT_IMPORTED(name, Result, Parameters, Arguments)                                                         \
    extern "C" Result (WINAPI* __real___imp_##name) Parameters;                                                        \
    namespace                                                                                                          \
    {                                                                                                                  \
    Result WINAPI counting_##name Parameters                                                                           \
    {                                                                                                                  \
        noteAllocation();                                                                                              \
        return __real___imp_##name Arguments;                                                                          \
    }                                                                                                                  \
    }                                                                                                                  \
    extern "C"                                                                                                         \
    {                                                                                                                  \
        Result (WINAPI* __wrap___imp_##name) Parameters = counting_##name;                                             \
    }

QV_COUNT_IMPORTED (_aligned_malloc, void*, (std::size_t size, std::size_t alignment), (size, alignment))
QV_COUNT_IMPORTED (_aligned_realloc, void*, (void* p, std::size_t size, std::size_t alignment), (p, size, alignment))
QV_COUNT_IMPORTED (_aligned_offset_malloc, void*, (std::size_t size, std::size_t alignment, std::size_t offset),
                   (size, alignment, offset))
QV_COUNT_IMPORTED (_strdup, char*, (const char* s), (s))
QV_COUNT_IMPORTED (_wcsdup, wchar_t*, (const wchar_t* s), (s))
QV_COUNT_IMPORTED (HeapAlloc, LPVOID, (HANDLE heap, DWORD flags, SIZE_T size), (heap, flags, size))
QV_COUNT_IMPORTED (HeapReAlloc, LPVOID, (HANDLE heap, DWORD flags, LPVOID p, SIZE_T size), (heap, flags, p, size))
QV_COUNT_IMPORTED (LocalAlloc, HLOCAL, (UINT flags, SIZE_T size), (flags, size))
QV_COUNT_IMPORTED (LocalReAlloc, HLOCAL, (HLOCAL p, SIZE_T size, UINT flags), (p, size, flags))
QV_COUNT_IMPORTED (GlobalAlloc, HGLOBAL, (UINT flags, SIZE_T size), (flags, size))
QV_COUNT_IMPORTED (GlobalReAlloc, HGLOBAL, (HGLOBAL p, SIZE_T size, UINT flags), (p, size, flags))
QV_COUNT_IMPORTED (VirtualAlloc, LPVOID, (LPVOID address, SIZE_T size, DWORD type, DWORD protection),
                   (address, size, type, protection))

#undef QV_COUNT_IMPORTED

// operator new in every form, counted once each and served by the runtime
// directly (past the wrapped malloc, which would count it again).
namespace
{
void* allocate (std::size_t size, bool nothrow)
{
    noteAllocation();

    if (auto* p = __real_malloc (size != 0 ? size : 1))
        return p;

    if (nothrow)
        return nullptr;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment, bool nothrow)
{
    noteAllocation();

    if (auto* p = __real___imp__aligned_malloc (size != 0 ? size : 1, static_cast<std::size_t> (alignment)))
        return p;

    if (nothrow)
        return nullptr;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size)
{
    return allocate (size, false);
}
void* operator new[] (std::size_t size)
{
    return allocate (size, false);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size, true);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size, true);
}
void* operator new (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a, false);
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a, false);
}
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateAligned (size, a, true);
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateAligned (size, a, true);
}

void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, const std::nothrow_t&) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    _aligned_free (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    _aligned_free (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    _aligned_free (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    _aligned_free (p);
}
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    _aligned_free (p);
}
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    _aligned_free (p);
}

namespace qvtest
{
ScopedAllocationCounter::ScopedAllocationCounter() : startCount (countSoFar()), wasCounting (isCounting())
{
    TlsSetValue (countingSlot, reinterpret_cast<void*> (1));
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    TlsSetValue (countingSlot, reinterpret_cast<void*> (wasCounting ? 1 : 0));
}

long ScopedAllocationCounter::count() const
{
    return countSoFar() - startCount;
}

bool allocationCountingWorks()
{
    static const bool said = []
    {
        std::puts ("Allocation counting on Windows sees operator new in every form, the C runtime's malloc family and "
                   "this program's own calls of HeapAlloc, LocalAlloc, GlobalAlloc and VirtualAlloc; it cannot see "
                   "memory that system DLLs allocate inside themselves (the runtime's own functions, Windows API "
                   "calls).");
        return true;
    }();

    if (!said || !slotsReady())
        return false;

    // Each route into the heap, taken once, must count exactly once.
    struct Route
    {
        const char* name;
        void (*take)();
    };

    // Through volatile pointers, or the compiler drops a pair it can see.
    const Route routes[] = {
        { "malloc",
          []
          {
              void* volatile p = std::malloc (16);
              std::free (p);
          } },
        { "calloc",
          []
          {
              void* volatile p = std::calloc (2, 8);
              std::free (p);
          } },
        { "realloc",
          []
          {
              void* volatile p = std::realloc (nullptr, 16);
              std::free (p);
          } },
        { "_aligned_malloc",
          []
          {
              void* volatile p = _aligned_malloc (16, 64);
              _aligned_free (p);
          } },
        { "new",
          []
          {
              int* volatile p = new int (3);
              delete p;
          } },
        { "new[]",
          []
          {
              int* volatile p = new int[3];
              delete[] p;
          } },
        { "aligned new",
          []
          {
              void* volatile p = ::operator new (16, std::align_val_t (64));
              ::operator delete (p, std::align_val_t (64));
          } },
        { "nothrow new",
          []
          {
              void* volatile p = ::operator new (16, std::nothrow);
              ::operator delete (p);
          } },
        { "HeapAlloc",
          []
          {
              void* volatile p = HeapAlloc (GetProcessHeap(), 0, 16);
              HeapFree (GetProcessHeap(), 0, p);
          } },
        { "VirtualAlloc",
          []
          {
              void* volatile p = VirtualAlloc (nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
              VirtualFree (p, 0, MEM_RELEASE);
          } },
    };

    bool allSeen = true;

    for (const auto& route : routes)
    {
        ScopedAllocationCounter counter;
        route.take();

        if (counter.count() != 1)
        {
            std::printf ("Allocation counting missed or doubled %s (%ld).\n", route.name, counter.count());
            allSeen = false;
        }
    }

    return allSeen;
}
} // namespace qvtest
