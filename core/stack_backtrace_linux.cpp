#include "core/stack_backtrace.h"

#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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
    ~MappedModules()
    {
        for (int i = 0; i < count; ++i)
            modules[i].close();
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

    ProgramName() noexcept
    {
        const auto length = ::readlink ("/proc/self/exe", path, sizeof (path) - 1);

        if (length > 0)
        {
            path[length] = 0;
            name = fileNameOf (path);
        }
    }
};

void appendFrame (FixedText& text, int number, void* address, MappedModules& modules, const char* programName) noexcept
{
    // Outer frames hold return addresses, which may already lie past the end
    // of a function that ends in a call; look up the call instruction instead.
    const auto exact = reinterpret_cast<ElfW (Addr)> (address);
    const auto lookup = number > 0 ? exact - 1 : exact;

    // Unlike dladdr this takes no lock of the loader's, which another thread
    // may hold while it waits for the allocator the failing thread holds.
    dl_find_object found {};

    if (_dl_find_object (reinterpret_cast<void*> (lookup), &found) != 0 || found.dlfo_link_map == nullptr)
        return;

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
} // namespace

void prepareStackBacktrace()
{
    // The first capture loads the unwinder's library, which allocates.
    void* warmUp[2];
    ::backtrace (warmUp, 2);
}

void appendStackBacktrace (FixedText& text, void*) noexcept
{
    void* addresses[maximumFrames];
    const int count = ::backtrace (addresses, maximumFrames);

    MappedModules modules;
    const ProgramName program;

    for (int i = 0; i < count; ++i)
        appendFrame (text, i, addresses[i], modules, program.name);
}
