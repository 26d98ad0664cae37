/*
 * Tests the preset manager through a processor built in a temporary home, using the fixture's
 * counting listener. It covers factory loads, which set every parameter and the current index,
 * name and modified flag, and scanning of the user folder, with its filtering and case-blind sort.
 * It also covers loading user files: what they apply, how odd values are treated, which files are
 * refused without any effect, and listener registration. Each test resets listener.calls just
 * before the step it checks, so setup notifications are not counted.
 */
#include "preset_fixture.h"

#include <climits>
#include <cmath>

using namespace qvtest;

namespace
{
using PresetManagerTest = PresetFixture;

// The eleven parameter IDs, in the same order valuesOf gives them.
const char* const allIds[]
    = { "sensitivity",    "depth",           "attack",       "release", "autoSensitivity",    "autoRelease",
        "activeRangeLow", "activeRangeHigh", "outputGainDb", "mix",     "stereoSidechainMode" };

// Moves every parameter away from its default.
const Values awayFromDefaults = { { "sensitivity", -33.3f },
                                  { "depth", 12.5f },
                                  { "attack", 20.0f },
                                  { "release", 321.0f },
                                  { "autoSensitivity", 1.0f },
                                  { "autoRelease", 1.0f },
                                  { "activeRangeLow", 150.0f },
                                  { "activeRangeHigh", 5000.0f },
                                  { "outputGainDb", -6.5f },
                                  { "mix", 42.0f },
                                  { "stereoSidechainMode", 2.0f } };
} // namespace

TEST (PresetFolder, ConstructingThePluginCreatesTheFolder)
{
    // Nothing here exists yet, so the checks below show that the constructor made the folder.
    ScopedTemporaryHome home;
    const auto expected = home.applicationData().getChildFile ("Velmora/Quor Vane/Presets");
    ASSERT_FALSE (expected.exists());

    VelmoraQuorVaneProcessor processor;

    EXPECT_TRUE (expected.isDirectory());
    // The static getter resolves to the same path under the temporary home, not the real one.
    EXPECT_EQ (PresetManager::getUserPresetFolder(), expected);
    EXPECT_TRUE (expected.isAChildOf (home.folder()));
    // An empty new folder lists no presets.
    EXPECT_TRUE (processor.presetManager.userPresets.empty());
}

TEST_F (PresetManagerTest, FreshInstanceHasNoCurrentPresetAlthoughItHoldsTheDefaults)
{
    // -1 in both indexes means no current preset. The values still equal entry zero's, for example
    // sensitivity -50, but no match is reported on construction.
    EXPECT_EQ (stateOf (manager), (PresetState { -1, -1, false, {} }));
    EXPECT_FLOAT_EQ (plain ("sensitivity"), -50.0f);
    // The manager's timer runs from construction, with an interval of 50 ms or less.
    EXPECT_TRUE (manager.isTimerRunning());
    EXPECT_LE (manager.getTimerInterval(), 50);
}

TEST_F (PresetManagerTest, LoadingEntryZeroRestoresEveryDefault)
{
    setAll (awayFromDefaults);
    listener.calls = 0;

    manager.loadFactoryPreset (0);

    for (const auto* id : allIds)
    {
        auto* p = processor.apvts.getParameter (id);
        // Each value is checked against the parameter's own default rather than a number written
        // here. The test can only pass if the "Default" entry equals every default.
        EXPECT_FLOAT_EQ (plain (id), p->convertFrom0to1 (p->getDefaultValue())) << id;
    }

    // Eleven parameter changes ran the matching; only the load itself notified.
    EXPECT_EQ (stateOf (manager), (PresetState { 0, -1, false, "Default" }));
    EXPECT_EQ (listener.calls, 1);
}

TEST_F (PresetManagerTest, LoadingAnyEntrySetsExactlyItsValuesAndMakesItCurrent)
{
    // Counts down from entry 13 to entry 0, so each load starts from another entry's values. A
    // field that a load failed to set would keep the previous entry's value and fail here.
    for (int i = numFactoryPresets; --i >= 0;)
    {
        listener.calls = 0;
        manager.loadFactoryPreset (i);

        // valuesOf turns the two booleans into 1 or 0 and the mode into a float, so every field
        // compares as a plain value.
        for (const auto& [id, v] : valuesOf (factoryPresets[i]))
            EXPECT_FLOAT_EQ (plain (id), v) << factoryPresets[i].name << " " << id;

        EXPECT_EQ (stateOf (manager), (PresetState { i, -1, false, factoryPresets[i].name }));
        EXPECT_EQ (listener.calls, 1);
    }
}

