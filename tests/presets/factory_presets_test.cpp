/*
 * Checks the shipped factory preset table against a second copy of the fourteen designed presets
 * kept in this test. Each entry is compared as one tuple of thirteen fields, pairing the table's
 * field names with the shorter names used here. A wrong count, a changed value or two swapped
 * fields of the same type each fail, and the failure names the entry's index.
 */
#include "presets/factory_presets.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <tuple>

namespace
{
// The fourteen presets as designed, written out here on their own so that a
// changed value on either side fails; compared field by field by name, so a
// reordered record fails too.
struct DesignedPreset
{
    const char* name;
    int category;
    float sensitivityDb, depthDb, attackMs, releaseMs;
    bool autoSensitivity, autoRelease;
    float lowHz, highHz, outputDb, mixPercent;
    int mode;
};

// clang-format off
const DesignedPreset designed[] = {
    //  name                         cat  sens  depth attack release autoS  autoR  low   high   out mix  mode
    { "Default",                     0,   -50,  24,   5,     100,    false, false, 20,   20000, 0,  100, 0 },
    { "Kick to Bass - Tight",        1,   -55,  18,   2,     60,     false, false, 20,   300,   0,  100, 0 },
    { "Kick to Bass - Loose",        1,   -50,  12,   5,     200,    false, false, 20,   700,   0,  100, 0 },
    { "Kick to Bass - Heavy",        1,   -55,  30,   1,     80,     false, true,  20,   1200,  0,  100, 1 },
    { "Vocal to Bed - Subtle",       2,   -45,  6,    8,     250,    false, false, 300,  4000,  1,  100, 0 },
    { "Vocal to Bed - Pop",          2,   -45,  12,   5,     180,    false, false, 200,  6000,  1,  100, 0 },
    { "Hats to Synth Top",           3,   -50,  10,   3,     100,    false, false, 3000, 20000, 0,  100, 0 },
    { "Snare to Pad",                3,   -45,  16,   1,     80,     false, false, 150,  8000,  0,  100, 0 },
    { "Mix Glue - Whole Spectrum",   4,   -55,  5,    10,    300,    true,  false, 20,   20000, 0,  100, 0 },
    { "Mix Glue - Auto Adapt",       4,   -50,  8,    5,     100,    true,  true,  20,   20000, 0,  100, 0 },
    { "Pump - EDM Sidechain",        5,   -60,  24,   1,     350,    false, false, 20,   1000,  0,  100, 1 },
    { "Pump - Slow Wash",            5,   -55,  18,   5,     600,    false, false, 20,   20000, 0,  100, 0 },
    { "De-Esser",                    2,   -45,  12,   0.5f,  40,     false, false, 5000, 9000,  0,  100, 0 },
    { "Lead Synth Carve",            3,   -45,  18,   3,     120,    false, false, 800,  5000,  0,  100, 0 },
};
// clang-format on
} // namespace

TEST (FactoryPresetTable, EveryFieldOfEveryEntryIsAsDesigned)
{
    // The counts must match before the loop indexes both arrays, or it would read past the end of
    // the shorter one.
    ASSERT_EQ (numFactoryPresets, static_cast<int> (std::size (designed)));

    for (int i = 0; i < numFactoryPresets; ++i)
    {
        // a is the shipped entry and e the designed one at the same position, so the order of the
        // entries is checked as well as their contents.
        const auto& a = factoryPresets[i];
        const auto& e = designed[i];

        // std::tuple compares with ==, so each float must match exactly. Both names go through
        // std::string so that their text is compared rather than their addresses, and a mismatch
        // prints both whole tuples.
        EXPECT_EQ (std::make_tuple (std::string (a.name), a.category, a.sensitivityDb, a.depthDb, a.attackMs,
                                    a.releaseMs, a.autoSensitivity, a.autoRelease, a.activeRangeLowHz,
                                    a.activeRangeHighHz, a.outputGainDb, a.mixPercent, a.stereoSidechainMode),
                   std::make_tuple (std::string (e.name), e.category, e.sensitivityDb, e.depthDb, e.attackMs,
                                    e.releaseMs, e.autoSensitivity, e.autoRelease, e.lowHz, e.highHz, e.outputDb,
                                    e.mixPercent, e.mode))
            << "entry " << i;
    }
}
