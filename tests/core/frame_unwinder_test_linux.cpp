#include "core/frame_unwinder_linux.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
// A readable page, then a megabyte that cannot be read, then one given back
// to the system: larger than any frame, so a walk from a stack pointer at the
// start of either finds nothing readable.
struct Pages
{
    const size_t page = (size_t) sysconf (_SC_PAGESIZE);
    const size_t region = 1024 * 1024;
    char* base = static_cast<char*> (
        mmap (nullptr, page + 2 * region, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));

    Pages()
    {
        std::memset (base, 0x5a, page);
        mprotect (base + page, region, PROT_NONE);
        munmap (base + page + region, region);
    }

    ~Pages() { munmap (base, page + region); }

    std::uint64_t at (size_t offset) const { return (std::uint64_t) reinterpret_cast<std::uintptr_t> (base + offset); }
    std::uint64_t inaccessible() const { return at (page + 64); }
    std::uint64_t givenBack() const { return at (page + region + 64); }
};

using Reader = bool (*) (std::uint64_t, void*, std::size_t) noexcept;

__attribute__ ((noinline)) std::uint64_t returnAddressIntoCaller()
{
    return (std::uint64_t) reinterpret_cast<std::uintptr_t> (__builtin_return_address (0));
}

volatile int calls = 0;

__attribute__ ((noinline)) std::uint64_t knownCaller()
{
    const auto address = returnAddressIntoCaller();
    calls = calls + 1;
    return address;
}
} // namespace

TEST (SafeMemoryRead, ReadsWhatIsMappedAndReportsWhatIsNot)
{
    const Pages pages;
    ASSERT_NE (pages.base, MAP_FAILED);

    struct Case
    {
        const char* what;
        size_t offset, size;
        bool readable;
    };

    const Case cases[] = {
        { "inside a readable page", 8, 16, true },
        { "nothing at all", 0, 0, true },
        { "up to the end of the readable page", pages.page - 8, 8, true },
        { "across into an inaccessible page", pages.page - 4, 8, false },
        { "an inaccessible page", pages.page + 16, 8, false },
        { "a page given back", pages.page + pages.region + 16, 8, false },
    };

    const struct
    {
        const char* name;
        Reader read;
    } readers[] = { { "direct", readMemory }, { "pipe", readMemoryThroughPipe } };

    for (const auto& reader : readers)
    {
        for (const auto& c : cases)
        {
            unsigned char bytes[16] {};
            EXPECT_EQ (reader.read (pages.at (c.offset), bytes, c.size), c.readable) << reader.name << ": " << c.what;

            for (size_t i = 0; c.readable && i < c.size; ++i)
                EXPECT_EQ (bytes[i], 0x5a) << reader.name << ": " << c.what << ", byte " << i;
        }
    }
}

TEST (FrameUnwinder, LeavesAFrameAtNoCodeByTheReturnAddressOnTopOfTheStack)
{
    // As a call through a bad pointer leaves it: the instruction pointer at
    // no code, the caller's return address on top of the stack.
    const auto returnAddress = knownCaller();
    std::uint64_t stack[4] = { returnAddress, 0, 0, 0 };

    FrameUnwinder::Registers registers;
    registers.set (FrameUnwinder::rip, 0x12345678);
    registers.set (FrameUnwinder::rsp, (std::uint64_t) reinterpret_cast<std::uintptr_t> (stack));

    FrameUnwinder unwinder;
    unwinder.start (registers);
    EXPECT_TRUE (unwinder.isExact());
    EXPECT_EQ (unwinder.step (false), FrameUnwinder::Step::lost) << "no frame information there";

    unwinder.start (registers);
    ASSERT_EQ (unwinder.step (true), FrameUnwinder::Step::toCaller);
    EXPECT_EQ (unwinder.instructionPointer(), returnAddress);
    EXPECT_FALSE (unwinder.isExact()) << "a return address";
    EXPECT_EQ (unwinder.registers().value[FrameUnwinder::rsp], registers.value[FrameUnwinder::rsp] + 8);
}

TEST (FrameUnwinder, NeverTouchesAStackThatIsNotThere)
{
    const Pages pages;
    ASSERT_NE (pages.base, MAP_FAILED);

    // Stack pointers into an inaccessible page and a page given back, with
    // the instruction pointer at no code and inside a real function: each
    // walk ends instead of faulting.
    const std::uint64_t stacks[] = { pages.inaccessible(), pages.givenBack() };
    const std::uint64_t instructions[] = { 0x12345678, returnAddressIntoCaller() };

    for (const auto stack : stacks)
    {
        for (const auto instruction : instructions)
        {
            FrameUnwinder::Registers registers;
            registers.set (FrameUnwinder::rip, instruction);
            registers.set (FrameUnwinder::rsp, stack);
            registers.set (FrameUnwinder::rbp, stack);

            for (const bool justEntered : { false, true })
            {
                FrameUnwinder unwinder;
                unwinder.start (registers);
                EXPECT_EQ (unwinder.step (justEntered), FrameUnwinder::Step::lost)
                    << std::hex << instruction << " " << stack;
            }
        }
    }
}
