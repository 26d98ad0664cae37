#include "core/stack_backtrace.h"

#include "core/frame_unwinder_linux.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <initializer_list>

namespace
{
constexpr int maximumFrames = 128;
constexpr int maximumModules = 32;

// The function symbols of one module file, read through a read-only mapping
// of the file: the dynamic loader only knows the exported symbols, and a
// plug-in exports almost nothing.
struct ModuleSymbols
{
    const void* loadedObject = nullptr; // the loader's record, to find it again
    const unsigned char* file = nullptr;
    size_t fileSize = 0;

    struct Table
    {
        const ElfW (Sym) * symbols = nullptr;
        size_t count = 0;
        const char* names = nullptr;
        size_t namesSize = 0;
    };

    Table tables[2]; // the full table first, then the dynamic one
    int numTables = 0;

    bool open (const char* path) noexcept
    {
        const int fd = ::open (path, O_RDONLY | O_CLOEXEC);

        if (fd < 0)
            return false;

        struct stat info;
        void* mapped = MAP_FAILED;

        if (::fstat (fd, &info) == 0 && info.st_size >= (off_t) sizeof (ElfW (Ehdr)))
            mapped = ::mmap (nullptr, (size_t) info.st_size, PROT_READ, MAP_PRIVATE, fd, 0);

        ::close (fd);

        if (mapped == MAP_FAILED)
            return false;

        file = static_cast<const unsigned char*> (mapped);
        fileSize = (size_t) info.st_size;
        readTables();
        return true;
    }

    void close() noexcept
    {
        if (file != nullptr)
            ::munmap (const_cast<unsigned char*> (file), fileSize);

        *this = {};
    }

    bool contains (size_t offset, size_t size) const noexcept
    {
        return offset <= fileSize && size <= fileSize - offset;
    }

    void readTables() noexcept
    {
        const auto* header = reinterpret_cast<const ElfW (Ehdr)*> (file);

        if (std::memcmp (header->e_ident, ELFMAG, SELFMAG) != 0
            || header->e_ident[EI_CLASS] != (__ELF_NATIVE_CLASS == 64 ? ELFCLASS64 : ELFCLASS32)
            || header->e_shentsize != sizeof (ElfW (Shdr)) || header->e_shoff == 0)
            return;

        size_t numSections = header->e_shnum;

        // Files with very many sections keep the count in the first section header.
        if (numSections == 0 && contains (header->e_shoff, sizeof (ElfW (Shdr))))
            numSections = (size_t) reinterpret_cast<const ElfW (Shdr)*> (file + header->e_shoff)->sh_size;

        if (numSections == 0 || numSections > fileSize / sizeof (ElfW (Shdr))
            || !contains (header->e_shoff, numSections * sizeof (ElfW (Shdr))))
            return;

        const auto* sections = reinterpret_cast<const ElfW (Shdr)*> (file + header->e_shoff);

        for (const auto type : { SHT_SYMTAB, SHT_DYNSYM })
        {
            for (size_t i = 0; i < numSections && numTables < 2; ++i)
            {
                const auto& section = sections[i];

                if (section.sh_type != (ElfW (Word)) type || section.sh_entsize != sizeof (ElfW (Sym))
                    || section.sh_link >= numSections || !contains (section.sh_offset, section.sh_size)
                    || section.sh_offset % alignof (ElfW (Sym)) != 0)
                    continue;

                const auto& names = sections[section.sh_link];

                if (!contains (names.sh_offset, names.sh_size))
                    continue;

                auto& table = tables[numTables++];
                table.symbols = reinterpret_cast<const ElfW (Sym)*> (file + section.sh_offset);
                table.count = (size_t) (section.sh_size / sizeof (ElfW (Sym)));
                table.names = reinterpret_cast<const char*> (file + names.sh_offset);
                table.namesSize = (size_t) names.sh_size;
                break;
            }
        }
    }

