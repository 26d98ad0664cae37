#include "engine/display_analyser.h"

DisplayAnalyser::DisplayAnalyser()
{
    for (auto& m : magnitudes)
        m.store (0.0f, std::memory_order_relaxed);
}

void DisplayAnalyser::reset() noexcept
{
    clear();

    for (auto& m : magnitudes)
        m.store (0.0f, std::memory_order_relaxed);
}

void DisplayAnalyser::pushSample (float x) noexcept
{
    if (!push (x))
        return;

    for (size_t k = 0; k < magnitudes.size(); ++k)
        magnitudes[k].store (frame[k], std::memory_order_relaxed);
}
