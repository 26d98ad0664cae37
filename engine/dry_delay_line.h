#pragma once

#include "engine/ring_buffer.h"

#include <array>
#include <cstddef>

// The unprocessed main signal of both channels, 1024 samples late, for the dry
// part of the mix and for bypass.
struct DryDelayLine
{
    static constexpr int length = 1024;
    static constexpr int numChannels = 2;

    void clear() noexcept
    {
        for (auto& ring : buffer)
            ring.fill (0.0f);

        index = 0;
    }

    // Returns the channel's sample from 1024 samples ago and stores x in its place.
    float exchange (int channel, float x) noexcept
    {
        auto& slot = buffer[static_cast<std::size_t> (channel)][static_cast<std::size_t> (index)];
        const float delayed = slot;
        slot = x;
        return delayed;
    }

    // Once per sample, after every channel of that sample has been exchanged.
    void advance() noexcept { advance (1); }

    // exchange for n samples of one channel from the current position on;
    // advance (n) follows once every channel has been exchanged.
    void exchange (int channel, const float* in, float* out, int n) noexcept
    {
        auto& ring = buffer[static_cast<std::size_t> (channel)];
        ring::forEachPart<length> (index, n,
                                   [&] (int at, int from, int count)
                                   {
                                       std::copy_n (ring.begin() + at, count, out + from);
                                       std::copy_n (in + from, count, ring.begin() + at);
                                   });
    }

    void advance (int n) noexcept { index = (index + n) & (length - 1); }

    std::array<std::array<float, length>, numChannels> buffer {};
    int index = 0;
};
