/*
 * Walks a stack frame by frame from a set of register values, using the call-frame information of
 * the module holding each instruction pointer. findFde finds the module with _dl_find_object,
 * binary-searches its .eh_frame_hdr table and parses the FDE and its CIE through Cursor, which
 * fails rather than read past the segment segmentHolding picks. step runs the CIE's and the FDE's
 * instructions through CallFrameProgram into the unwinder's row, initialRow and remembered stack.
 * It then computes the CFA and applies each register rule to build the caller's registers. start
 * must come first; stack memory is read through readMemory, so an unmapped address gives failure,
 * not a fault.
 */
#include "core/frame_unwinder_linux.h"

#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <utility>

// Copies size bytes from address into `into` by writing them into a pipe and reading them back, so
// the kernel touches the source rather than this process. Any failure returns false and may leave
// `into` partly filled.
bool readMemoryThroughPipe (std::uint64_t address, void* into, std::size_t size) noexcept
{
    // write() reports an unreadable source with EFAULT. The pipe is made on
    // first need and kept; pipe2 is a plain system call.
    static int ends[2] = { -1, -1 };

    // On failure the ends are reset to -1, so a later call tries to make the pipe again.
    if (ends[0] < 0 && ::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        ends[0] = ends[1] = -1;
        return false;
    }

    auto* out = static_cast<char*> (into);

    while (size > 0)
    {
        // Pieces are at most 4096 bytes, and each is read back before the next is written, so the
        // pipe never holds more than one piece.
        const auto piece = size < 4096 ? size : (std::size_t) 4096;
        const auto written = ::write (ends[1], reinterpret_cast<const void*> (address), piece);

        if (written <= 0)
            return false;

        // Whatever went in comes out again, also when the write stopped
        // short at an unreadable page.
        if (::read (ends[0], out, (std::size_t) written) != written || (std::size_t) written != piece)
            return false;

        // Only full pieces reach here. E.g. size 6000 is read as 4096 and then 1904 bytes, while a
        // piece of which only 1000 bytes went in has already failed above.
        address += (std::uint64_t) written;
        out += written;
        size -= (std::size_t) written;
    }

    return true;
}

// Reads this process's memory with process_vm_readv on its own pid, which reports an unmapped
// address with EFAULT instead of faulting. The pipe is used only when the call is refused for
// another reason, and a partial copy counts as failure. errno is restored afterwards, so callers
// see it unchanged.
bool readMemory (std::uint64_t address, void* into, std::size_t size) noexcept
{
    if (size == 0)
        return true;

    const iovec local { into, size };
    const iovec remote { reinterpret_cast<void*> (address), size };
    const auto savedErrno = errno;
    const auto got = ::syscall (SYS_process_vm_readv, (long) ::getpid(), &local, 1ul, &remote, 1ul, 0ul);
    // EFAULT is itself an answer, because the memory is unreadable. Only other errors count as
    // refused and go to the fallback.
    const bool refused = got < 0 && errno != EFAULT;
    errno = savedErrno;

    if (refused)
        return readMemoryThroughPipe (address, into, size);

    // A short copy fails the whole read, e.g. 8 bytes asked for and 4 copied at the end of a page.
    return got == (long) size;
}

namespace
{
// Pointer encodings of the exception-handling frame data.
enum : std::uint8_t
{
    // The low four bits give the value's format and bits 0x70 what it is added to. Cursor::pointer
    // handles only the forms listed here and fails on any other format or base.
    peAbsolute = 0x00,
    peUleb128 = 0x01,
    peUdata2 = 0x02,
    peUdata4 = 0x03,
    peUdata8 = 0x04,
    peSleb128 = 0x09,
    peSdata2 = 0x0a,
    peSdata4 = 0x0b,
    peSdata8 = 0x0c,
    pePcRelative = 0x10,
    peDataRelative = 0x30,
    peOmit = 0xff
};

// Reads the frame data of one module segment; anything past its end, or a
// form it does not know, makes it fail rather than read on.
struct Cursor
{
    // at moves forward as values are read; end is the first byte that may not be read.
    const std::uint8_t* at;
    const std::uint8_t* end;
    // ok is sticky: after the first failure every later read returns zero or an empty string
    // without moving at. Callers can therefore check it once after a run of reads.
    bool ok = true;

    // at > end catches a cursor moved past end by assignment, which the subtraction alone would
    // turn into a huge count.
    bool has (std::size_t n) noexcept
    {
        if (ok && (at > end || (std::size_t) (end - at) < n))
            ok = false;

        return ok;
    }

    // memcpy reads the bytes at any alignment. A failed read returns the zero the value started
    // with.
    template <typename T> T fixed() noexcept
    {
        T v {};

        if (has (sizeof (T)))
        {
            std::memcpy (&v, at, sizeof (T));
            at += sizeof (T);
        }

        return v;
    }

    // Unsigned LEB128 takes seven bits per byte, lowest group first, and a set high bit means more
    // bytes follow. Bits past 64 are dropped rather than shifted out of range. E.g. e5 8e 26 gives
    // 0x65 + (0x0e << 7) + (0x26 << 14) = 624485.
    std::uint64_t uleb() noexcept
    {
        std::uint64_t v = 0;

        for (int shift = 0;; shift += 7)
        {
            if (!has (1))
                return 0;

            const auto b = *at++;

            if (shift < 64)
                v |= (std::uint64_t) (b & 0x7f) << shift;

            if ((b & 0x80) == 0)
                return v;
        }
    }

