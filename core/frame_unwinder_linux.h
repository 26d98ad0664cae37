#pragma once

#include <cstddef>
#include <cstdint>

// Copies size bytes at address into `into` through the kernel, which reports
// an address that is not mapped readable instead of faulting on it. False
// when any of the bytes could not be read. Takes nothing from the heap.
bool readMemory (std::uint64_t address, void* into, std::size_t size) noexcept;

// The same through a pipe, for when the system refuses the direct read (some
// sandboxes do); readMemory falls back to it by itself.
bool readMemoryThroughPipe (std::uint64_t address, void* into, std::size_t size) noexcept;

// Walks an x86-64 thread's stack frame by frame with the call-frame
// information the compiler leaves in every module (.eh_frame), from any set
// of registers: the current function's or those a fault left. Made for a
// crash handler: it takes nothing from the heap and no lock (modules are
// found through the loader's lock-free lookup), reads the call-frame
// information only inside the module segment that holds it, and reads the
// stack only through readMemory. Too large for a small stack; one walk at a
// time.
class FrameUnwinder
{
public:
    // DWARF's numbers of the x86-64 registers; the return address column is
    // the caller's instruction pointer.
    enum Register
    {
        rax,
        rdx,
        rcx,
        rbx,
        rsi,
        rdi,
        rbp,
        rsp,
        r8,
        r9,
        r10,
        r11,
        r12,
        r13,
        r14,
        r15,
        rip,
        numRegisters
    };

    struct Registers
    {
        std::uint64_t value[numRegisters] {};
        std::uint32_t known = 0; // a bit per register

        void set (int r, std::uint64_t v) noexcept
        {
            value[r] = v;
            known |= 1u << r;
        }

        bool has (int r) const noexcept { return (known & (1u << r)) != 0; }
    };

    // Starts at a frame whose instruction pointer is the instruction that was
    // running (a fault's, or the caller's own), not a return address.
    void start (const Registers& registers) noexcept;

    const Registers& registers() const noexcept { return current; }
    std::uint64_t instructionPointer() const noexcept { return current.value[rip]; }

    // Whether the instruction pointer is the instruction that was running
    // (the first frame, or one a signal interrupted) rather than a return
    // address, which already lies after its call.
    bool isExact() const noexcept { return exact; }

    enum class Step
    {
        toCaller,   // the caller's frame is current now
        endOfStack, // the thread's first frame: nothing called it
        lost        // no way on: no frame information, or the stack unreadable
    };

    // Moves to the calling frame. A frame that no call-frame information
    // covers (its code lies outside every module, or has none) can only be
    // left when `justEntered` is set: its function is taken to have faulted
    // before it did anything, as a call through a bad pointer does, so its
    // return address is on top of the stack.
    Step step (bool justEntered) noexcept;

private:
    // The rules of one row of call-frame information.
    struct Rule
    {
        enum Kind : std::uint8_t
        {
            sameValue,
            undefined,
            atOffset,     // saved at CFA + offset
            isOffset,     // the value is CFA + offset
            inRegister,   // held in register `offset`
            atExpression, // saved at the address the expression gives
            isExpression  // the value is what the expression gives
        };

        Kind kind = sameValue;
        std::int64_t offset = 0;
        const std::uint8_t* expression = nullptr;
        std::size_t expressionLength = 0;
    };

    struct Row
    {
        Rule cfa { Rule::isOffset, 0 }; // isOffset: register cfaRegister + offset; or isExpression
        int cfaRegister = rsp;
        Rule rules[numRegisters];
    };

    Registers current;
    bool exact = true;

    // Storage for the row being built, the CIE's initial row and the
    // remembered rows, kept here rather than on a small stack.
    static constexpr int maximumRemembered = 16;
    Row row, initialRow, remembered[maximumRemembered];
    int numRemembered = 0;

    friend struct CallFrameProgram;
};
