#include "duration_histogram.h"

#include <algorithm>
#include <cmath>

namespace qvhost
{
// Below 2 * subBuckets every nanosecond has its own bucket; above, each power
// of two is split into subBuckets equal parts.
int DurationHistogram::bucketOf (std::uint64_t nanoseconds) noexcept
{
    if (nanoseconds < (std::uint64_t) (2 * subBuckets))
        return (int) nanoseconds;

    nanoseconds = std::min (nanoseconds, (std::uint64_t (1) << valueBits) - 1);
    const int exponent = 63 - __builtin_clzll (nanoseconds);
    const int shift = exponent - subBucketBits;
    const auto part = (int) (nanoseconds >> shift) - subBuckets;
    return 2 * subBuckets + (shift - 1) * subBuckets + part;
}

std::int64_t DurationHistogram::topOf (int bucket) noexcept
{
    if (bucket < 2 * subBuckets)
        return bucket;

    const int shift = 1 + (bucket - 2 * subBuckets) / subBuckets;
    const auto mantissa = (std::int64_t) (subBuckets + (bucket - 2 * subBuckets) % subBuckets);
    return ((mantissa + 1) << shift) - 1;
}

void DurationHistogram::record (std::int64_t nanoseconds) noexcept
{
    nanoseconds = std::max<std::int64_t> (nanoseconds, 0);
    ++counts[(size_t) bucketOf ((std::uint64_t) nanoseconds)];
    ++total;
    largest = std::max (largest, nanoseconds);
}

void DurationHistogram::add (const DurationHistogram& other) noexcept
{
    for (size_t i = 0; i < counts.size(); ++i)
        counts[i] += other.counts[i];

    total += other.total;
    largest = std::max (largest, other.largest);
}

std::int64_t DurationHistogram::percentile (double percent) const noexcept
{
    if (total == 0)
        return 0;

    // The rank in whole numbers: a product such as 0.999 * 1000 can land a
    // hair above 999 in floating point and round up to the wrong rank.
    const auto tenThousandths = std::clamp<std::int64_t> (std::llround (percent * 100.0), 0, 10000);
    const auto rank = std::max<std::int64_t> (1, (tenThousandths * total + 9999) / 10000);

    std::int64_t seen = 0;
    for (size_t i = 0; i < counts.size(); ++i)
    {
        seen += counts[i];

        if (seen >= rank)
            return std::min (topOf ((int) i), largest);
    }

    return largest;
}
} // namespace qvhost