    // Signed LEB128 is read as above, then sign-extended from bit 6 of the last byte. E.g. the
    // single byte 7f gives 0x7f with shift 7; bit 6 is set, so every bit from 7 up is filled and
    // the result is -1.
    std::int64_t sleb() noexcept
    {
        std::uint64_t v = 0;
        int shift = 0;
        std::uint8_t b = 0;

        do
        {
            if (!has (1))
                return 0;

            b = *at++;

            if (shift < 64)
                v |= (std::uint64_t) (b & 0x7f) << shift;

            shift += 7;
        } while ((b & 0x80) != 0);

        // shift < 64 keeps the fill shift defined; a value that used all 64 bits needs no fill.
        if (shift < 64 && (b & 0x40) != 0)
            v |= ~(std::uint64_t) 0 << shift;

        return (std::int64_t) v;
    }

    // An encoded pointer; an indirect one is returned as the address of the
    // pointer, which nothing here needs to follow.
    std::uint64_t pointer (std::uint8_t encoding, std::uint64_t dataBase = 0) noexcept
    {
        // Taken before the read, because a pc-relative value is relative to the address of its own
        // field.
        const auto fieldAddress = (std::uint64_t) reinterpret_cast<std::uintptr_t> (at);
        std::uint64_t v = 0;

        // The low four bits pick how the value is stored. The signed 2- and 4-byte forms are
        // sign-extended, so a negative offset survives the addition below.
        switch (encoding & 0x0f)
        {
            case peAbsolute:
            case peUdata8:
            case peSdata8:
                v = fixed<std::uint64_t>();
                break;
            case peUleb128:
                v = uleb();
                break;
            case peUdata2:
                v = fixed<std::uint16_t>();
                break;
            case peUdata4:
                v = fixed<std::uint32_t>();
                break;
            case peSleb128:
                v = (std::uint64_t) sleb();
                break;
            case peSdata2:
                v = (std::uint64_t) (std::int64_t) fixed<std::int16_t>();
                break;
            case peSdata4:
                v = (std::uint64_t) (std::int64_t) fixed<std::int32_t>();
                break;
            default:
                ok = false;
                return 0;
        }

        // The high bits pick the base, and any other base fails. E.g. encoding 0x1b (pc-relative,
        // signed 4 bytes) with its field at 0x1000 holding -0x20 gives 0xfe0. A data-relative
        // value adds dataBase, which only findFde passes.
        switch (encoding & 0x70)
        {
            case 0:
                break;
            case pePcRelative:
                v += fieldAddress;
                break;
            case peDataRelative:
                v += dataBase;
                break;
            default:
                ok = false;
                return 0;
        }

        return v;
    }

    // A null-terminated string inside the segment.
    const char* string() noexcept
    {
        // memchr first looks for the terminator within the segment, so strlen never runs past end.
        // On failure, the empty string returned lets callers test its first character.
        const auto* s = reinterpret_cast<const char*> (at);

        if (!has (1) || std::memchr (at, 0, (std::size_t) (end - at)) == nullptr)
        {
            ok = false;
            return "";
        }

        at += std::strlen (s) + 1;
        return s;
    }
};

// The module segment that holds an address, found through the module's own
// program headers: every read of frame data stays inside it.
bool segmentHolding (const dl_find_object& found, const void* address, const std::uint8_t*& begin,
                     const std::uint8_t*& end) noexcept
{
    // The range dl_find_object reports as the module's mapping; the segment found below is clamped
    // to it.
    const auto* mapStart = static_cast<const std::uint8_t*> (found.dlfo_map_start);
    const auto* mapEnd = static_cast<const std::uint8_t*> (found.dlfo_map_end);

    // The ELF header and program headers lie at the start of the first
    // segment of every module the loader maps.
    if (mapStart == nullptr || mapEnd <= mapStart || (std::size_t) (mapEnd - mapStart) < sizeof (ElfW (Ehdr)))
        return false;

    const auto* header = reinterpret_cast<const ElfW (Ehdr)*> (mapStart);

    // Rejects a header that lacks the ELF magic, has program-header entries of another size, or
    // has a table that would not fit in the mapping. The last test subtracts e_phoff only after
    // checking that it fits, so the subtraction cannot wrap.
    if (std::memcmp (header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_phentsize != sizeof (ElfW (Phdr))
        || header->e_phoff > (std::size_t) (mapEnd - mapStart)
        || (std::size_t) header->e_phnum * sizeof (ElfW (Phdr)) > (std::size_t) (mapEnd - mapStart) - header->e_phoff)
        return false;

    const auto* programHeaders = reinterpret_cast<const ElfW (Phdr)*> (mapStart + header->e_phoff);
    // Program-header addresses are link-time ones. The link map's l_addr is the load bias added to
    // them, and it is zero when no link map is given.
    const auto bias = found.dlfo_link_map != nullptr ? found.dlfo_link_map->l_addr : 0;
    const auto wanted = reinterpret_cast<std::uintptr_t> (address);

    for (int i = 0; i < header->e_phnum; ++i)
    {
        const auto& segment = programHeaders[i];

        // Only loaded, readable segments can hold frame data to read.
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_R) == 0)
            continue;

        const auto start = bias + segment.p_vaddr;

        // Testing wanted - start < p_memsz after wanted >= start checks the range without
        // computing start + size, which could wrap.
        if (wanted >= start && wanted - start < segment.p_memsz)
        {
            begin = reinterpret_cast<const std::uint8_t*> (start);
            end = reinterpret_cast<const std::uint8_t*> (start + segment.p_memsz);

            // Clamping to the mapping means a program header claiming more than is mapped cannot
            // widen the reads.
            if (begin < mapStart)
                begin = mapStart;

            if (end > mapEnd)
                end = mapEnd;

            return begin < end;
        }
    }