TEST_F (PresetManagerTest, LoadingTheCurrentPresetAgainAppliesItAndNotifies)
{
    manager.loadFactoryPreset (4);
    setPlain ("depth", 30.0f);
    ASSERT_TRUE (manager.modified);
    listener.calls = 0;

    // Entry 4 sets depth 6. Loading the already current index applies the preset again rather than
    // skipping it: depth goes from 30 back to 6, modified clears, and one notification is sent.
    manager.loadFactoryPreset (4);

    EXPECT_FLOAT_EQ (plain ("depth"), 6.0f);
    EXPECT_EQ (stateOf (manager), (PresetState { 4, -1, false, "Vocal to Bed - Subtle" }));
    EXPECT_EQ (listener.calls, 1);
}

TEST_F (PresetManagerTest, FactoryIndexOutOfRangeChangesAndNotifiesNothing)
{
    manager.loadFactoryPreset (2);
    setPlain ("depth", 20.0f);
    const auto before = stateOf (manager);
    ASSERT_TRUE (before.modified);
    listener.calls = 0;

    // 14 is the first index past the last entry. INT_MIN and INT_MAX check that no index
    // arithmetic wraps around into range.
    for (const int index : { -1, 14, 15, INT_MIN, INT_MAX })
    {
        manager.loadFactoryPreset (index);

        EXPECT_EQ (stateOf (manager), before) << index;
        // The modified depth of 20 survives, and so does the modified flag in before.
        EXPECT_FLOAT_EQ (plain ("depth"), 20.0f) << index;
        EXPECT_EQ (listener.calls, 0) << index;
    }
}

TEST_F (PresetManagerTest, ListsOnlyPresetFilesSortedWithoutRegardToCase)
{
    const auto folder = PresetManager::getUserPresetFolder();

    // Only files ending in the preset extension count. "other.xml", the ".bak" copy and the bare
    // "velmorapreset" must be skipped, and "a.b" loses only the last extension.
    for (const auto* name : { "beta.velmorapreset", "Alpha.velmorapreset", "gamma.velmorapreset", "a.b.velmorapreset",
                              ".velmorapreset", "other.xml", "beta.velmorapreset.bak", "velmorapreset" })
        writePreset (name, presetFileText ("PARAMETERS", {}));

    // A folder with the extension is not a preset, and the scan does not descend into it.
    folder.getChildFile ("sub.velmorapreset").createDirectory();
    folder.getChildFile ("sub.velmorapreset").getChildFile ("nested.velmorapreset").replaceWithText ("x");
    listener.calls = 0;

    manager.refreshUserPresets();

    std::vector<juce::String> names, paths;
    for (const auto& p : manager.userPresets)
    {
        names.push_back (p.name);
        paths.push_back (p.fullPath);
    }

    // The order ignores case: '.' sorts before letters and "a.b" before "Alpha" because '.' sorts
    // before 'l'. A file named only by the extension keeps its whole name.
    const std::vector<juce::String> expected { ".velmorapreset", "a.b", "Alpha", "beta", "gamma" };
    EXPECT_EQ (names, expected);

    for (size_t i = 0; i < expected.size(); ++i)
    {
        // The ".velmorapreset" entry's name is already its file name, so the extension is not
        // appended a second time.
        const auto fileName = expected[i] == ".velmorapreset" ? expected[i] : expected[i] + ".velmorapreset";
        EXPECT_EQ (paths[i], folder.getChildFile (fileName).getFullPathName());
    }

    // One rescan sends one notification, whatever it found.
    EXPECT_EQ (listener.calls, 1);

    // A rescan notifies even when nothing changed, and one of an empty folder too.
    manager.refreshUserPresets();
    EXPECT_EQ (listener.calls, 2);
    folder.deleteRecursively();
    manager.refreshUserPresets();
    EXPECT_TRUE (manager.userPresets.empty());
    EXPECT_EQ (listener.calls, 3);
    // The folder was deleted just before this rescan.
    EXPECT_TRUE (folder.isDirectory()) << "the rescan recreates the folder";
}

