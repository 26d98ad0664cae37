#include "presets/factory_presets.h"

// clang-format off
const FactoryPreset factoryPresets[numFactoryPresets] = {
    //  name                         cat  sens   depth attack release autoS  autoR  low     high      out   mix    mode
    { "Default",                     0,  -50.0f, 24.0f, 5.0f,  100.0f, false, false, 20.0f,   20000.0f, 0.0f, 100.0f, 0 },
    { "Kick to Bass - Tight",        1,  -55.0f, 18.0f, 2.0f,  60.0f,  false, false, 20.0f,   300.0f,   0.0f, 100.0f, 0 },
    { "Kick to Bass - Loose",        1,  -50.0f, 12.0f, 5.0f,  200.0f, false, false, 20.0f,   700.0f,   0.0f, 100.0f, 0 },
    { "Kick to Bass - Heavy",        1,  -55.0f, 30.0f, 1.0f,  80.0f,  false, true,  20.0f,   1200.0f,  0.0f, 100.0f, 1 },
    { "Vocal to Bed - Subtle",       2,  -45.0f, 6.0f,  8.0f,  250.0f, false, false, 300.0f,  4000.0f,  1.0f, 100.0f, 0 },
    { "Vocal to Bed - Pop",          2,  -45.0f, 12.0f, 5.0f,  180.0f, false, false, 200.0f,  6000.0f,  1.0f, 100.0f, 0 },
    { "Hats to Synth Top",           3,  -50.0f, 10.0f, 3.0f,  100.0f, false, false, 3000.0f, 20000.0f, 0.0f, 100.0f, 0 },
    { "Snare to Pad",                3,  -45.0f, 16.0f, 1.0f,  80.0f,  false, false, 150.0f,  8000.0f,  0.0f, 100.0f, 0 },
    { "Mix Glue - Whole Spectrum",   4,  -55.0f, 5.0f,  10.0f, 300.0f, true,  false, 20.0f,   20000.0f, 0.0f, 100.0f, 0 },
    { "Mix Glue - Auto Adapt",       4,  -50.0f, 8.0f,  5.0f,  100.0f, true,  true,  20.0f,   20000.0f, 0.0f, 100.0f, 0 },
    { "Pump - EDM Sidechain",        5,  -60.0f, 24.0f, 1.0f,  350.0f, false, false, 20.0f,   1000.0f,  0.0f, 100.0f, 1 },
    { "Pump - Slow Wash",            5,  -55.0f, 18.0f, 5.0f,  600.0f, false, false, 20.0f,   20000.0f, 0.0f, 100.0f, 0 },
    { "De-Esser",                    2,  -45.0f, 12.0f, 0.5f,  40.0f,  false, false, 5000.0f, 9000.0f,  0.0f, 100.0f, 0 },
    { "Lead Synth Carve",            3,  -45.0f, 18.0f, 3.0f,  120.0f, false, false, 800.0f,  5000.0f,  0.0f, 100.0f, 0 },
};
// clang-format on