    // The function containing an address given relative to the module's load
    // bias: its raw name and start, or nullptr when no symbol covers it.
    const char* find (ElfW (Addr) address, ElfW (Addr) & start) const noexcept
    {
        for (int t = 0; t < numTables; ++t)
        {
            const auto& table = tables[t];
            const ElfW (Sym)* best = nullptr;

            for (size_t i = 0; i < table.count; ++i)
            {
                const auto& symbol = table.symbols[i];
                const auto type = ELF64_ST_TYPE (symbol.st_info);

                if ((type != STT_FUNC && type != STT_GNU_IFUNC) || symbol.st_shndx == SHN_UNDEF)
                    continue;

                const bool covers = symbol.st_size > 0
                    ? (address >= symbol.st_value && address - symbol.st_value < symbol.st_size)
                    : address == symbol.st_value;

                if (covers && (best == nullptr || symbol.st_value > best->st_value))
                    best = &symbol;
            }

            // The full table holds every function of the dynamic one.
            if (best == nullptr)
                continue;

            if (best->st_name >= table.namesSize
                || std::memchr (table.names + best->st_name, 0, table.namesSize - best->st_name) == nullptr)
                return nullptr;

            start = best->st_value;
            return table.names + best->st_name;
        }

        return nullptr;
    }
};

// The modules mapped during one capture, unmapped when it ends.
class MappedModules
{
public:
    void closeAll() noexcept
    {
        for (int i = 0; i < count; ++i)
            modules[i].close();

        count = 0;
    }