TEST_F (PresetManagerTest, RescanLeavesTheCurrentFactoryPresetAlone)
{
    manager.loadFactoryPreset (7);
    setPlain ("mix", 50.0f);
    const auto before = stateOf (manager);

    writePreset ("Zed.velmorapreset", presetFileText ("PARAMETERS", {}));
    manager.refreshUserPresets();

    // Entry 7 stays current and stays modified; a rescan only touches the user list.
    EXPECT_EQ (stateOf (manager), before);
}

TEST_F (PresetManagerTest, CurrentUserPresetFollowsItsFileAcrossRescans)
{
    addPreset ("Alpha", presetFileText ("PARAMETERS", { { "depth", "10" } }));
    const auto beta = addPreset ("beta", presetFileText ("PARAMETERS", { { "depth", "11" } }));
    addPreset ("gamma", presetFileText ("PARAMETERS", { { "depth", "12" } }));
    // Sorted without regard to case, beta is at position 1.
    ASSERT_TRUE (manager.loadUserPreset (beta));
    setPlain ("mix", 50.0f);
    ASSERT_EQ (stateOf (manager), (PresetState { -1, 1, true, "beta" }));

    // Another file sorts in front of it: the same file stays current.
    writePreset ("Aardvark.velmorapreset", presetFileText ("PARAMETERS", {}));
    manager.refreshUserPresets();
    // The index moves from 1 to 2 with the file, and the modified flag is kept.
    EXPECT_EQ (stateOf (manager), (PresetState { -1, 2, true, "beta" }));
    EXPECT_EQ (manager.userPresets[2].name, "beta");

    // Its file is gone: nothing else takes its place.
    listener.calls = 0;
    PresetManager::getUserPresetFolder().getChildFile ("beta.velmorapreset").deleteFile();
    manager.refreshUserPresets();
    // With its file gone the user index, name and modified flag are all cleared, not moved to a
    // neighbouring entry.
    EXPECT_EQ (stateOf (manager), (PresetState { -1, -1, false, {} }));
    // The single notification is the rescan's own; clearing the current preset adds none.
    EXPECT_EQ (listener.calls, 1);
}

TEST_F (PresetManagerTest, LoadingAUserPresetAppliesTheFileAndNamesItAfterTheFile)
{
    const auto index = addPreset ("Bass Duck",
                                  presetFileText ("PARAMETERS",
                                                  { { "sensitivity", "-42.5" },
                                                    { "release", "250" },
                                                    { "autoRelease", "1" },
                                                    { "stereoSidechainMode", "2" } },
                                                  "velmoraPresetName=\"Stored Elsewhere\" velmoraPresetFormat=\"1\""));
    // Entry 3 leaves depth 30 and activeRangeHigh 1200, which show which parameters the file left
    // alone.
    manager.loadFactoryPreset (3);
    listener.calls = 0;

    ASSERT_TRUE (manager.loadUserPreset (index));

    EXPECT_FLOAT_EQ (plain ("sensitivity"), -42.5f);
    EXPECT_FLOAT_EQ (plain ("release"), 250.0f);
    EXPECT_FLOAT_EQ (plain ("autoRelease"), 1.0f);
    EXPECT_FLOAT_EQ (plain ("stereoSidechainMode"), 2.0f);
    // Not named by the file: kept from the factory preset loaded before.
    EXPECT_FLOAT_EQ (plain ("depth"), 30.0f);
    EXPECT_FLOAT_EQ (plain ("activeRangeHigh"), 1200.0f);

    // The name comes from the file name, "Bass Duck", not from the velmoraPresetName attribute,
    // and the load clears the modified flag.
    EXPECT_EQ (stateOf (manager), (PresetState { -1, index, false, "Bass Duck" }));
    EXPECT_EQ (listener.calls, 1);

    // The file's root attributes travel with the state.
    EXPECT_EQ (processor.apvts.state.getProperty ("velmoraPresetName").toString(), "Stored Elsewhere");
    // Root attributes are copied into the state as they are written, not interpreted.
    EXPECT_EQ (processor.apvts.state.getProperty ("velmoraPresetFormat").toString(), "1");
}

