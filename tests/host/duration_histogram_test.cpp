/*
 * Checks DurationHistogram in three ways: nearest-rank percentiles worked out by hand, the 1/128
 * error bound for long durations, and merging. For merging, two histograms combined with add must
 * match one histogram that recorded every value, in count, maximum and percentiles. histogramOf
 * builds each histogram from Stretch runs, so a case can list many durations as ranges with repeat
 * counts.
 */
#include "duration_histogram.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Every duration from `from` to `to` nanoseconds, `times` times each.
struct Stretch
{
    // Both ends are inclusive, so {10, 10, 999} records 10 ns 999 times and {1, 200, 1} records
    // 200 values.
    std::int64_t from, to, times;
};

struct Case
{
    const char* what;
    std::vector<Stretch> stretches;
    double percent;
    std::int64_t expected;
};

qvhost::DurationHistogram histogramOf (const std::vector<Stretch>& stretches)
{
    qvhost::DurationHistogram histogram;

    for (const auto& stretch : stretches)
        for (auto value = stretch.from; value <= stretch.to; ++value)
            for (std::int64_t i = 0; i < stretch.times; ++i)
                histogram.record (value);

    return histogram;
}
} // namespace

// Nearest rank, in the range where every nanosecond has a bucket of its own.
TEST (DurationHistogram, PercentilesByNearestRank)
{
    // For 1 to 200 at 99.0 %, the rank is (9900 * 200 + 9999) / 10000 = 198, and every value below
    // 256 ns has its own bucket, so exactly 198 comes back. With ten slow in a thousand, rank 990
    // is the last 10; with eleven slow, rank 990 falls on a 100. For two in ten thousand slow at
    // 99.9 %, the rank is 9990, which still falls among the 9998 tens.
    const Case cases[] = {
        { "nothing recorded", {}, 50.0, 0 },
        { "one duration", { { 7, 7, 1 } }, 50.0, 7 },
        { "one duration", { { 7, 7, 1 } }, 99.9, 7 },
        { "zero durations", { { 0, 0, 3 } }, 50.0, 0 },
        { "1 to 10", { { 1, 10, 1 } }, 50.0, 5 },
        { "1 to 10", { { 1, 10, 1 } }, 99.0, 10 },
        { "1 to 200", { { 1, 200, 1 } }, 50.0, 100 },
        { "1 to 200", { { 1, 200, 1 } }, 99.0, 198 },
        { "1 to 200", { { 1, 200, 1 } }, 99.9, 200 },
        { "1 to 200", { { 1, 200, 1 } }, 100.0, 200 },
        { "1 to 200 recorded high to low", { { 101, 200, 1 }, { 1, 100, 1 } }, 50.0, 100 },
        { "one in a thousand slow", { { 10, 10, 999 }, { 200, 200, 1 } }, 99.9, 10 },
        { "one in a thousand slow", { { 10, 10, 999 }, { 200, 200, 1 } }, 100.0, 200 },
        { "ten in a thousand slow", { { 10, 10, 990 }, { 100, 100, 10 } }, 99.0, 10 },
        { "ten in a thousand slow", { { 10, 10, 990 }, { 100, 100, 10 } }, 99.9, 100 },
        { "eleven in a thousand slow", { { 10, 10, 989 }, { 100, 100, 11 } }, 99.0, 100 },
        { "two in ten thousand slow", { { 10, 10, 9998 }, { 50, 50, 2 } }, 99.9, 10 },
        { "eleven in ten thousand slow", { { 10, 10, 9989 }, { 50, 50, 11 } }, 99.9, 50 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (histogramOf (c.stretches).percentile (c.percent), c.expected) << c.what << ", " << c.percent << " %";
}

// Long durations: never reported below the exact figure, at most 1/128 above
// it, and the maximum exact.
TEST (DurationHistogram, LongDurationsWithinTheirBucket)
{
    // Each value is at least 256 ns, so it shares a bucket with its neighbours. 5e12 is above 2^41
    // - 1, so it lands in the last bucket, and the lower bound below is capped at 2^41 - 1 while
    // the maximum stays exact.
    const std::int64_t durations[] = { 257, 1'000, 340'000, 1'000'003, 140'000'001, 3'000'000'000, 5'000'000'000'000 };

    for (const auto duration : durations)
    {
        qvhost::DurationHistogram histogram;
        histogram.record (1);
        histogram.record (duration);

        // With two values recorded, 99 % gives rank (9900 * 2 + 9999) / 10000 = 2, which is the
        // larger duration.
        const auto reported = histogram.percentile (99.0);
        EXPECT_GE (reported, std::min<std::int64_t> (duration, (std::int64_t (1) << 41) - 1)) << duration;
        EXPECT_LE (reported, duration + duration / 128) << duration;
        EXPECT_EQ (histogram.maximum(), duration);
        EXPECT_EQ (histogram.count(), 2);
    }
}

TEST (DurationHistogram, AddedHistogramsMatchOneRecordingAll)
{
    const std::vector<Stretch> first { { 1, 300, 1 }, { 90'000, 90'500, 2 } };
    const std::vector<Stretch> second { { 5, 5, 700 }, { 2'000'000, 2'000'010, 1 } };

    auto combined = histogramOf (first);
    combined.add (histogramOf (second));

    auto all = first;
    all.insert (all.end(), second.begin(), second.end());
    const auto reference = histogramOf (all);

    EXPECT_EQ (combined.count(), reference.count());
    EXPECT_EQ (combined.maximum(), reference.maximum());

    // A percentage of 0 still maps to rank 1 through the max with 1 in percentile, so it reports
    // the smallest recorded bucket in both histograms.
    for (const double percent : { 0.0, 10.0, 50.0, 90.0, 99.0, 99.9, 100.0 })
        EXPECT_EQ (combined.percentile (percent), reference.percentile (percent)) << percent << " %";
}
