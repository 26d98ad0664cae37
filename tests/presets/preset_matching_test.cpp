/*
 * Tests how the preset manager decides, after each parameter change, which factory preset the
 * current values match and whether the current preset counts as modified. Each fixture test loads
 * a factory or user preset through the manager, moves parameters with setPlain, and compares
 * stateOf(manager) with a PresetState of factory index, user index, modified flag and name.
 * listener.calls counts the notifications, which come only when that state changes. The first test
 * checks only the static factory table: categories in range, entry 0 alone at category 0, and
 * unique, non-empty names.
 */
#include "preset_fixture.h"

using namespace qvtest;

namespace
{
using PresetMatchingTest = PresetFixture;
} // namespace

TEST (FactoryPresetTable, NamesAndCategoriesFitTheMenu)
{
    juce::StringArray names;

    for (int i = 0; i < numFactoryPresets; ++i)
    {
        const auto& p = factoryPresets[i];
        EXPECT_GE (p.category, 0) << p.name;
        EXPECT_LE (p.category, 5) << p.name;
        // Only the default sits directly in the menu, and it comes first.
        EXPECT_EQ (p.category == 0, i == 0) << p.name;
        EXPECT_TRUE (juce::String (p.name).isNotEmpty());
        // addIfNotAlreadyThere drops repeats, so the array's size equals the entry count only if
        // no name occurs twice.
        names.addIfNotAlreadyThere (p.name);
    }

    EXPECT_EQ (names.size(), numFactoryPresets) << "names are unique";
    EXPECT_STREQ (factoryPresets[0].name, "Default");
}

TEST_F (PresetMatchingTest, EveryEntryIsRecognisedAsItselfAndNoOther)
{
    // Moving a value away and back runs the matching over the whole table, so
    // an earlier entry lying within the tolerances of this one would win.
    for (int i = 0; i < numFactoryPresets; ++i)
    {
        manager.loadFactoryPreset (i);
        // The entry's own mix is kept so that it can be restored exactly, not just to a nearby
        // value.
        const auto mix = plain ("mix");
        // A mix of 50 must lie outside every entry's tolerance, and the ASSERT stops the loop for
        // any entry where it does not.
        setPlain ("mix", 50.0f);
        ASSERT_TRUE (manager.modified) << factoryPresets[i].name;
        setPlain ("mix", mix);

        // Restoring the mix must rematch entry i itself, with no user preset current and the flag
        // cleared.
        EXPECT_EQ (stateOf (manager), (PresetState { i, -1, false, factoryPresets[i].name }));
    }
}

TEST_F (PresetMatchingTest, DefaultModifiedAndBackWithOneNotificationPerStep)
{
    manager.loadFactoryPreset (0);
    listener.calls = 0;

    // Default's sensitivity is -50, so 0.1 away is already outside its tolerance.
    setPlain ("sensitivity", -50.1f);
    EXPECT_EQ (stateOf (manager), (PresetState { 0, -1, true, "Default" }));
    EXPECT_EQ (listener.calls, 1);

    // Moving further while already modified is not a state change, so no notification is sent.
    setPlain ("sensitivity", -50.2f);
    EXPECT_EQ (listener.calls, 1) << "already modified: nobody is told again";

    // The exact value rematches Default, and clearing the flag is the second notification.
    setPlain ("sensitivity", -50.0f);
    EXPECT_EQ (stateOf (manager), (PresetState { 0, -1, false, "Default" }));
    EXPECT_EQ (listener.calls, 2);
}

TEST_F (PresetMatchingTest, TolerancesAroundDefault)
{
    // Each case moves one parameter away from Default, and modifies says whether that move leaves
    // Default's tolerance.
    struct Case
    {
        const char* id;
        float value;
        bool modifies;
    };

    // For example, mix tolerates 99.9 but not 99.8, and release is modified by 1 in either
    // direction.
    const Case cases[] = {
        { "mix", 99.9f, false },
        { "mix", 99.8f, true },
        { "release", 101.0f, true },
        { "release", 99.0f, true },
        { "sensitivity", -50.1f, true },
        { "depth", 24.1f, true },
        { "attack", 5.1f, true },
        { "outputGainDb", 0.1f, true },
        { "outputGainDb", -0.1f, true },
        { "activeRangeLow", 21.0f, true },
        { "activeRangeHigh", 19999.0f, true },
        { "autoSensitivity", 1.0f, true },
        { "autoRelease", 1.0f, true },
        { "stereoSidechainMode", 2.0f, true },
    };

    for (const auto& c : cases)
    {
        // Reloading before each case means only that case's parameter differs from Default, and
        // the counter restarts at zero.
        manager.loadFactoryPreset (0);
        listener.calls = 0;

        setPlain (c.id, c.value);

        EXPECT_EQ (stateOf (manager), (PresetState { 0, -1, c.modifies, "Default" })) << c.id << " " << c.value;
        // There is one notification exactly when the flag turns true, and none when the values
        // still match.
        EXPECT_EQ (listener.calls, c.modifies ? 1 : 0) << c.id << " " << c.value;
    }
}