TEST_F (PresetManagerTest, LowerCaseRootIsAcceptedAndValuelessParamTakesItsDefault)
{
    setPlain ("mix", 30.0f);
    setPlain ("depth", 3.0f);
    const auto index
        = addPreset ("lower", presetFileText ("parameters", { { "mix", "" }, { "attack", "12" }, { "bogus", "7" } }));

    ASSERT_TRUE (manager.loadUserPreset (index));

    // A PARAM without a value gives mix its default of 100, not the 30 set before.
    EXPECT_FLOAT_EQ (plain ("mix"), 100.0f);
    EXPECT_FLOAT_EQ (plain ("attack"), 12.0f);
    // depth is not in the file, so it keeps 3; the unknown id changes nothing and does not refuse
    // the file.
    EXPECT_FLOAT_EQ (plain ("depth"), 3.0f);
    EXPECT_EQ (manager.currentUserIndex, index);
}

// A file from elsewhere may hold anything in "value": what is not a finite
// number counts as missing (the default), a finite value outside the range is
// limited to the range.
TEST_F (PresetManagerTest, NonFiniteValuesGiveTheDefaultAndOthersAreLimitedToTheRange)
{
    setAll ({ { "sensitivity", -30.0f }, { "mix", 40.0f }, { "outputGainDb", -6.0f }, { "depth", 10.0f } });
    const auto index = addPreset (
        "odd",
        presetFileText ("PARAMETERS",
                        { { "sensitivity", "NaN" }, { "mix", "-inf" }, { "outputGainDb", "99" }, { "depth", "-3" } }));

    ASSERT_TRUE (manager.loadUserPreset (index));

    // NaN and -inf become the defaults, -50 and 100. 99 is limited to the top of the output gain's
    // range, 24, and -3 is limited to depth's floor, 0.
    EXPECT_EQ (plain ("sensitivity"), -50.0f);
    EXPECT_EQ (plain ("mix"), 100.0f);
    EXPECT_EQ (plain ("outputGainDb"), 24.0f);
    EXPECT_EQ (plain ("depth"), 0.0f);

    // No hosted parameter may end up with a non-finite normalised value.
    for (auto* parameter : processor.getParameters())
        EXPECT_TRUE (std::isfinite (parameter->getValue())) << parameter->getName (64);
}

