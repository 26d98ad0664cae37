#pragma once

#include <atomic>

// Levels the audio thread publishes at the end of every block for the
// editor's read-outs (linear RMS, 1 = full scale).
struct LevelMeters
{
    std::atomic<float> mainInputRms { 0.0f };
    std::atomic<float> sidechainRms { 0.0f };
    std::atomic<bool> sidechainConnected { false };
    std::atomic<float> sidechainSideRms { 0.0f };
};