    return false;
}

// What a common information entry says about the frames of its FDEs.
struct Cie
{
    std::uint64_t codeAlignment = 1;
    std::int64_t dataAlignment = 1;
    std::uint64_t returnAddressColumn = FrameUnwinder::rip;
    // Changed only by an 'R' augmentation; without one, FDE addresses are read as absolute 8-byte
    // values.
    std::uint8_t fdeEncoding = peAbsolute;
    // Set by a 'z' augmentation; readFde then skips each FDE's own augmentation data by its
    // length.
    bool hasAugmentationData = false;
    // Set by 'S'. step then lets the caller's stack pointer lie below this frame's and treats the
    // caller's pc as exact.
    bool isSignalFrame = false;
    // Both instruction ranges point into the mapped segment and are not copies.
    const std::uint8_t* instructions = nullptr;
    const std::uint8_t* instructionsEnd = nullptr;
};

// One frame description: its code range, CIE and instructions.
struct Fde
{
    Cie cie;
    // end is start plus the FDE's range length, one past its last instruction address.
    std::uint64_t start = 0, end = 0;
    const std::uint8_t* instructions = nullptr;
    const std::uint8_t* instructionsEnd = nullptr;
};

// Reads an entry's length; the entry's contents follow and end at `end`.
bool entryExtent (Cursor& c, const std::uint8_t*& end) noexcept
{
    // A 32-bit length, unless it is 0xffffffff, which announces a 64-bit one. A zero length ends
    // the section and yields false.
    std::uint64_t length = c.fixed<std::uint32_t>();

    if (length == 0xffffffffu)
        length = c.fixed<std::uint64_t>();

    if (!c.ok || length == 0 || !c.has ((std::size_t) length))
        return false;

    // The length counts from just after the length field, which is where c.at now stands.
    end = c.at + length;
    return true;
}

// Parses the CIE at `at`, bounded first by the segment and then by its own length. It fills cie
// with the alignment factors, return column, FDE pointer encoding, signal-frame flag and
// instruction range.
bool readCie (const std::uint8_t* at, const std::uint8_t* segmentEnd, Cie& cie) noexcept
{
    Cursor c { at, segmentEnd };
    const std::uint8_t* end = nullptr;

    if (!entryExtent (c, end))
        return false;

    // From here on, every read stops at the entry's end rather than at the segment's.
    c.end = end;

    // In .eh_frame a CIE has a zero id where an FDE has its distance back to its CIE.
    if (c.fixed<std::uint32_t>() != 0)
        return false; // not a CIE

    const auto version = c.fixed<std::uint8_t>();

    if (version != 1 && version != 3 && version != 4)
        return false;

    const char* augmentation = c.string();

    if (version == 4)
    {
        // Address and segment selector sizes.
        c.fixed<std::uint8_t>();
        c.fixed<std::uint8_t>();
    }

    // An 'eh' prefix carries one 8-byte value, which is skipped. The prefix is then dropped so the
    // letters after it are tested as usual.
    if (augmentation[0] == 'e' && augmentation[1] == 'h')
    {
        c.fixed<std::uint64_t>();
        augmentation += 2;
    }

    cie.codeAlignment = c.uleb();
    cie.dataAlignment = c.sleb();
    // The return column is one byte in version 1 and a ULEB128 in later versions.
    cie.returnAddressColumn = version == 1 ? c.fixed<std::uint8_t>() : c.uleb();

    // A leading 'z' means a length comes before the augmentation data, so letters that are not
    // understood can be skipped by that length.
    if (augmentation[0] == 'z')
    {
        cie.hasAugmentationData = true;
        const auto length = c.uleb();

        // The declared length must fit inside the entry.
        if (!c.has ((std::size_t) length))
            return false;

        const auto* dataEnd = c.at + length;

        for (const char* a = augmentation + 1; *a != 0 && c.ok; ++a)
        {
            // R gives the FDE pointer encoding. P's personality pointer is read with its own
            // encoding byte and discarded, L's encoding byte is discarded, and S only sets the
            // flag. B and G carry no data.
            if (*a == 'R')
                cie.fdeEncoding = c.fixed<std::uint8_t>();
            else if (*a == 'P')
                c.pointer (c.fixed<std::uint8_t>());
            else if (*a == 'L')
                c.fixed<std::uint8_t>();
            else if (*a == 'S')
                cie.isSignalFrame = true;
            else if (*a != 'B' && *a != 'G')
                break; // the rest of the data is skipped by its length
        }

        // Jumps to the end of the data whatever the letters consumed, so stopping at an unknown
        // letter still lands on the instructions.
        c.at = dataEnd;
    }
    else if (augmentation[0] != 0)
    {
        // Without 'z', an unknown augmentation has data of unknown length, so the CIE is refused.
        return false; // data of unknown length
    }

    cie.instructions = c.at;
    cie.instructionsEnd = end;
    // A zero code alignment is refused, because every advance in CallFrameProgram multiplies by
    // it.
    return c.ok && cie.codeAlignment != 0;
}