TEST_F (PresetManagerTest, RejectedUserPresetsChangeNothing)
{
    struct Case
    {
        const char* what;
        const char* fileName; // nullptr: no file, the index is out of range
        juce::String text;
        // The file is listed first and then deleted, so the index is valid but the read fails.
        bool deleteAfterListing = false;
    };

    const Case cases[] = {
        { "not XML", "text", "this is not XML at all" },
        { "empty file", "empty", "" },
        { "truncated XML", "cut", "<?xml version=\"1.0\"?>\n<PARAMETERS>\n  <PARAM id=\"depth\" value=\"1\"/>\n" },
        { "saved-state root", "state",
          "<VelmoraQuorVaneState version=\"4\">"
              + presetFileText ("PARAMETERS", { { "depth", "1" } }).fromFirstOccurrenceOf ("\n\n", false, false)
              + "</VelmoraQuorVaneState>" },
        { "other root", "other", presetFileText ("PRESET", { { "depth", "1" } }) },
        // JUCE 7's parser loops for ever on the first, expands the entities
        // of the second without bound and recurses once per level of the third.
        { "processing instruction followed by text", "instruction",
          presetFileText ("PARAMETERS", { { "depth", "1" } }).replace ("<PARAM ", "<?x?>text<PARAM ") },
        { "document type", "doctype",
          "<!DOCTYPE PARAMETERS [<!ENTITY d \"1\">]>\n" + presetFileText ("PARAMETERS", { { "depth", "&d;" } }) },
        { "too deeply nested", "deep",
          presetFileText ("PARAMETERS", { { "depth", "1" } })
              .replace ("</PARAMETERS>",
                        juce::String::repeatedString ("<a>", 20000) + juce::String::repeatedString ("</a>", 20000)
                            + "</PARAMETERS>") },
        { "unreadable (gone)", "gone", presetFileText ("PARAMETERS", { { "depth", "1" } }), true },
        { "index out of range", nullptr, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto folder = PresetManager::getUserPresetFolder();
        // Each case starts from an empty folder, so the index it gets belongs to its own file
        // alone.
        folder.deleteRecursively();
        folder = PresetManager::getUserPresetFolder();

        // With no file the list is empty, so index 0 is out of range.
        int index = 0;
        if (c.fileName != nullptr)
            index = addPreset (c.fileName, c.text);

        if (c.deleteAfterListing)
            folder.getChildFile (juce::String (c.fileName) + ".velmorapreset").deleteFile();

        // A loaded and modified factory preset makes it visible if a refused load resets the
        // index, the name or the flag.
        manager.loadFactoryPreset (5);
        setPlain ("depth", 20.0f);
        const auto before = stateOf (manager);
        const auto listed = manager.userPresets.size();
        // The whole state as XML, which also catches root attributes that a partial load might
        // copy in.
        const auto stateBefore = processor.apvts.copyState().toXmlString();
        listener.calls = 0;

        EXPECT_FALSE (manager.loadUserPreset (index));
        if (c.fileName == nullptr)
        {
            // Negative indexes are refused as well, including the most negative int.
            EXPECT_FALSE (manager.loadUserPreset (-1));
            EXPECT_FALSE (manager.loadUserPreset (INT_MIN));
        }

        EXPECT_EQ (stateOf (manager), before);
        // A refused load does not rescan or prune the list, so even the deleted file stays listed.
        EXPECT_EQ (manager.userPresets.size(), listed);
        EXPECT_FLOAT_EQ (plain ("depth"), 20.0f);
        EXPECT_EQ (processor.apvts.copyState().toXmlString(), stateBefore);
        EXPECT_EQ (listener.calls, 0);
    }
}

TEST_F (PresetManagerTest, PresetFileCannotPullOtherFilesIntoTheState)
{
    const auto folder = PresetManager::getUserPresetFolder();
    // A text file beside the presets whose contents must never reach the state.
    folder.getChildFile ("secret.txt").replaceWithText ("hunter2");
    // An external DTD declaring an entity whose value is another file's text.
    folder.getChildFile ("evil.dtd").replaceWithText ("<!ENTITY % s SYSTEM \"secret.txt\"> <!ENTITY leak %s; >");

    // The DOCTYPE names the external DTD in the same folder, and the root attribute uses the
    // entity it declares.
    const auto index = addPreset ("Trojan",
                                  "<?xml version=\"1.0\"?>\n<!DOCTYPE PARAMETERS SYSTEM \"evil.dtd\">\n"
                                  "<PARAMETERS velmoraPresetName=\"&leak;\">\n"
                                  "  <PARAM id=\"depth\" value=\"7\"/>\n</PARAMETERS>\n");

    // A file with a document type is refused altogether.
    EXPECT_FALSE (manager.loadUserPreset (index));

    // 24 is depth's default in a fresh fixture; the file's value of 7 was never applied.
    EXPECT_FLOAT_EQ (plain ("depth"), 24.0f);
    // The other file's text appears nowhere in the state.
    EXPECT_FALSE (processor.apvts.copyState().toXmlString().contains ("hunter2"));
}

TEST_F (PresetManagerTest, ListenersAreRegisteredOnceAndRemovedEverywhere)
{
    CountingListener other;

    manager.addListener (&other);
    // A second add of the same listener does not register it twice.
    manager.addListener (&other);
    manager.addListener (&listener);
    // A null listener is ignored, and notifying does not call through it.
    manager.addListener (nullptr);
    // The fixture's listener was already registered, so adding it again still gives it one call.
    manager.notifyListeners();

    EXPECT_EQ (other.calls, 1);
    EXPECT_EQ (listener.calls, 1);

    // A single remove takes the listener out even though add was called twice.
    manager.removeListener (&other);
    manager.notifyListeners();

    EXPECT_EQ (other.calls, 1);
    EXPECT_EQ (listener.calls, 2);
}
