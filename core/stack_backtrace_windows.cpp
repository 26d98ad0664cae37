#include "core/stack_backtrace.h"

#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <cstddef>
#include <cstring>

// The memory query that names the file mapped at an address; the headers
// leave it out.
extern "C" NTSTATUS NTAPI NtQueryVirtualMemory (HANDLE process, PVOID address, int informationClass, PVOID information,
                                                SIZE_T length, PSIZE_T returnedLength);

namespace
{
constexpr int maximumFrames = 128;
constexpr int maximumModules = 32;

constexpr int memorySectionName = 2;

// The file a loaded image was mapped from, as the system's own path
// ("\??\C:\..." or "\Device\...").
struct ImagePath
{
    alignas (8) unsigned char storage[sizeof (UNICODE_STRING) + 2 * 1024 * sizeof (WCHAR)];

    const UNICODE_STRING* read (const void* base) noexcept
    {
        SIZE_T returned = 0;

        if (NtQueryVirtualMemory (GetCurrentProcess(), const_cast<void*> (base), memorySectionName, storage,
                                  sizeof (storage), &returned)
            < 0)
            return nullptr;

        return reinterpret_cast<const UNICODE_STRING*> (storage);
    }
};

// The function symbols of one loaded image: the COFF symbol table of its file
// (MinGW keeps one; the module ships with it, without its debugging
// information), read through a read-only mapping of the file, or else the
// image's exports.
struct ModuleSymbols
{
    const unsigned char* image = nullptr;
    const IMAGE_NT_HEADERS* headers = nullptr;
    char name[256] {}; // file name without its extension, UTF-8

    HANDLE file = nullptr, mapping = nullptr;
    const unsigned char* view = nullptr;
    const IMAGE_SYMBOL* symbols = nullptr;
    DWORD numSymbols = 0;
    const char* strings = nullptr;
    DWORD stringsSize = 0;

    bool open (const unsigned char* base) noexcept
    {
        image = base;
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*> (base);

        if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0 || dos->e_lfanew > 4096)
            return false;

        headers = reinterpret_cast<const IMAGE_NT_HEADERS*> (base + dos->e_lfanew);

        if (headers->Signature != IMAGE_NT_SIGNATURE)
            return false;

        static ImagePath path;
        const auto* nativePath = path.read (base);

        if (nativePath == nullptr)
            return true; // exports only, no name

        readName (*nativePath);

        if (headers->FileHeader.PointerToSymbolTable != 0 && headers->FileHeader.NumberOfSymbols != 0)
            mapSymbolTable (*nativePath);

        return true;
    }

    void close() noexcept
    {
        if (view != nullptr)
            UnmapViewOfFile (view);

        if (mapping != nullptr)
            CloseHandle (mapping);

        if (file != nullptr)
            NtClose (file);

        *this = {};
    }

    void readName (const UNICODE_STRING& path) noexcept
    {
        const auto length = (size_t) path.Length / sizeof (WCHAR);
        size_t start = length, end = length;

        while (start > 0 && path.Buffer[start - 1] != L'\\')
            --start;

        for (auto i = length; i > start; --i)
        {
            if (path.Buffer[i - 1] == L'.')
            {
                end = i - 1;
                break;
            }
        }

        const auto written = WideCharToMultiByte (CP_UTF8, 0, path.Buffer + start, (int) (end - start), name,
                                                  (int) sizeof (name) - 1, nullptr, nullptr);
        name[written > 0 ? written : 0] = 0;
    }

