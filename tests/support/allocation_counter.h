#pragma once

// Counts heap allocations made by the calling thread while a counter is open,
// so a test can show that audio-thread code allocates nothing. Every route
// into the heap ends in the C allocation functions (operator new included),
// and those are counted: on Linux by replacing them in the test binary, or
// through the sanitizers' allocation hook in sanitizer builds; on Windows by
// wrapping the program's calls into the C runtime and the Windows heap (what
// that cannot see, it says in the test's output).
namespace qvtest
{
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    // Allocations this thread has made since the counter was opened.
    long count() const;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

private:
    long startCount;
    bool wasCounting;
};

// True when this binary can see every allocation (false would make a zero
// count meaningless, so tests check it first).
bool allocationCountingWorks();
} // namespace qvtest
