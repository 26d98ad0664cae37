#pragma once

#include <cstddef>
#include <cstdint>

// Text built in storage its owner provides, for code that must not touch the
// heap (a crash handler). What does not fit is cut off, never overflowed.
class FixedText
{
public:
    FixedText (char* storageToUse, size_t capacityInBytes) noexcept;

    void append (const char* text) noexcept;
    void append (const char* text, size_t length) noexcept;
    void appendDecimal (long long value, int minimumDigits = 1) noexcept;
    void appendHex (std::uint64_t value) noexcept; // lower case, no leading zeros

    const char* data() const noexcept { return storage; }
    size_t size() const noexcept { return used; }

    FixedText (const FixedText&) = delete;
    FixedText& operator= (const FixedText&) = delete;

private:
    char* storage;
    size_t capacity, used = 0;
};
