#pragma once

#include <array>
#include <cstdint>

namespace qvhost
{
// Counts durations in nanoseconds to within 1/128 of their value (exactly
// below 256 ns), so a soak of any length fits in a fixed size and recording a
// duration allocates nothing.
class DurationHistogram
{
public:
    // Negative durations count as 0; those from 2^41 ns (about 37 minutes) on
    // count in the last bucket, though the maximum stays exact.
    void record (std::int64_t nanoseconds) noexcept;
    void add (const DurationHistogram& other) noexcept;

    std::int64_t count() const noexcept { return total; }
    std::int64_t maximum() const noexcept { return largest; }

    // Nearest rank: the duration that `percent` of the recorded ones do not
    // exceed, given as the top of its bucket (never below the exact figure,
    // at most 1/128 above it) and never above the maximum. 0 when empty.
    std::int64_t percentile (double percent) const noexcept;

private:
    static constexpr int subBucketBits = 7;
    static constexpr int subBuckets = 1 << subBucketBits;
    static constexpr int valueBits = 41;
    static constexpr int numBuckets = 2 * subBuckets + (valueBits - subBucketBits - 1) * subBuckets;

    static int bucketOf (std::uint64_t nanoseconds) noexcept;
    static std::int64_t topOf (int bucket) noexcept;

    std::array<std::int64_t, numBuckets> counts {};
    std::int64_t total = 0;
    std::int64_t largest = 0;
};
} // namespace qvhost
