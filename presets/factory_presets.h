#pragma once

// One built-in preset: its menu name and placement, and a value for each of
// the 11 parameters in the parameter's own unit (not normalised).
struct FactoryPreset
{
    const char* name;
    int category; // 0 = directly in the menu, 1..5 = one of the sub-menus
    float sensitivityDb;
    float depthDb;
    float attackMs;
    float releaseMs;
    bool autoSensitivity;
    bool autoRelease;
    float activeRangeLowHz;
    float activeRangeHighHz;
    float outputGainDb;
    float mixPercent;
    int stereoSidechainMode; // 0 "Stereo", 1 "Max", 2 "Side"
};

constexpr int numFactoryPresets = 14;

// A preset's position in this table is its identity everywhere: the preset
// manager's factory index and its place in the combined preset list.
extern const FactoryPreset factoryPresets[numFactoryPresets];