    void mapSymbolTable (const UNICODE_STRING& path) noexcept
    {
        auto pathCopy = path;
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes (&attributes, &pathCopy, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
        IO_STATUS_BLOCK status {};

        if (NtOpenFile (&file, GENERIC_READ | SYNCHRONIZE, &attributes, &status,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE)
            < 0)
        {
            file = nullptr;
            return;
        }

        LARGE_INTEGER size {};

        if (!GetFileSizeEx (file, &size) || size.QuadPart <= 0)
            return;

        mapping = CreateFileMappingW (file, nullptr, PAGE_READONLY, 0, 0, nullptr);

        if (mapping == nullptr)
            return;

        view = static_cast<const unsigned char*> (MapViewOfFile (mapping, FILE_MAP_READ, 0, 0, 0));

        if (view == nullptr)
            return;

        const auto fileSize = (unsigned long long) size.QuadPart;
        const auto tableOffset = (unsigned long long) headers->FileHeader.PointerToSymbolTable;
        const auto count = (unsigned long long) headers->FileHeader.NumberOfSymbols;
        const auto stringsOffset = tableOffset + count * sizeof (IMAGE_SYMBOL);

        if (stringsOffset + sizeof (DWORD) > fileSize)
            return;

        DWORD declaredStrings = 0;
        std::memcpy (&declaredStrings, view + stringsOffset, sizeof (declaredStrings));

        if (declaredStrings < sizeof (DWORD) || stringsOffset + declaredStrings > fileSize)
            return;

        symbols = reinterpret_cast<const IMAGE_SYMBOL*> (view + tableOffset);
        numSymbols = (DWORD) count;
        strings = reinterpret_cast<const char*> (view + stringsOffset);
        stringsSize = declaredStrings;
    }

    const IMAGE_SECTION_HEADER* sections() const noexcept { return IMAGE_FIRST_SECTION (headers); }

    // The function containing an address given relative to the image's base:
    // its raw name (copied into shortName when the table holds it inline) and
    // start, or nullptr.
    const char* find (DWORD address, DWORD& start, char (&shortName)[9]) const noexcept
    {
        if (symbols != nullptr)
            return findInSymbolTable (address, start, shortName);

        return findInExports (address, start);
    }

    const char* findInSymbolTable (DWORD address, DWORD& start, char (&shortName)[9]) const noexcept
    {
        const auto numSections = (int) headers->FileHeader.NumberOfSections;
        const IMAGE_SYMBOL* best = nullptr;
        DWORD bestStart = 0;

        for (DWORD i = 0; i < numSymbols; i += 1u + symbols[i].NumberOfAuxSymbols)
        {
            const auto& symbol = symbols[i];
            // MinGW marks functions with the derived type "function"; section
            // and label symbols carry none.
            const bool isFunction = (symbol.Type & 0x30) == (IMAGE_SYM_DTYPE_FUNCTION << 4);

            if (!isFunction || symbol.SectionNumber <= 0 || symbol.SectionNumber > numSections
                || (symbol.StorageClass != IMAGE_SYM_CLASS_EXTERNAL && symbol.StorageClass != IMAGE_SYM_CLASS_STATIC))
                continue;

            const auto& section = sections()[symbol.SectionNumber - 1];
            const auto symbolStart = section.VirtualAddress + symbol.Value;

            // Only a function of the section that holds the address.
            if (symbolStart <= address && address - section.VirtualAddress < section.Misc.VirtualSize
                && (best == nullptr || symbolStart > bestStart))
            {
                best = &symbol;
                bestStart = symbolStart;
            }
        }

        if (best == nullptr)
            return nullptr;

        start = bestStart;

        if (best->N.Name.Short != 0)
        {
            std::memcpy (shortName, best->N.ShortName, 8);
            shortName[8] = 0;
            return shortName;
        }

        const auto offset = best->N.Name.Long;

        if (offset >= stringsSize || std::memchr (strings + offset, 0, stringsSize - offset) == nullptr)
            return nullptr;

        return strings + offset;
    }

    const char* findInExports (DWORD address, DWORD& start) const noexcept
    {
        const auto& directory = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];

        if (directory.VirtualAddress == 0 || directory.Size == 0)
            return nullptr;

        const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*> (image + directory.VirtualAddress);
        const auto* functions = reinterpret_cast<const DWORD*> (image + exports->AddressOfFunctions);
        const auto* names = reinterpret_cast<const DWORD*> (image + exports->AddressOfNames);
        const auto* ordinals = reinterpret_cast<const WORD*> (image + exports->AddressOfNameOrdinals);
        const char* best = nullptr;
        DWORD bestStart = 0;

        for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        {
            if (ordinals[i] >= exports->NumberOfFunctions)
                continue;

            const auto function = functions[ordinals[i]];

            // Forwarded exports point into the directory itself, at a name.
            if (function - directory.VirtualAddress < directory.Size)
                continue;

            if (function <= address && (best == nullptr || function > bestStart))
            {
                best = reinterpret_cast<const char*> (image + names[i]);
                bestStart = function;
            }
        }

        start = bestStart;
        return best;
    }
};