// Parses the FDE at `at` and the CIE it names. Both reads are bounded by the segment, and the CIE
// may not lie before segmentBegin.
bool readFde (const std::uint8_t* at, const std::uint8_t* segmentBegin, const std::uint8_t* segmentEnd,
              Fde& fde) noexcept
{
    Cursor c { at, segmentEnd };
    const std::uint8_t* end = nullptr;

    if (!entryExtent (c, end))
        return false;

    c.end = end;
    // Kept because the CIE pointer is a distance back from this field itself.
    const auto* cieField = c.at;
    const auto cieDistance = c.fixed<std::uint32_t>();

    // A zero distance would mean this entry is itself a CIE. E.g. a field at segmentBegin + 0x40
    // holding 0x18 names the CIE at segmentBegin + 0x28, while 0x48 would reach before the segment
    // and fails.
    if (!c.ok || cieDistance == 0 || cieDistance > (std::size_t) (cieField - segmentBegin))
        return false;

    if (!readCie (cieField - cieDistance, segmentEnd, fde.cie))
        return false;

    // The start uses the full encoding, but the length uses only the format bits, so it is a plain
    // size. E.g. start 0x401000 with length 0x30 gives end 0x401030.
    fde.start = c.pointer (fde.cie.fdeEncoding);
    fde.end = fde.start + c.pointer (fde.cie.fdeEncoding & 0x0f);

    // When the CIE has 'z', the FDE's own augmentation data is skipped by its length to reach the
    // instructions.
    if (fde.cie.hasAugmentationData)
    {
        const auto length = c.uleb();

        if (!c.has ((std::size_t) length))
            return false;

        c.at += length;
    }

    fde.instructions = c.at;
    fde.instructionsEnd = end;
    return c.ok;
}

// The FDE covering pc, through the sorted table of .eh_frame_hdr.
bool findFde (std::uint64_t pc, Fde& fde) noexcept
{
    // _dl_find_object returns nonzero when pc lies in no loaded module. dlfo_eh_frame points at
    // the .eh_frame_hdr header parsed below and is null when the module has none.
    dl_find_object found {};

    if (_dl_find_object (reinterpret_cast<void*> (pc), &found) != 0 || found.dlfo_eh_frame == nullptr)
        return false;

    const std::uint8_t* begin = nullptr;
    const std::uint8_t* end = nullptr;

    // Every read of the header, the table and the FDEs stays inside the segment that holds the
    // header.
    if (!segmentHolding (found, found.dlfo_eh_frame, begin, end))
        return false;

    const auto* header = static_cast<const std::uint8_t*> (found.dlfo_eh_frame);
    const auto headerAddress = (std::uint64_t) reinterpret_cast<std::uintptr_t> (header);
    Cursor c { header, end };

    // Four one-byte fields: the version, the encodings of the frame pointer and of the count, and
    // the table's encoding.
    const auto version = c.fixed<std::uint8_t>();
    const auto frameEncoding = c.fixed<std::uint8_t>();
    const auto countEncoding = c.fixed<std::uint8_t>();
    const auto tableEncoding = c.fixed<std::uint8_t>();

    // The table every linker writes: pairs of 32-bit offsets from the header.
    if (!c.ok || version != 1 || tableEncoding != (peDataRelative | peSdata4) || countEncoding == peOmit)
        return false;

    // The pointer to .eh_frame itself is not needed; it is read only to move past it.
    c.pointer (frameEncoding, headerAddress);
    const auto count = c.pointer (countEncoding, headerAddress);

    // Each table entry takes 8 bytes, so the count must fit in what is left; e.g. 800 bytes left
    // allows at most 100 entries. This also keeps every entry() read inside the segment.
    if (!c.ok || count == 0 || count > (std::uint64_t) (end - c.at) / 8)
        return false;

    const auto* table = c.at;
    // Field 0 of an entry is a function's start address and field 1 the address of its FDE. Each
    // is stored as a signed offset from the header.
    const auto entry = [table, headerAddress] (std::uint64_t i, int field)
    {
        std::int32_t v;
        std::memcpy (&v, table + i * 8 + (std::uint64_t) field * 4, sizeof (v));
        return headerAddress + (std::uint64_t) (std::int64_t) v;
    };

    // The last entry starting at or before pc.
    std::uint64_t low = 0, high = count;

    // The search keeps entry(low) <= pc unless low is 0. E.g. with starts 0x100, 0x200, 0x300 and
    // pc 0x250: middle 1 sets low to 1, middle 2 sets high to 2, and entry 1 is chosen.
    while (high - low > 1)
    {
        const auto middle = low + (high - low) / 2;

        if (entry (middle, 0) <= pc)
            low = middle;
        else
            high = middle;
    }

    // low can still be 0 with a start above pc, when pc comes before every function in the table.
    if (entry (low, 0) > pc)
        return false;

    const auto fdeAddress = entry (low, 1);

    // The FDE address must lie in the segment, because readFde starts its cursor there.
    if (fdeAddress < (std::uint64_t) reinterpret_cast<std::uintptr_t> (begin)
        || fdeAddress >= (std::uint64_t) reinterpret_cast<std::uintptr_t> (end))
        return false;

    // The table gives only the nearest preceding start, so pc may lie past that function's end; in
    // that case there is no FDE.
    return readFde (reinterpret_cast<const std::uint8_t*> (fdeAddress), begin, end, fde) && pc >= fde.start
        && pc < fde.end;
}