    const ModuleSymbols* symbolsOf (const void* loadedObject, const char* path) noexcept
    {
        for (int i = 0; i < count; ++i)
            if (modules[i].loadedObject == loadedObject)
                return &modules[i];

        if (count == maximumModules)
            return nullptr;

        auto& module = modules[count];

        if (!module.open (path))
            return nullptr;

        module.loadedObject = loadedObject;
        return &modules[count++];
    }

private:
    ModuleSymbols modules[maximumModules];
    int count = 0;
};

const char* fileNameOf (const char* path) noexcept
{
    const char* slash = std::strrchr (path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// The executable's own file name (the loader records the main program
// without one), read with a call a signal handler may make.
struct ProgramName
{
    char path[4096] {};
    const char* name = "";

    void read() noexcept
    {
        const auto length = ::readlink ("/proc/self/exe", path, sizeof (path) - 1);
        path[length > 0 ? length : 0] = 0;
        name = fileNameOf (path);
    }
};

void appendFrame (FixedText& text, int number, std::uint64_t address, bool isExact, MappedModules& modules,
                  const char* programName) noexcept
{
    // A return address may already lie past the end of a function that ends
    // in a call; the call instruction is looked up instead.
    const auto exact = static_cast<ElfW (Addr)> (address);
    const auto lookup = isExact ? exact : exact - 1;

    // Unlike dladdr this takes no lock of the loader's, which another thread
    // may hold while it waits for the allocator the failing thread holds.
    dl_find_object found {};

    if (_dl_find_object (reinterpret_cast<void*> (lookup), &found) != 0 || found.dlfo_link_map == nullptr)
    {
        BacktraceFrame frame;
        frame.number = number;
        frame.outsideEveryModule = true;
        frame.offset = address;
        appendBacktraceLine (text, frame);
        return;
    }

    const auto* map = found.dlfo_link_map;
    const bool isMainProgram = map->l_name == nullptr || map->l_name[0] == 0;
    const auto* symbols = modules.symbolsOf (map, isMainProgram ? "/proc/self/exe" : map->l_name);

    ElfW (Addr) start = 0;
    const char* raw = symbols != nullptr ? symbols->find (lookup - map->l_addr, start) : nullptr;

    if (raw == nullptr || raw[0] == 0)
        return;

    ReadableName demangled;
    BacktraceFrame frame;
    frame.number = number;
    frame.module = isMainProgram ? programName : fileNameOf (map->l_name);
    frame.symbol = readableSymbolName (raw, demangled);
    frame.offset = (std::uint64_t) (exact - (map->l_addr + start));
    appendBacktraceLine (text, frame);
}

// What one capture works with, kept here rather than on the failing
// thread's stack, which may be a small signal stack; one crash is handled at
// a time.
struct Capture
{
    MappedModules modules;
    ProgramName program;
    FrameUnwinder unwinder;
    int number = 0;
};

Capture capture;

// Appends the frames from the unwinder's current one outward. With
// `stopAtSignal` it ends after the frame whose instruction pointer is the
// signal's return trampoline, or where the walk crosses a signal frame: the
// frames beyond belong to the interrupted code, which the fault's own
// registers describe. The first frame may have been entered just now, by a
// call through a bad pointer.
void appendFrames (FixedText& text, bool stopAtSignal, std::uint64_t trampoline, bool firstJustEntered) noexcept
{
    auto& unwinder = capture.unwinder;

    for (bool first = true; capture.number < maximumFrames; first = false)
    {
        const auto pc = unwinder.instructionPointer();
        appendFrame (text, capture.number++, pc, unwinder.isExact(), capture.modules, capture.program.name);

        if (stopAtSignal && trampoline != 0 && pc == trampoline)
            return;

        if (unwinder.step (first && firstJustEntered) != FrameUnwinder::Step::toCaller)
            return;

        if (stopAtSignal && unwinder.isExact())
            return;
    }
}

// The registers a fault left, from the context the kernel handed the signal
// handler, and the signal's return trampoline. Read through readMemory: the
// description may also be something else (JUCE's own hook passes the signal
// number), which then reads as no context.
bool faultRegisters (const void* description, FrameUnwinder::Registers& registers, std::uint64_t& trampoline) noexcept
{
    if (description == nullptr)
        return false;

    const auto* context = static_cast<const ucontext_t*> (description);
    greg_t saved[NGREG];

    if (!readMemory (reinterpret_cast<std::uintptr_t> (&context->uc_mcontext.gregs), saved, sizeof (saved)))
        return false;

    using U = FrameUnwinder;
    const int fromContext[][2] = {
        { U::rax, REG_RAX }, { U::rdx, REG_RDX }, { U::rcx, REG_RCX }, { U::rbx, REG_RBX }, { U::rsi, REG_RSI },
        { U::rdi, REG_RDI }, { U::rbp, REG_RBP }, { U::rsp, REG_RSP }, { U::r8, REG_R8 },   { U::r9, REG_R9 },
        { U::r10, REG_R10 }, { U::r11, REG_R11 }, { U::r12, REG_R12 }, { U::r13, REG_R13 }, { U::r14, REG_R14 },
        { U::r15, REG_R15 }, { U::rip, REG_RIP },
    };

    for (const auto& r : fromContext)
        registers.set (r[0], (std::uint64_t) saved[r[1]]);

    // The kernel's signal frame starts with the handler's return address,
    // the trampoline that returns from the signal, right below the context.
    trampoline = 0;
    readMemory (reinterpret_cast<std::uintptr_t> (description) - sizeof (std::uint64_t), &trampoline,
                sizeof (trampoline));
    return true;
}

// The demangler's stack: its use grows with the name (up to about 350 bytes
// a character of a 512-character name), far beyond what a failing thread
// may have left. Mapped once, with an inaccessible page below it.
class SpareStack
{
public:
    static constexpr size_t size = 1024 * 1024;

    SpareStack() noexcept
    {
        const auto page = (size_t)::sysconf (_SC_PAGESIZE);
        void* mapped = ::mmap (nullptr, size + page, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);

        if (mapped == MAP_FAILED)
            return;

        ::mprotect (mapped, page, PROT_NONE);
        base = mapped;
        mappedSize = size + page;
        top = static_cast<char*> (mapped) + mappedSize;
    }

    ~SpareStack()
    {
        top = nullptr;

        if (base != nullptr)
            ::munmap (base, mappedSize);
    }

    // Null until mapped, and again once unmapped.
    std::atomic<char*> top { nullptr };

    SpareStack (const SpareStack&) = delete;
    SpareStack& operator= (const SpareStack&) = delete;

private:
    void* base = nullptr;
    size_t mappedSize = 0;
};

std::atomic<SpareStack*> spareStack { nullptr };
} // namespace

void prepareStackBacktrace()
{
    static SpareStack stack;
    spareStack = &stack;
}

void runOnSpareStack (void (*function) (void*), void* argument) noexcept
{
    auto* stack = spareStack.load();
    char* top = stack != nullptr ? stack->top.load() : nullptr;

    if (top == nullptr)
    {
        function (argument);
        return;
    }

    // The call's own stack pointer is kept in a register the callee saves.
    // The red zone below the current stack pointer is left alone: the call
    // pushes onto the spare stack only.
    asm volatile("movq %%rsp, %%rbx\n\t"
                 "movq %[top], %%rsp\n\t"
                 "callq *%[function]\n\t"
                 "movq %%rbx, %%rsp"
                 : "+D"(argument)
                 : [function] "r"(function), [top] "r"(top)
                 : "rbx", "rax", "rcx", "rdx", "rsi", "r8", "r9", "r10", "r11", "memory", "cc", "xmm0", "xmm1", "xmm2",
                   "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14",
                   "xmm15");
}

void appendStackBacktrace (FixedText& text, void* platformExceptionDescription) noexcept
{
    // This function's own registers, at one instruction of its body: the
    // walk starts in its own frame.
    FrameUnwinder::Registers here;
    asm volatile(
        "movq %%rbx, %c[rbx](%[r])\n\t"
        "movq %%rbp, %c[rbp](%[r])\n\t"
        "movq %%rsp, %c[rsp](%[r])\n\t"
        "movq %%r12, %c[r12](%[r])\n\t"
        "movq %%r13, %c[r13](%[r])\n\t"
        "movq %%r14, %c[r14](%[r])\n\t"
        "movq %%r15, %c[r15](%[r])\n\t"
        "leaq 0(%%rip), %%rax\n\t"
        "movq %%rax, %c[rip](%[r])"
        :
        : [r] "r"(here.value), [rbx] "i"(FrameUnwinder::rbx * 8), [rbp] "i"(FrameUnwinder::rbp * 8),
          [rsp] "i"(FrameUnwinder::rsp * 8), [r12] "i"(FrameUnwinder::r12 * 8), [r13] "i"(FrameUnwinder::r13 * 8),
          [r14] "i"(FrameUnwinder::r14 * 8), [r15] "i"(FrameUnwinder::r15 * 8), [rip] "i"(FrameUnwinder::rip * 8)
        : "rax", "memory");

    for (auto r : { FrameUnwinder::rbx, FrameUnwinder::rbp, FrameUnwinder::rsp, FrameUnwinder::r12, FrameUnwinder::r13,
                    FrameUnwinder::r14, FrameUnwinder::r15, FrameUnwinder::rip })
        here.known |= 1u << r;

    capture.number = 0;
    capture.program.read();

    FrameUnwinder::Registers fault;
    std::uint64_t trampoline = 0;
    const bool haveFault = faultRegisters (platformExceptionDescription, fault, trampoline);

    // The logger's own frames up to the signal, then the faulting frames from
    // the registers the fault left: nothing the fault broke (an instruction
    // pointer at no code, a wild stack) is walked as if it were sound.
    capture.unwinder.start (here);
    appendFrames (text, haveFault, trampoline, false);

    if (haveFault)
    {
        capture.unwinder.start (fault);
        appendFrames (text, false, 0, true);
    }

    capture.modules.closeAll();
}