// The images looked at during one capture, unmapped when it ends.
class MappedModules
{
public:
    void closeAll() noexcept
    {
        for (int i = 0; i < count; ++i)
            modules[i].close();

        count = 0;
    }

    const ModuleSymbols* symbolsOf (const unsigned char* base) noexcept
    {
        for (int i = 0; i < count; ++i)
            if (modules[i].image == base)
                return &modules[i];

        if (count == maximumModules)
            return nullptr;

        auto& module = modules[count];

        if (!module.open (base))
        {
            module.close();
            return nullptr;
        }

        return &modules[count++];
    }

private:
    ModuleSymbols modules[maximumModules];
    int count = 0;
};

bool isInsideAnImage (DWORD64 address) noexcept
{
    MEMORY_BASIC_INFORMATION region {};
    return VirtualQuery (reinterpret_cast<const void*> (address), &region, sizeof (region)) != 0
        && region.Type == MEM_IMAGE && region.AllocationBase != nullptr;
}

void appendFrame (FixedText& text, int number, const void* address, bool isExact, MappedModules& modules) noexcept
{
    // A return address may already lie past the end of a function that ends
    // in a call; the call instruction is looked up instead.
    const auto exact = reinterpret_cast<UINT_PTR> (address);
    const auto lookup = isExact ? exact : exact - 1;

    MEMORY_BASIC_INFORMATION region {};

    if (VirtualQuery (reinterpret_cast<const void*> (lookup), &region, sizeof (region)) == 0 || region.Type != MEM_IMAGE
        || region.AllocationBase == nullptr)
    {
        BacktraceFrame frame;
        frame.number = number;
        frame.outsideEveryModule = true;
        frame.offset = exact;
        appendBacktraceLine (text, frame);
        return;
    }

    const auto* base = static_cast<const unsigned char*> (region.AllocationBase);
    const auto* symbols = modules.symbolsOf (base);

    if (symbols == nullptr)
        return;

    DWORD start = 0;
    char shortName[9];
    const char* raw = symbols->find ((DWORD) (lookup - (UINT_PTR) base), start, shortName);

    if (raw == nullptr || raw[0] == 0)
        return;

    ReadableName demangled;
    BacktraceFrame frame;
    frame.number = number;
    frame.module = symbols->name;
    frame.symbol = readableSymbolName (raw, demangled);
    frame.offset = (std::uint64_t) (exact - ((UINT_PTR) base + start));
    appendBacktraceLine (text, frame);
}

// What one capture works with, kept here rather than on the failing
// thread's stack, of which little may be left; one crash is handled at a
// time.
struct Capture
{
    void* addresses[maximumFrames];
    bool exact[maximumFrames];
    MappedModules modules;
    CONTEXT context;
};

Capture capture;

// The frames of a thread from the registers it had when it failed, the
// failing instruction first. Reads the stack only inside the thread's own
// committed stack, and stops where the registers stop making sense.
int unwindFrom (const CONTEXT& failed, int first) noexcept
{
    auto& context = capture.context;
    context = failed;

    // The failing thread is the calling one: the bounds of its committed
    // stack are in its own thread information block, at gs:8 and gs:16
    // (read directly: GCC 12 warns on the headers' NtCurrentTeb).
    DWORD64 high = 0, low = 0;
    asm("movq %%gs:%c1, %0" : "=r"(high) : "i"(offsetof (NT_TIB, StackBase)));
    asm("movq %%gs:%c1, %0" : "=r"(low) : "i"(offsetof (NT_TIB, StackLimit)));
    const auto onStack
        = [low, high] (DWORD64 address) { return address >= low && address < high && high - address >= 8; };

    int count = first;

    for (bool isFirst = true; count < maximumFrames; isFirst = false)
    {
        const auto rip = context.Rip;
        const auto rsp = context.Rsp;
        capture.addresses[count] = reinterpret_cast<void*> (rip);
        capture.exact[count] = isFirst;
        ++count;

        if (!onStack (rsp))
            break;

        DWORD64 imageBase = 0;
        auto* function
            = isInsideAnImage (rip) ? RtlLookupFunctionEntry (isFirst ? rip : rip - 1, &imageBase, nullptr) : nullptr;

        if (function == nullptr)
        {
            // A leaf function, or the failing frame of a call through a bad
            // pointer: either way the return address is on top of the stack.
            // Any other frame without unwind information cannot be left.
            if (!isFirst)
                break;

            context.Rip = *reinterpret_cast<const DWORD64*> (rsp);
            context.Rsp = rsp + 8;
        }
        else
        {
            // A frame addressed through a frame register needs that register
            // on the stack too.
            if ((function->UnwindData & 1) == 0)
            {
                const auto* unwindInfo = reinterpret_cast<const BYTE*> (imageBase + function->UnwindData);
                const auto frameRegister = unwindInfo[3] & 0x0f;

                if (frameRegister != 0 && !onStack ((&context.Rax)[frameRegister]))
                    break;
            }

            void* handlerData = nullptr;
            DWORD64 establisherFrame = 0;
            RtlVirtualUnwind (UNW_FLAG_NHANDLER, imageBase, rip, function, &context, &handlerData, &establisherFrame,
                              nullptr);
        }

        // Each caller's frame lies above its callee's.
        if (context.Rip == 0 || context.Rsp <= rsp)
            break;
    }

    return count;
}