// The value a constant operator of a DWARF expression pushes; false for any
// other operator.
bool constantOperand (std::uint8_t op, Cursor& c, std::uint64_t& value) noexcept
{
    if (op >= 0x30 && op <= 0x4f) // lit0 to lit31
    {
        value = op - 0x30u;
        return true;
    }

    switch (op)
    {
        // Fixed-size operands are sign- or zero-extended to 64 bits. A read that fails leaves c.ok
        // false, which evaluate checks after its loop.
        case 0x08: // const1u
            value = c.fixed<std::uint8_t>();
            return true;
        case 0x09: // const1s
            value = (std::uint64_t) (std::int64_t) c.fixed<std::int8_t>();
            return true;
        case 0x0a: // const2u
            value = c.fixed<std::uint16_t>();
            return true;
        case 0x0b: // const2s
            value = (std::uint64_t) (std::int64_t) c.fixed<std::int16_t>();
            return true;
        case 0x0c: // const4u
            value = c.fixed<std::uint32_t>();
            return true;
        case 0x0d: // const4s
            value = (std::uint64_t) (std::int64_t) c.fixed<std::int32_t>();
            return true;
        // At 8 bytes, the signed and unsigned forms read the same bits.
        case 0x0e: // const8u
        case 0x0f: // const8s
            value = c.fixed<std::uint64_t>();
            return true;
        case 0x10: // constu
            value = c.uleb();
            return true;
        case 0x11: // consts
            value = (std::uint64_t) c.sleb();
            return true;
        default:
            return false;
    }
}

// The result of a DWARF operator on the two values on top of the stack;
// false for any other operator.
bool binaryOperation (std::uint8_t op, std::uint64_t a, std::uint64_t b, std::uint64_t& result) noexcept
{
    // a is the deeper stack value and b the top, so subtraction gives a - b. Comparisons are
    // signed and give 1 or 0.
    const auto sa = (std::int64_t) a, sb = (std::int64_t) b;

    switch (op)
    {
        case 0x1a:
            result = a & b;
            return true;
        case 0x1c:
            result = a - b;
            return true;
        case 0x1e:
            result = a * b;
            return true;
        case 0x21:
            result = a | b;
            return true;
        case 0x22:
            result = a + b;
            return true;
        case 0x24:
            // Shift counts of 64 or more give 0 instead of an undefined shift.
            result = b < 64 ? a << b : 0;
            return true;
        case 0x25:
            result = b < 64 ? a >> b : 0;
            return true;
        case 0x26:
            // The arithmetic shift caps its count at 63, so e.g. -8 shifted by 70 gives -1, all
            // sign bits.
            result = (std::uint64_t) (sa >> (b < 64 ? b : 63));
            return true;
        case 0x27:
            result = a ^ b;
            return true;
        case 0x29:
            result = sa == sb;
            return true;
        case 0x2a:
            result = sa >= sb;
            return true;
        case 0x2b:
            result = sa > sb;
            return true;
        case 0x2c:
            result = sa <= sb;
            return true;
        case 0x2d:
            result = sa < sb;
            return true;
        case 0x2e:
            result = sa != sb;
            return true;
        default:
            return false;
    }
}