TEST_F (PresetMatchingTest, SidechainModeMatchesOnlyEntriesWithThatMode)
{
    int maxEntries = 0;

    for (int i = 0; i < numFactoryPresets; ++i)
    {
        for (int mode = 0; mode < 3; ++mode)
        {
            // Every mode is tried on every entry, and only the entry's own mode keeps it
            // unmodified.
            manager.loadFactoryPreset (i);
            setPlain ("stereoSidechainMode", (float) mode);

            EXPECT_EQ (manager.modified, mode != factoryPresets[i].stereoSidechainMode)
                << factoryPresets[i].name << " mode " << mode;
            // A modified entry stays current by index, because no other entry matches and
            // modification does not clear the index.
            EXPECT_EQ (manager.currentFactoryIndex, i);
        }

        // This counts the entries whose mode is 1, and exactly two are expected.
        maxEntries += factoryPresets[i].stereoSidechainMode == 1 ? 1 : 0;
    }

    EXPECT_EQ (maxEntries, 2) << "Kick to Bass - Heavy and Pump - EDM Sidechain";
}

TEST_F (PresetMatchingTest, ReachingAFactoryPresetsValuesFromAUserPresetSwitchesToIt)
{
    // The user preset sets only depth 3 and mix 70, so at least one of entry 1's values differs
    // from it.
    const auto index = addPreset ("Mine", presetFileText ("PARAMETERS", { { "depth", "3" }, { "mix", "70" } }));
    ASSERT_TRUE (manager.loadUserPreset (index));

    // Once the last of entry 1's values lands, all of them match, so the manager leaves the user
    // preset and switches to the factory entry.
    for (const auto& [id, v] : valuesOf (factoryPresets[1]))
        setPlain (id, v);

    EXPECT_EQ (stateOf (manager), (PresetState { 1, -1, false, "Kick to Bass - Tight" }));
}

TEST_F (PresetMatchingTest, ModifiedUserPresetStaysModifiedWhenItsValuesReturn)
{
    const auto index = addPreset ("Mine", presetFileText ("PARAMETERS", { { "depth", "3" } }));
    ASSERT_TRUE (manager.loadUserPreset (index));
    listener.calls = 0;

    setPlain ("depth", 4.0f);
    EXPECT_EQ (stateOf (manager), (PresetState { -1, index, true, "Mine" }));
    // Returning to the saved value does not clear the flag for a user preset, so the single
    // notification is the one from the first move.
    setPlain ("depth", 3.0f);
    EXPECT_EQ (stateOf (manager), (PresetState { -1, index, true, "Mine" }));
    EXPECT_EQ (listener.calls, 1);

    // Only a fresh load of the user preset clears the flag.
    ASSERT_TRUE (manager.loadUserPreset (index));
    EXPECT_FALSE (manager.modified);
}

TEST_F (PresetMatchingTest, UserPresetEqualToAFactoryPresetStaysCurrentUntilTheNextChange)
{
    const auto index = addPreset ("Same as Loose", fileWithValuesOf (factoryPresets[2]));

    ASSERT_TRUE (manager.loadUserPreset (index));
    // Loading keeps the user preset current even though its values equal entry 2's, because no
    // match is run on a load.
    EXPECT_EQ (stateOf (manager), (PresetState { -1, index, false, "Same as Loose" }));

    // The next change, still within entry 2's mix tolerance, runs the match, and the factory entry
    // takes over.
    setPlain ("mix", 99.9f);
    EXPECT_EQ (stateOf (manager), (PresetState { 2, -1, false, "Kick to Bass - Loose" }));
}

TEST_F (PresetMatchingTest, WithNoPresetCurrentOnlyAMatchChangesAnything)
{
    setPlain ("depth", 10.0f);
    // Nothing is loaded, so an unmatched change leaves the empty state and sends no notification.
    EXPECT_EQ (stateOf (manager), (PresetState { -1, -1, false, {} }));
    EXPECT_EQ (listener.calls, 0);

    // The other parameters' starting values already lie within Default's tolerances, so setting
    // depth to 24 completes the match and notifies once.
    setPlain ("depth", 24.0f);
    EXPECT_EQ (stateOf (manager), (PresetState { 0, -1, false, "Default" }));
    EXPECT_EQ (listener.calls, 1);
}
