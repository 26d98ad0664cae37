#include "core/stack_backtrace.h"

#if JUCE_LINUX

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace
{
constexpr int maximumFrames = 128;

// The function symbols of one module file. The dynamic loader only knows the
// exported ones, and a plug-in exports almost nothing, so the full symbol table
// is read from the file itself when it is there.
class ModuleSymbols
{
public:
    explicit ModuleSymbols (const char* path) : file (::open (path, O_RDONLY | O_CLOEXEC))
    {
        if (file >= 0)
            readTables();
    }

    ~ModuleSymbols()
    {
        if (file >= 0)
            ::close (file);
    }

    // The function containing an address given relative to the module's load
    // bias: its raw name and start, or false when no symbol covers it.
    bool find (ElfW (Addr) address, juce::String& name, ElfW (Addr) & start) const
    {
        const Table* bestTable = nullptr;
        const ElfW (Sym)* best = nullptr;

        for (const auto& table : tables)
        {
            for (const auto& symbol : table.symbols)
            {
                const auto type = ELF64_ST_TYPE (symbol.st_info);

                if ((type != STT_FUNC && type != STT_GNU_IFUNC) || symbol.st_shndx == SHN_UNDEF)
                    continue;

                const bool covers = symbol.st_size > 0
                    ? (address >= symbol.st_value && address - symbol.st_value < symbol.st_size)
                    : address == symbol.st_value;

                if (covers && (best == nullptr || symbol.st_value > best->st_value))
                {
                    best = &symbol;
                    bestTable = &table;
                }
            }

            // The full table holds every function of the dynamic one.
            if (best != nullptr)
                break;
        }

        if (best == nullptr)
            return false;

        name = readName (*bestTable, best->st_name);
        start = best->st_value;
        return name.isNotEmpty();
    }

    ModuleSymbols (const ModuleSymbols&) = delete;
    ModuleSymbols& operator= (const ModuleSymbols&) = delete;

private:
    struct Table
    {
        std::vector<ElfW (Sym)> symbols;
        ElfW (Off) namesOffset = 0;
        ElfW (Xword) namesSize = 0;
    };

    int file = -1;
    std::vector<Table> tables;

    bool readAt (void* destination, size_t size, ElfW (Off) offset) const
    {
        auto* bytes = static_cast<char*> (destination);

        while (size > 0)
        {
            const auto got = ::pread (file, bytes, size, (off_t) offset);

            if (got <= 0)
                return false;

            bytes += got;
            size -= (size_t) got;
            offset += (ElfW (Off)) got;
        }

        return true;
    }

    void readTables()
    {
        ElfW (Ehdr) header;

        if (!readAt (&header, sizeof (header), 0) || std::memcmp (header.e_ident, ELFMAG, SELFMAG) != 0
            || header.e_ident[EI_CLASS] != (__ELF_NATIVE_CLASS == 64 ? ELFCLASS64 : ELFCLASS32)
            || header.e_shentsize != sizeof (ElfW (Shdr)) || header.e_shoff == 0)
            return;

        size_t numSections = header.e_shnum;

        // Files with very many sections keep the count in the first section header.
        if (numSections == 0)
        {
            ElfW (Shdr) first;

            if (!readAt (&first, sizeof (first), header.e_shoff))
                return;

            numSections = (size_t) first.sh_size;
        }

        if (numSections == 0 || numSections > 1000000)
            return;

        std::vector<ElfW (Shdr)> sections (numSections);

        if (!readAt (sections.data(), numSections * sizeof (ElfW (Shdr)), header.e_shoff))
            return;

        // The full table first: it names the internal functions as well.
        for (const auto type : { SHT_SYMTAB, SHT_DYNSYM })
        {
            for (const auto& section : sections)
            {
                if (section.sh_type != (ElfW (Word)) type || section.sh_entsize != sizeof (ElfW (Sym))
                    || section.sh_link >= numSections)
                    continue;

                const auto count = (size_t) (section.sh_size / sizeof (ElfW (Sym)));
                constexpr size_t mostSymbols = 64 * 1024 * 1024 / sizeof (ElfW (Sym));

                if (count == 0 || count > mostSymbols)
                    continue;

                Table table;
                table.symbols.resize (count);

                if (!readAt (table.symbols.data(), count * sizeof (ElfW (Sym)), section.sh_offset))
                    continue;

                table.namesOffset = sections[section.sh_link].sh_offset;
                table.namesSize = sections[section.sh_link].sh_size;
                tables.push_back (std::move (table));
            }
        }
    }

    juce::String readName (const Table& table, ElfW (Word) index) const
    {
        if (index >= table.namesSize)
            return {};

        // Mangled names of templates can be long; read in pieces up to the end.
        std::vector<char> name;
        constexpr size_t piece = 512;

        for (ElfW (Xword) at = index; at < table.namesSize && name.size() < 64 * 1024;)
        {
            const auto length = (size_t) juce::jmin ((ElfW (Xword)) piece, table.namesSize - at);
            const auto previousSize = name.size();
            name.resize (previousSize + length);

            if (!readAt (name.data() + previousSize, length, table.namesOffset + at))
                return {};

            if (const auto* end = static_cast<const char*> (std::memchr (name.data() + previousSize, 0, length)))
                return juce::String::fromUTF8 (name.data(), (int) (end - name.data()));

            at += length;
        }

        return {};
    }
};

juce::String demangled (const juce::String& name)
{
    int status = 0;
    char* readable = abi::__cxa_demangle (name.toRawUTF8(), nullptr, nullptr, &status);

    if (readable == nullptr)
        return name;

    juce::String result = juce::String::fromUTF8 (readable);
    std::free (readable);
    return status == 0 ? result : name;
}

const char* fileNameOf (const char* path)
{
    const char* slash = std::strrchr (path, '/');
    return slash != nullptr ? slash + 1 : path;
}

BacktraceFrame resolve (int number, void* address, std::map<const link_map*, std::unique_ptr<ModuleSymbols>>& modules)
{
    BacktraceFrame frame;
    frame.number = number;

    // Outer frames hold return addresses, which may already lie past the end of
    // a function that ends in a call; look up the call instruction instead.
    const auto exact = reinterpret_cast<ElfW (Addr)> (address);
    const auto lookup = number > 0 ? exact - 1 : exact;

    Dl_info info {};
    link_map* map = nullptr;

    if (dladdr1 (reinterpret_cast<void*> (lookup), &info, reinterpret_cast<void**> (&map), RTLD_DL_LINKMAP) == 0
        || map == nullptr)
        return frame;

    const bool isMainProgram = map->l_name == nullptr || map->l_name[0] == 0;
    const char* path = isMainProgram ? "/proc/self/exe" : map->l_name;

    if (info.dli_fname != nullptr && info.dli_fname[0] != 0)
        frame.module = juce::String::fromUTF8 (fileNameOf (info.dli_fname));
    else if (!isMainProgram)
        frame.module = juce::String::fromUTF8 (fileNameOf (map->l_name));

    auto& symbols = modules[map];

    if (symbols == nullptr)
        symbols = std::make_unique<ModuleSymbols> (path);

    juce::String name;
    ElfW (Addr) start = 0;

    if (symbols->find (lookup - map->l_addr, name, start))
    {
        frame.symbol = demangled (name);
        frame.offset = (juce::uint64) (exact - (map->l_addr + start));
    }
    else if (info.dli_sname != nullptr && info.dli_saddr != nullptr)
    {
        // No readable file (the kernel's vDSO, say): the loader's own answer.
        frame.symbol = demangled (juce::String::fromUTF8 (info.dli_sname));
        frame.offset = (juce::uint64) (exact - reinterpret_cast<ElfW (Addr)> (info.dli_saddr));
    }

    return frame;
}
} // namespace

juce::String captureStackBacktrace()
{
    void* addresses[maximumFrames];
    const int count = ::backtrace (addresses, maximumFrames);

    std::map<const link_map*, std::unique_ptr<ModuleSymbols>> modules;
    std::vector<BacktraceFrame> frames;
    frames.reserve ((size_t) juce::jmax (0, count));

    for (int i = 0; i < count; ++i)
        frames.push_back (resolve (i, addresses[i], modules));

    return formatBacktraceLines (frames);
}

#endif
