#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

// Runs of samples in and out of the engine's power-of-two rings, split where
// they wrap, so the per-sample paths work on whole runs at a time.
namespace ring
{
// Calls f (ringOffset, runOffset, length) for the one or two contiguous parts
// of n slots from position on.
template <size_t Size, typename Function> void forEachPart (int position, int n, Function&& f)
{
    static_assert ((Size & (Size - 1)) == 0, "ring sizes are powers of two");

    const int start = position & static_cast<int> (Size - 1);
    const int first = std::min (n, static_cast<int> (Size) - start);
    f (start, 0, first);

    if (first < n)
        f (0, first, n - first);
}

template <size_t Size> void write (std::array<float, Size>& ring, int position, const float* source, int n) noexcept
{
    forEachPart<Size> (position, n,
                       [&] (int at, int from, int length)
                       { std::copy (source + from, source + from + length, ring.begin() + at); });
}
} // namespace ring
