/*
 * Appends text and numbers to storage its owner provides, copying each character only while used
 * is below capacity, so whatever is left over is dropped. Numbers are built lowest digit first in
 * a local array, then copied out in reverse one character at a time through append.
 */
#include "core/fixed_text.h"

FixedText::FixedText (char* storageToUse, size_t capacityInBytes) noexcept
    : storage (storageToUse),
      capacity (capacityInBytes)
{
}

void FixedText::append (const char* text) noexcept
{
    while (*text != 0 && used < capacity)
        storage[used++] = *text++;
}

void FixedText::append (const char* text, size_t length) noexcept
{
    for (size_t i = 0; i < length && used < capacity; ++i)
        storage[used++] = text[i];
}

void FixedText::appendDecimal (long long value, int minimumDigits) noexcept
{
    // Built from the lowest digit up; the magnitude as unsigned so that the
    // most negative value has one too.
    char digits[24];
    int count = 0;
    auto magnitude = value < 0 ? 0ull - (unsigned long long) value : (unsigned long long) value;

    // Zeros are added up to minimumDigits, with at most 24 digits in all. E.g. (-7, 3) stores the
    // digits 7, 0, 0, then appends '-' and then 007.
    do
    {
        digits[count++] = (char) ('0' + (int) (magnitude % 10));
        magnitude /= 10;
    } while ((magnitude != 0 || count < minimumDigits) && count < (int) sizeof (digits));

    if (value < 0)
        append ("-");

    while (count > 0)
        append (&digits[--count], 1);
}

void FixedText::appendHex (std::uint64_t value) noexcept
{
    char digits[16];
    int count = 0;

    do
    {
        digits[count++] = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    } while (value != 0);

    while (count > 0)
        append (&digits[--count], 1);
}