// A DWARF expression of the kinds call-frame information holds (the PLT's,
// realigned frames', signal frames'): arithmetic on the frame's registers
// and on memory, read only through readMemory.
bool evaluate (const std::uint8_t* expression, std::size_t length, const FrameUnwinder::Registers& registers,
               bool pushFirst, std::uint64_t first, std::uint64_t& result) noexcept
{
    // A fixed 64-entry stack in this function's frame; a push beyond it fails the expression
    // instead of overflowing.
    constexpr int depth = 64;
    std::uint64_t stack[depth];
    int size = 0;

    // Register-rule expressions start with the CFA on the stack, which step passes as first. CFA
    // expressions start with an empty stack.
    if (pushFirst)
        stack[size++] = first;

    Cursor c { expression, expression + length };

    const auto push = [&] (std::uint64_t value)
    {
        if (size == depth)
            return false;

        stack[size++] = value;
        return true;
    };

    while (c.ok && c.at < c.end)
    {
        const auto op = c.fixed<std::uint8_t>();
        std::uint64_t value = 0;

        // Pushes a register's value plus a signed offset. It fails when the register number is out
        // of range or the register's value is unknown in this frame.
        if ((op >= 0x70 && op <= 0x8f) || op == 0x92) // breg0 to breg31, bregx
        {
            const auto r = op == 0x92 ? c.uleb() : op - 0x70u;
            const auto offset = (std::uint64_t) c.sleb();

            if (r >= FrameUnwinder::numRegisters || !registers.has ((int) r) || !push (registers.value[r] + offset))
                return false;

            continue;
        }

        if (constantOperand (op, c, value))
        {
            if (!push (value))
                return false;

            continue;
        }

        if (op == 0x96) // nop
            continue;

        // Operators on what the stack holds.
        if (size == 0)
            return false;

        auto& top = stack[size - 1];

        if (op == 0x06) // deref
        {
            // The 8 bytes at the address the top held replace it; an unreadable address fails the
            // whole expression.
            if (!readMemory (top, &top, sizeof (top)))
                return false;
        }
        else if (op == 0x12) // dup
        {
            if (!push (top))
                return false;
        }
        else if (op == 0x13) // drop
        {
            --size;
        }
        else if (op == 0x1f) // neg
        {
            top = 0 - top;
        }
        else if (op == 0x20) // not
        {
            top = ~top;
        }
        else if (op == 0x23) // plus_uconst
        {
            top += c.uleb();
        }
        else if (op == 0x16 && size >= 2) // swap
        {
            std::swap (stack[size - 2], top);
        }
        else if (size >= 2 && binaryOperation (op, stack[size - 2], top, stack[size - 2]))
        {
            // The result was written over the deeper value, so dropping the top leaves it in
            // place. E.g. a stack of 10, 3 with subtraction is left holding the single value 7.
            --size;
        }
        else
        {
            // Any operator not handled above, such as a branch, fails the whole expression.
            return false;
        }
    }

    // A read cut short, or an expression that leaves nothing on the stack, fails; otherwise the
    // top is the result.
    if (!c.ok || size == 0)
        return false;

    result = stack[size - 1];
    return true;
}
} // namespace

// Runs call-frame instructions into the unwinder's current row.
struct CallFrameProgram
{
    // The unwinder whose row, initialRow and remembered stack the instructions change.
    FrameUnwinder& unwinder;
    const Cie& cie;
    // Instructions stop taking effect once the location passes target, which leaves the row in
    // force at target.
    std::uint64_t target;

    FrameUnwinder::Rule* ruleOf (std::uint64_t r) noexcept
    {
        // Rules for registers past numRegisters go to this shared slot. Their operands are still
        // consumed, and the row is left untouched.
        static FrameUnwinder::Rule ignored;
        return r < FrameUnwinder::numRegisters ? &unwinder.row.rules[r] : &ignored;
    }