// The demangler's stack: its use grows with the name (up to about 350 bytes
// a character of a 512-character name), far beyond what a failing thread
// may have left. Reserved and committed once, with an inaccessible page below
// it.
class SpareStack
{
public:
    static constexpr SIZE_T size = 1024 * 1024;
    static constexpr SIZE_T guard = 4096;

    SpareStack() noexcept
    {
        base = VirtualAlloc (nullptr, size + guard, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);

        if (base == nullptr)
            return;

        DWORD previous = 0;
        VirtualProtect (base, guard, PAGE_NOACCESS, &previous);
        top = static_cast<char*> (base) + size + guard;
    }

    ~SpareStack()
    {
        top = nullptr;

        if (base != nullptr)
            VirtualFree (base, 0, MEM_RELEASE);
    }

    // Null until made, and again once released.
    std::atomic<char*> top { nullptr };

    SpareStack (const SpareStack&) = delete;
    SpareStack& operator= (const SpareStack&) = delete;

private:
    void* base = nullptr;
};

std::atomic<SpareStack*> spareStack { nullptr };
} // namespace

void prepareStackBacktrace()
{
    void* warmUp[2];
    RtlCaptureStackBackTrace (0, 2, warmUp, nullptr);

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

    // The call's own stack pointer is kept in a register the callee saves;
    // the callee gets its 32 bytes of home space for its register arguments.
    asm volatile("movq %%rsp, %%rbx\n\t"
                 "movq %[top], %%rsp\n\t"
                 "subq $32, %%rsp\n\t"
                 "callq *%[function]\n\t"
                 "movq %%rbx, %%rsp"
                 : "+c"(argument)
                 : [function] "r"(function), [top] "r"(top)
                 : "rbx", "rax", "rdx", "r8", "r9", "r10", "r11", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3",
                   "xmm4", "xmm5");
}

void appendStackBacktrace (FixedText& text, void* platformExceptionDescription) noexcept
{
    auto& addresses = capture.addresses;
    int count = RtlCaptureStackBackTrace (0, maximumFrames, addresses, nullptr);

    // The walk ends at the thread's first frame.
    for (int i = 0; i < count; ++i)
    {
        capture.exact[i] = i == 0;

        if (addresses[i] == nullptr)
        {
            count = i;
            break;
        }
    }

    // The handler's own frames end where the walk reaches the failing
    // instruction (or wherever it gave up); the failing frames follow from the
    // registers the failure left, not from a walk through whatever the
    // failure broke.
    const auto* failure = static_cast<const EXCEPTION_POINTERS*> (platformExceptionDescription);

    if (failure != nullptr && failure->ContextRecord != nullptr)
    {
        const auto* failedAt = reinterpret_cast<void*> (failure->ContextRecord->Rip);

        for (int i = 0; i < count; ++i)
        {
            if (addresses[i] == failedAt)
            {
                count = i;
                break;
            }
        }

        count = unwindFrom (*failure->ContextRecord, count);
    }

    for (int i = 0; i < count; ++i)
        appendFrame (text, i, addresses[i], capture.exact[i], capture.modules);

    capture.modules.closeAll();
}
