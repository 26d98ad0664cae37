#include "core/stack_backtrace.h"

#include <cstring>

// GCC's demangler, called through its entry point that hands the name out in
// pieces instead of building it on the heap.
extern "C" int __gcclibcxx_demangle_callback (const char* mangled, void (*callback) (const char*, size_t, void*),
                                              void* opaque);

namespace
{
// Symbol lookups on Windows cap names at this length, and the log keeps that
// width on every platform.
constexpr size_t maximumSymbolLength = 255;
static_assert (sizeof (ReadableName::text) > maximumSymbolLength);

// The demangler's working space grows with the name, to about 350 bytes a
// character of the worst names; the spare stack holds that for names up to
// this length several times over.
constexpr size_t longestNameToDemangle = 512;

struct Demangling
{
    const char* raw;
    ReadableName* storage;
    int result = -1;
};

void collectPiece (const char* piece, size_t size, void* opaque)
{
    auto& name = *static_cast<ReadableName*> (opaque);

    for (size_t i = 0; i < size && name.length < maximumSymbolLength; ++i)
        name.text[name.length++] = piece[i];

    name.text[name.length] = 0;
}
} // namespace

const char* readableSymbolName (const char* raw, ReadableName& storage) noexcept
{
    if (std::strncmp (raw, "_Z", 2) != 0 || std::strlen (raw) > longestNameToDemangle)
        return raw;

    storage = {};
    Demangling job { raw, &storage };

    runOnSpareStack (
        [] (void* opaque)
        {
            auto& j = *static_cast<Demangling*> (opaque);
            j.result = __gcclibcxx_demangle_callback (j.raw, collectPiece, j.storage);
        },
        &job);

    if (job.result != 0 || storage.length == 0)
        return raw;

    return storage.text;
}

void appendBacktraceLine (FixedText& text, const BacktraceFrame& frame) noexcept
{
    if (frame.outsideEveryModule)
    {
        text.appendDecimal (frame.number);
        text.append (": 0x");
        text.appendHex (frame.offset);
        text.append (" (outside every loaded module)\r\n");
        return;
    }

    if (frame.symbol == nullptr || frame.symbol[0] == 0)
        return;

    text.appendDecimal (frame.number);
    text.append (": ");

    if (frame.module != nullptr && frame.module[0] != 0)
    {
        text.append (frame.module);
        text.append (": ");
    }

    size_t length = 0;

    while (length < maximumSymbolLength && frame.symbol[length] != 0)
        ++length;

    text.append (frame.symbol, length);
    text.append (" + 0x");
    text.appendHex (frame.offset);
    text.append ("\r\n");
}