    // False when the instructions hold something it cannot follow.
    bool run (const std::uint8_t* begin, const std::uint8_t* end, std::uint64_t location) noexcept
    {
        using Rule = FrameUnwinder::Rule;
        auto& row = unwinder.row;
        Cursor c { begin, end };

        // Moves the location by delta code-alignment units and returns false once past target.
        // E.g. location 0x1000, alignment 1, delta 5 and target 0x1003 give 0x1005, which stops
        // the run and keeps the row of 0x1000.
        const auto advance = [&] (std::uint64_t delta)
        {
            location += delta * cie.codeAlignment;
            return location <= target;
        };

        while (c.ok && c.at < c.end)
        {
            const auto op = c.fixed<std::uint8_t>();
            // The top two bits may hold the opcode, with a register or delta in the low six bits.
            const auto operand = (std::uint64_t) (op & 0x3f);

            switch (op & 0xc0)
            {
                // Advances by the low six bits.
                case 0x40:
                    if (!advance (operand))
                        return true;
                    continue;
                // The register is saved at the CFA plus a factored offset. E.g. 0x86 with operand
                // 2 and data alignment -8 saves register 6 at CFA - 16.
                case 0x80:
                    *ruleOf (operand) = { Rule::atOffset, (std::int64_t) c.uleb() * cie.dataAlignment };
                    continue;
                // Restores the register's rule from initialRow; an out-of-range register gets an
                // empty rule in the ignored slot.
                case 0xc0:
                    *ruleOf (operand)
                        = operand < FrameUnwinder::numRegisters ? unwinder.initialRow.rules[operand] : Rule {};
                    continue;
                default:
                    break;
            }

            // Opcodes with the top two bits clear are whole bytes followed by their own operands.
            switch (op)
            {
                case 0x00:
                    break;
                // Sets the location to an encoded address; a location past target ends the run.
                case 0x01:
                    location = c.pointer (cie.fdeEncoding);
                    if (location > target)
                        return true;
                    break;
                // Advances by a 1-, 2- or 4-byte delta.
                case 0x02:
                    if (!advance (c.fixed<std::uint8_t>()))
                        return true;
                    break;
                case 0x03:
                    if (!advance (c.fixed<std::uint16_t>()))
                        return true;
                    break;
                case 0x04:
                    if (!advance (c.fixed<std::uint32_t>()))
                        return true;
                    break;
                // Saved at the CFA plus a factored offset, with the register given as a ULEB128.
                case 0x05:
                {
                    const auto r = c.uleb();
                    *ruleOf (r) = { Rule::atOffset, (std::int64_t) c.uleb() * cie.dataAlignment };
                    break;
                }
                // Restores the rule as 0xc0 does, with the register given as a ULEB128.
                case 0x06:
                {
                    const auto r = c.uleb();
                    *ruleOf (r) = r < FrameUnwinder::numRegisters ? unwinder.initialRow.rules[r] : Rule {};
                    break;
                }
                // The register's value in the caller cannot be recovered.
                case 0x07:
                    *ruleOf (c.uleb()) = { Rule::undefined };
                    break;
                // The register keeps its value in the caller.
                case 0x08:
                    *ruleOf (c.uleb()) = { Rule::sameValue };
                    break;
                // The register's caller value is held in another register, whose number is stored
                // as the rule's offset.
                case 0x09:
                {
                    const auto r = c.uleb();
                    *ruleOf (r) = { Rule::inRegister, (std::int64_t) c.uleb() };
                    break;
                }
                // Pushes a copy of the whole row onto the unwinder's remembered stack, which step
                // empties before each frame. Nesting deeper than the stack allows fails the run.
                case 0x0a:
                    if (unwinder.numRemembered == FrameUnwinder::maximumRemembered)
                        return false;
                    unwinder.remembered[unwinder.numRemembered++] = row;
                    break;
                // Pops the last remembered row back, replacing every rule and the CFA.
                case 0x0b:
                    if (unwinder.numRemembered == 0)
                        return false;
                    row = unwinder.remembered[--unwinder.numRemembered];
                    break;
                // The CFA becomes a register plus an unscaled offset.
                case 0x0c:
                    row.cfaRegister = (int) c.uleb();
                    row.cfa = { Rule::isOffset, (std::int64_t) c.uleb() };
                    break;
                // Only the CFA register changes and the offset stays; an expression CFA becomes an
                // offset CFA again.
                case 0x0d:
                    row.cfaRegister = (int) c.uleb();
                    row.cfa.kind = Rule::isOffset;
                    break;
                // Only the offset changes, and it is not scaled.
                case 0x0e:
                    row.cfa.offset = (std::int64_t) c.uleb();
                    break;
                // The CFA is given by an expression. Only its place in the segment is kept here,
                // and step evaluates it after the run.
                case 0x0f:
                {
                    const auto length = c.uleb();
                    if (!c.has ((std::size_t) length))
                        return false;
                    row.cfa = { Rule::isExpression, 0, c.at, (std::size_t) length };
                    c.at += length;
                    break;
                }
                // 0x10 means the caller's value is in memory at the address the expression gives,
                // and 0x16 that it is the expression's value. Both start with the CFA on the
                // stack.
                case 0x10:
                case 0x16:
                {
                    const auto r = c.uleb();
                    const auto length = c.uleb();
                    if (!c.has ((std::size_t) length))
                        return false;
                    *ruleOf (r)
                        = { op == 0x10 ? Rule::atExpression : Rule::isExpression, 0, c.at, (std::size_t) length };
                    c.at += length;
                    break;
                }
                // Works as 0x05 does, but with a signed factored offset.
                case 0x11:
                {
                    const auto r = c.uleb();
                    *ruleOf (r) = { Rule::atOffset, c.sleb() * cie.dataAlignment };
                    break;
                }
                // Sets the CFA register with a signed factored offset. E.g. register 7 with offset
                // -2 and alignment -8 gives CFA = register 7 + 16.
                case 0x12:
                    row.cfaRegister = (int) c.uleb();
                    row.cfa = { Rule::isOffset, c.sleb() * cie.dataAlignment };
                    break;
                // Changes only the CFA offset, as a signed factored value.
                case 0x13:
                    row.cfa.offset = c.sleb() * cie.dataAlignment;
                    break;
                // The caller's value is the CFA plus an offset rather than a value read from
                // memory; 0x14 takes an unsigned offset and 0x15 a signed one, both factored.
                case 0x14:
                {
                    const auto r = c.uleb();
                    *ruleOf (r) = { Rule::isOffset, (std::int64_t) c.uleb() * cie.dataAlignment };
                    break;
                }
                case 0x15:
                {
                    const auto r = c.uleb();
                    *ruleOf (r) = { Rule::isOffset, c.sleb() * cie.dataAlignment };
                    break;
                }
                // The argument size is read and ignored.
                case 0x2e:
                    c.uleb();
                    break; // GNU_args_size
                // Works as 0x05 does, but the offset is negated before scaling.
                case 0x2f: // GNU_negative_offset_extended
                {
                    const auto r = c.uleb();
                    *ruleOf (r) = { Rule::atOffset, -(std::int64_t) c.uleb() * cie.dataAlignment };
                    break;
                }
                // An unknown opcode stops the frame, because its operands could not be skipped.
                default:
                    return false;
            }
        }

        return c.ok;
    }
};

// exact means the instruction pointer is the instruction being run, not a return address; the
// first frame given by registers is taken as such.
void FrameUnwinder::start (const Registers& registers) noexcept
{
    current = registers;
    exact = true;
}

// Replaces current with the caller's registers and returns toCaller; endOfStack and lost report
// that the walk cannot go on.
FrameUnwinder::Step FrameUnwinder::step (bool justEntered) noexcept
{
    const auto pc = current.value[rip];
    Fde fde;

    // A return address may lie just past the end of its function when that
    // ends in a call: the call itself is looked up.
    if (!current.has (rip) || !current.has (rsp) || !findFde (exact ? pc : pc - 1, fde))
    {
        // With no FDE, and only when justEntered is passed, the frame is taken to have pushed
        // nothing yet, so the return address sits at the stack pointer. E.g. rsp 0x7ff0 gives rip
        // from the 8 bytes at 0x7ff0 and rsp 0x7ff8.
        if (!justEntered || !current.has (rsp))
            return Step::lost;

        std::uint64_t returnAddress = 0;

        if (!readMemory (current.value[rsp], &returnAddress, sizeof (returnAddress)))
            return Step::lost;

        current.set (rsp, current.value[rsp] + sizeof (returnAddress));
        current.set (rip, returnAddress);
        // The new pc is a return address, so the next lookup uses pc - 1.
        exact = false;
        return returnAddress != 0 ? Step::toCaller : Step::endOfStack;
    }

    // The CIE's initial row, then the FDE's rows up to this instruction.
    row = {};
    // The row and the remembered stack start empty for every frame, so nothing carries over from
    // the previous step.
    numRemembered = 0;
    // With a target of all ones, the CIE's instructions run to their end.
    CallFrameProgram cieProgram { *this, fde.cie, ~(std::uint64_t) 0 };

    if (!cieProgram.run (fde.cie.instructions, fde.cie.instructionsEnd, 0))
        return Step::lost;

    // Saved so the FDE's restore instructions return registers to the CIE's rules.
    initialRow = row;
    // Rows are found for the same address the FDE was looked up with.
    CallFrameProgram fdeProgram { *this, fde.cie, exact ? pc : pc - 1 };

    // FDE locations start at the function's start address.
    if (!fdeProgram.run (fde.instructions, fde.instructionsEnd, fde.start))
        return Step::lost;

    std::uint64_t cfa = 0;

    // An expression CFA is computed from the current registers, starting with an empty stack.
    // Otherwise, e.g. CFA register rsp holding 0x7fe0 with offset 16 gives CFA 0x7ff0.
    if (row.cfa.kind == Rule::isExpression)
    {
        if (!evaluate (row.cfa.expression, row.cfa.expressionLength, current, false, 0, cfa))
            return Step::lost;
    }
    else
    {
        if (row.cfaRegister < 0 || row.cfaRegister >= numRegisters || !current.has (row.cfaRegister))
            return Step::lost;

        cfa = current.value[row.cfaRegister] + (std::uint64_t) row.cfa.offset;
    }

    const auto returnColumn = fde.cie.returnAddressColumn;

    if (returnColumn >= numRegisters)
        return Step::lost;

    // An undefined return address marks the outermost frame.
    if (row.rules[returnColumn].kind == Rule::undefined)
        return Step::endOfStack;

    Registers caller;

    // A register whose rule cannot be applied, or whose memory is unreadable, stays unknown in
    // caller instead of failing the step. E.g. an atOffset rule of -8 with CFA 0x7ff0 reads the
    // caller's value from 0x7fe8.
    for (int r = 0; r < numRegisters; ++r)
    {
        const auto& rule = row.rules[r];
        std::uint64_t v = 0;

        switch (rule.kind)
        {
            case Rule::sameValue:
                if (current.has (r))
                    caller.set (r, current.value[r]);
                break;
            case Rule::undefined:
                break;
            case Rule::atOffset:
                if (readMemory (cfa + (std::uint64_t) rule.offset, &v, sizeof (v)))
                    caller.set (r, v);
                break;
            case Rule::isOffset:
                caller.set (r, cfa + (std::uint64_t) rule.offset);
                break;
            case Rule::inRegister:
                if (rule.offset >= 0 && rule.offset < numRegisters && current.has ((int) rule.offset))
                    caller.set (r, current.value[rule.offset]);
                break;
            // The expression, started with the CFA, yields an address whose 8 bytes are the value.
            case Rule::atExpression:
                if (evaluate (rule.expression, rule.expressionLength, current, true, cfa, v)
                    && readMemory (v, &v, sizeof (v)))
                    caller.set (r, v);
                break;
            case Rule::isExpression:
                if (evaluate (rule.expression, rule.expressionLength, current, true, cfa, v))
                    caller.set (r, v);
                break;
        }
    }

    // The caller's stack pointer is the frame's CFA unless a rule says
    // otherwise; its instruction pointer is the return address.
    if (row.rules[rsp].kind == Rule::sameValue)
        caller.set (rsp, cfa);

    // A return column that keeps its value, or that could not be recovered, gives no caller pc, so
    // the walk is lost.
    if (row.rules[returnColumn].kind == Rule::sameValue || !caller.has ((int) returnColumn))
        return Step::lost;

    const auto returnAddress = caller.value[returnColumn];

    // A zero return address ends the stack.
    if (returnAddress == 0)
        return Step::endOfStack;

    // Each caller's frame lies above its callee's, except across a signal
    // frame, which may leave an alternate signal stack.
    if (!fde.cie.isSignalFrame && (!caller.has (rsp) || caller.value[rsp] <= current.value[rsp]))
        return Step::lost;

    // The value from the return column becomes the caller's rip.
    caller.set (rip, returnAddress);
    current = caller;
    // Past a signal frame the pc is the interrupted instruction itself, not a return address, so
    // no -1 is applied to it.
    exact = fde.cie.isSignalFrame;
    return Step::toCaller;
}
