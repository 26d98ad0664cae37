/*
 * Tests the editor's preset controls. The popup menu uses ids from 1000 up for factory presets,
 * from 2000 up for user presets, and 3001 to 3004 for commands. Next and previous walk the factory
 * list and then the user list, wrapping at both ends. Saving goes through the dialog and is
 * checked for file naming, replacement, file format, failed writes and cancel. Helpers write
 * preset files straight into the user folder and render menus as text, so a whole menu is compared
 * as one string. The last tests close editors while a menu or dialog is open, including two
 * plug-in instances each showing a menu.
 */
#include "editor_fixture.h"
#include "presets/factory_presets.h"
#include "save_failure.h"

using qvtest::EditorFixture;

namespace
{
// One line per menu entry: indentation for the sub-menu depth, then
// "---" for a separator, or the text with its id and a tick mark.
void describe (const juce::PopupMenu& menu, juce::StringArray& lines, const juce::String& indent = {})
{
    // The iterator covers one menu level only; sub-menus are handled by recursion with two more
    // spaces of indent.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSeparator)
            lines.add (indent + "---");
        else if (item.subMenu != nullptr)
        {
            // A sub-menu heading has no id of its own, so only its text, an optional disabled mark
            // and " >" are written.
            lines.add (indent + item.text + (item.isEnabled ? "" : " (disabled)") + " >");
            describe (*item.subMenu, lines, indent + "  ");
        }
        else
            lines.add (indent + item.text + " #" + juce::String (item.itemID) + (item.isTicked ? " [x]" : "")
                       + (item.isEnabled ? "" : " (disabled)"));
    }
}

// Builds a fresh menu on each call, so the result reflects the preset folder and the current
// preset at that moment.
juce::StringArray menuLines (VelmoraQuorVaneEditor& e)
{
    juce::StringArray lines;
    describe (e.buildPresetMenu(), lines);
    return lines;
}

juce::File presetFolder()
{
    return PresetManager::getUserPresetFolder();
}

void writePreset (const juce::String& fileName, float depth)
{
    // Writes a minimal preset holding only depth, replacing any file of that name, without going
    // through the save path.
    presetFolder()
        .getChildFile (fileName + ".velmorapreset")
        .replaceWithText ("<PARAMETERS><PARAM id=\"depth\" value=\"" + juce::String (depth) + "\"/></PARAMETERS>");
}
} // namespace

TEST_F (EditorFixture, MenuWithoutUserPresets)
{
    auto& e = open();
    // Factory index i carries id 1000 + i, so loading index 5 should tick "Vocal to Bed - Pop
    // #1005". The groups do not follow id order: 1012 and 1013 sit inside earlier groups.
    processor.presetManager.loadFactoryPreset (5);

    // With no user presets there is no "User Presets" sub-menu: the commands follow the separator
    // directly, in the order 3001, 3003, 3002, 3004.
    const juce::StringArray expected {
        "Default #1000",
        "Kick to Bass >",
        "  Kick to Bass - Tight #1001",
        "  Kick to Bass - Loose #1002",
        "  Kick to Bass - Heavy #1003",
        "Vocal to Bed >",
        "  Vocal to Bed - Subtle #1004",
        "  Vocal to Bed - Pop #1005 [x]",
        "  De-Esser #1012",
        "Drums to Synth >",
        "  Hats to Synth Top #1006",
        "  Snare to Pad #1007",
        "  Lead Synth Carve #1013",
        "Bus / Glue >",
        "  Mix Glue - Whole Spectrum #1008",
        "  Mix Glue - Auto Adapt #1009",
        "Creative >",
        "  Pump - EDM Sidechain #1010",
        "  Pump - Slow Wash #1011",
        "---",
        "Save Preset As... #3001",
        "Reset to Default #3003",
        "Refresh User Preset List #3002",
        "Open User Preset Folder #3004",
    };

    EXPECT_EQ (menuLines (e).joinIntoString ("\n"), expected.joinIntoString ("\n"));
}

TEST_F (EditorFixture, MenuWithUserPresetsRescansAndTicksTheCurrentOne)
{
    auto& e = open();
    writePreset ("Bass", 10.0f);
    writePreset ("alpha", 12.0f);

    auto lines = menuLines (e); // rescans first: both files are offered
    const auto separator = lines.indexOf ("---");
    ASSERT_GE (separator, 0);
    EXPECT_EQ (lines[separator + 1], "User Presets >");
    // Names are sorted without regard to case, so "alpha" comes before "Bass" even though 'B'
    // sorts before 'a' in ASCII; each gets id 2000 plus its index.
    EXPECT_EQ (lines[separator + 2], "  alpha #2000");
    EXPECT_EQ (lines[separator + 3], "  Bass #2001");
    EXPECT_EQ (lines[separator + 4], "---");
    EXPECT_EQ (lines[separator + 5], "Save Preset As... #3001");

    // Index 1 in that sorted list is "Bass".
    ASSERT_TRUE (processor.presetManager.loadUserPreset (1));
    lines = menuLines (e);
    EXPECT_TRUE (lines.contains ("  Bass #2001 [x]"));
    // The first and last positions of "[x]" being equal means it occurs once; the previous check
    // already showed that at least one exists.
    EXPECT_EQ (lines.joinIntoString ("\n").indexOf ("[x]"), lines.joinIntoString ("\n").lastIndexOf ("[x]"))
        << "exactly one tick";
}

TEST_F (EditorFixture, MenuResultsByRange)
{
    auto& e = open();
    writePreset ("Only", 11.0f);
    // Refreshing puts "Only" at user index 0 before results are handled by id.
    processor.presetManager.refreshUserPresets();

    // 1007 minus the factory base of 1000 selects factory index 7.
    e.handlePresetMenuResult (1007);
    EXPECT_EQ (processor.presetManager.currentFactoryIndex, 7);
    EXPECT_EQ (e.presetNavigator.getText(), "Snare to Pad");

    e.handlePresetMenuResult (2000);
    EXPECT_EQ (processor.presetManager.currentUserIndex, 0);
    EXPECT_FLOAT_EQ (plain ("depth"), 11.0f);
    EXPECT_EQ (e.presetNavigator.getText(), "Only");

    // Changing any parameter after a load marks the preset as modified, which the navigator shows
    // as a trailing " *".
    setPlain ("mix", 50.0f);
    EXPECT_EQ (e.presetNavigator.getText(), "Only *");

    // These ids fall outside every range in use: 2001 is past the single user preset, and 3000 and
    // 3005 border the commands. The unchanged " *" text shows that none of them loads or resets
    // anything.
    for (int ignored : { 0, 999, 2001, 3000, 3005, 5000, -1 })
    {
        e.handlePresetMenuResult (ignored);
        EXPECT_EQ (e.presetNavigator.getText(), "Only *") << ignored;
    }

    // 3003 resets to Default, which is factory index 0, and restores its values, such as mix at
    // 100.
    e.handlePresetMenuResult (3003);
    EXPECT_EQ (processor.presetManager.currentFactoryIndex, 0);
    EXPECT_EQ (e.presetNavigator.getText(), "Default");
    EXPECT_FLOAT_EQ (plain ("mix"), 100.0f);

    // Reset repeats the load in full even when Default is current.
    setPlain ("depth", 3.0f);
    // With the modified flag cleared, the state looks unchanged, yet depth returns from 3 to
    // Default's 24, so the reset does not skip the load.
    processor.presetManager.modified = false;
    e.handlePresetMenuResult (3003);
    EXPECT_FLOAT_EQ (plain ("depth"), 24.0f);

    writePreset ("Later", 5.0f);
    // 3002 rescans the folder, so the file written just before, "Later", joins "Only".
    e.handlePresetMenuResult (3002);
    EXPECT_EQ (processor.presetManager.userPresets.size(), 2u);
}

TEST_F (EditorFixture, NextAndPreviousWalkTheCombinedListAndWrap)
{
    auto& e = open();
    auto& pm = processor.presetManager;

    // No preset: next gives the first entry, previous the last.
    e.selectNextPreset();
    EXPECT_EQ (pm.currentFactoryIndex, 0);
    // -1 stands for no current factory preset, the same state as before the first next.
    pm.currentFactoryIndex = -1;
    e.selectPreviousPreset();
    // There are 14 factory presets (ids 1000 to 1013), so the last index is 13.
    EXPECT_EQ (pm.currentFactoryIndex, 13);

    e.selectNextPreset();
    EXPECT_EQ (pm.currentFactoryIndex, 0) << "wraps forward without user presets";
    e.selectPreviousPreset();
    EXPECT_EQ (pm.currentFactoryIndex, 13) << "wraps back";

    writePreset ("one", 1.0f);
    writePreset ("two", 2.0f);
    pm.refreshUserPresets();

    // From factory 13, next moves into the user list, which follows the factory list in one
    // combined order.
    e.selectNextPreset();
    EXPECT_EQ (pm.currentUserIndex, 0);
    e.selectNextPreset();
    EXPECT_EQ (pm.currentUserIndex, 1);
    EXPECT_EQ (e.presetNavigator.getText(), "two");
    // From the last user preset, next wraps to factory 0.
    e.selectNextPreset();
    EXPECT_EQ (pm.currentFactoryIndex, 0);
    // Previous from factory 0 wraps to the end of the combined list, now the last user preset.
    e.selectPreviousPreset();
    EXPECT_EQ (pm.currentUserIndex, 1);
    e.selectPreviousPreset();
    EXPECT_EQ (pm.currentUserIndex, 0);

    // With neither index set, previous starts from the end of the combined list.
    pm.currentFactoryIndex = -1;
    pm.currentUserIndex = -1;
    e.selectPreviousPreset();
    EXPECT_EQ (pm.currentUserIndex, 1) << "the last entry of the combined list";
}

TEST_F (EditorFixture, AStaleEntryOfADeletedFileFailsAndChangesNothing)
{
    auto& e = open();
    auto& pm = processor.presetManager;
    writePreset ("gone", 9.0f);
    pm.refreshUserPresets();
    // The file is deleted after the refresh, so the list still holds an entry whose file is gone.
    pm.loadFactoryPreset (13);
    presetFolder().getChildFile ("gone.velmorapreset").deleteFile();

    // Run twice: a failed load must not move the position, or the second attempt would start from
    // somewhere other than factory 13.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        e.selectNextPreset();
        EXPECT_EQ (pm.currentFactoryIndex, 13) << attempt;
        EXPECT_EQ (e.presetNavigator.getText(), "Lead Synth Carve") << attempt;
        // 18 is Lead Synth Carve's depth; an unchanged value proves the failed load applied
        // nothing.
        EXPECT_FLOAT_EQ (plain ("depth"), 18.0f) << attempt;
    }
}

class SavingTest : public EditorFixture
{
protected:
    // Opens the dialog as the menu command does, types the name and presses Save.
    void save (const juce::String& typed)
    {
        // Reuses the open editor if there is one; tests that reset the editor between cases get a
        // new one here.
        auto& e = editor != nullptr ? *editor : open();
        e.handlePresetMenuResult (VelmoraQuorVaneEditor::saveCommand);
        ASSERT_NE (e.saveDialog, nullptr);
        e.saveDialog->getTextEditor ("name")->setText (typed);
        // The dialog must already be closed when this call returns, before any queued message
        // runs.
        e.saveUserPreset (1);
        EXPECT_EQ (e.saveDialog, nullptr);
        dispatchPendingMessages (0);
    }

    // Lists file names in the preset folder only, not sub-folders, sorted so that comparisons do
    // not depend on directory order.
    juce::StringArray presetFiles()
    {
        juce::StringArray names;
        for (const auto& f : presetFolder().findChildFiles (juce::File::findFiles, false))
            names.add (f.getFileName());
        names.sort (true);
        return names;
    }
};

TEST_F (SavingTest, NamesBecomeFileNamesAndTheSavedFileIsCurrent)
{
    if (!haveDisplay())
        GTEST_SKIP() << "the dialog needs a display";

    struct Case
    {
        const char* typed;
        const char* file; // nullptr: nothing written
        const char* shown;
    };

    // Surrounding spaces are trimmed, and characters illegal in file names are dropped from the
    // file name only: "Kick: Tight?" becomes "Kick Tight". A name left empty by either rule writes
    // nothing.
    const Case cases[] = {
        { "  Bass  ", "Bass.velmorapreset", "Bass" },
        { "Kick: Tight?", "Kick Tight.velmorapreset", "Kick: Tight?" },
        { "   ", nullptr, nullptr },
        { "\"/\\:*?", nullptr, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // Each case starts with an empty folder, a new editor and no current preset, so no case
        // depends on the one before.
        presetFolder().deleteRecursively();
        editor.reset();
        processor.presetManager.currentFactoryIndex = -1;
        processor.presetManager.currentUserIndex = -1;
        setPlain ("depth", 13.0f);

        save (c.typed);
        auto& pm = processor.presetManager;

        if (c.file == nullptr)
        {
            EXPECT_TRUE (presetFiles().isEmpty());
            EXPECT_EQ (pm.currentUserIndex, -1);
            // "(no preset)" is what the navigator shows when neither index is set.
            EXPECT_EQ (editor->presetNavigator.getText(), "(no preset)");
            continue;
        }

        EXPECT_EQ (presetFiles(), juce::StringArray { c.file });
        ASSERT_EQ (pm.userPresets.size(), 1u);
        EXPECT_EQ (pm.currentUserIndex, 0);
        EXPECT_EQ (pm.currentFactoryIndex, -1);
        EXPECT_FALSE (pm.modified);
        EXPECT_EQ (editor->presetNavigator.getText(), c.shown);

        const auto xml = juce::parseXML (presetFolder().getChildFile (c.file));
        ASSERT_NE (xml, nullptr);
        // The file stores the trimmed typed name, punctuation included, even when the file name
        // differs from it.
        EXPECT_EQ (xml->getStringAttribute ("velmoraPresetName"), juce::String (c.typed).trim());

        // Loading it again shows the file's name.
        setPlain ("depth", 1.0f);
        ASSERT_TRUE (pm.loadUserPreset (0));
        EXPECT_FLOAT_EQ (plain ("depth"), 13.0f);
        // After a reload the navigator shows the file name without its extension, such as "Kick
        // Tight", not the typed name stored inside the file.
        EXPECT_EQ (editor->presetNavigator.getText(), juce::String (c.file).upToLastOccurrenceOf (".", false, false));
    }
}

namespace
{
// Makes /proc the working directory while it lives: no one, root included,
// can create a file there, so a save aimed at the working directory fails.
class UnwritableWorkingDirectory
{
public:
    // The member holding the previous directory is initialised before this body runs, so it
    // captures the original working directory.
    UnwritableWorkingDirectory() { juce::File ("/proc").setAsCurrentWorkingDirectory(); }
    ~UnwritableWorkingDirectory() { previous.setAsCurrentWorkingDirectory(); }

    // Tests that need this skip themselves on systems without /proc.
    static bool available() { return juce::File ("/proc").isDirectory(); }

private:
    juce::File previous = juce::File::getCurrentWorkingDirectory();
};

juce::String repeated (juce::juce_wchar c, int times)
{
    // Builds a string of one code point repeated, used for the over-long names.
    return juce::String::repeatedString (juce::String::charToString (c), times);
}
} // namespace

// Names that are paths, too long, or not names on Windows are all saved in the
// preset folder under a legal file name, listed, and reloaded; the working
// directory plays no part.
TEST_F (SavingTest, AwkwardNamesAreSavedListedAndReloaded)
{
    if (!haveDisplay())
        GTEST_SKIP() << "the dialog needs a display";
    if (!UnwritableWorkingDirectory::available())
        GTEST_SKIP() << "needs /proc as a working directory no one can write to";

    struct Case
    {
        juce::String typed;
        juce::String listed; // the file's name without its extension
    };

    // Windows device names gain "_" after the base name, before any extension. Trailing dots and
    // spaces are dropped, slashes are removed, and "~" stays literal. ASCII names are cut to 128
    // characters.
    const Case cases[] = {
        { "~", "~" },
        { "~tilde", "~tilde" },
        { "CON", "CON_" },
        { "con.txt", "con_.txt" },
        { "Lpt9", "Lpt9_" },
        { "COM1.preset", "COM1_.preset" },
        { "name.", "name" },
        { "name  ", "name" },
        { "a/b", "ab" },
        { repeated ('a', 300), repeated ('a', 128) },
        // 3 bytes each in UTF-8: 78 of them (234 bytes) are what fits beside
        // ".velmorapreset" and the write step's ".part" in 255 bytes.
        { repeated (0x20ac, 200), repeated (0x20ac, 78) },
        { "Pad Bright", "Pad Bright" },
    };

    const UnwritableWorkingDirectory workingDirectory;
    // Proves that the working directory rejects new files, so a save written relative to it would
    // fail instead of passing unnoticed.
    ASSERT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("probe").create().wasOk());

    auto& pm = processor.presetManager;
    float depth = 1.0f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        presetFolder().deleteRecursively();
        // Depth rises with each case, so a reload that restores it proves the file holds this
        // case's save.
        setPlain ("depth", depth += 1.0f);

        save (c.typed);

        // Exactly one file, with the expected legal name: nothing stray is left beside it.
        EXPECT_EQ (presetFiles().joinIntoString ("|"), c.listed + ".velmorapreset");
        if (pm.userPresets.size() != 1)
        {
            ADD_FAILURE() << pm.userPresets.size() << " presets listed";
            continue;
        }

        EXPECT_EQ (pm.userPresets[0].name, c.listed);
        EXPECT_EQ (pm.currentUserIndex, 0);
        EXPECT_FALSE (pm.modified);
        // Straight after saving, the navigator shows the trimmed typed name; after a reload it
        // shows the listed file name instead.
        EXPECT_EQ (editor->presetNavigator.getText(), c.typed.trim());

        const auto xml = juce::parseXML (juce::File (pm.userPresets[0].fullPath));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("velmoraPresetName"), c.typed.trim());

        setPlain ("depth", 0.0f);
        ASSERT_TRUE (pm.loadUserPreset (0));
        EXPECT_FLOAT_EQ (plain ("depth"), depth);
        EXPECT_EQ (editor->presetNavigator.getText(), c.listed);

        // Saved again under the name it now shows, it replaces its own file.
        save (editor->presetNavigator.getText());
        EXPECT_EQ (presetFiles().joinIntoString ("|"), c.listed + ".velmorapreset");
        EXPECT_EQ (pm.currentUserIndex, 0);
    }
}

// Two names that make the same file name are one preset: the second save
// replaces the first, as saving one name twice does.
TEST_F (SavingTest, NamesThatMakeTheSameFileReplaceIt)
{
    if (!haveDisplay())
        GTEST_SKIP() << "the dialog needs a display";

    // Each pair yields one file name: "a/b" and "ab" both give "ab", "CON" gives "CON_" as "CON_"
    // does, and "name." gives "name" as "name" does.
    const std::pair<const char*, const char*> pairs[] = { { "a/b", "ab" }, { "CON", "CON_" }, { "name.", "name" } };

    auto& pm = processor.presetManager;

    for (const auto& [first, second] : pairs)
    {
        SCOPED_TRACE (first);
        presetFolder().deleteRecursively();

        setPlain ("depth", 5.0f);
        save (first);
        setPlain ("depth", 6.0f);
        save (second);

        ASSERT_EQ (pm.userPresets.size(), 1u);
        EXPECT_EQ (presetFiles().size(), 1);
        EXPECT_EQ (pm.currentUserIndex, 0);
        // The second save wins for the shown name, the stored name attribute and the depth value
        // alike.
        EXPECT_EQ (editor->presetNavigator.getText(), second);

        const auto xml = juce::parseXML (juce::File (pm.userPresets[0].fullPath));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("velmoraPresetName"), second);

        ASSERT_TRUE (pm.loadUserPreset (0));
        EXPECT_FLOAT_EQ (plain ("depth"), 6.0f);
    }
}

// Where the file system tells case apart, names that differ only in case are
// separate presets, and the one just saved is the current one.
TEST_F (SavingTest, TheSavedFileIsCurrentBesideNamesDifferingInCase)
{
    if (!haveDisplay())
        GTEST_SKIP() << "the dialog needs a display";
    // On a file system that ignores case, these four names would all be one file.
    if (!juce::File::areFileNamesCaseSensitive())
        GTEST_SKIP() << "file names here are one name whatever their case";

    auto& pm = processor.presetManager;
    float depth = 0.0f;

    for (const auto* name : { "BASS", "Bass", "bass", "bAsS" })
    {
        SCOPED_TRACE (name);
        setPlain ("depth", depth += 1.0f);
        save (name);

        // The current index must point at the preset just saved within the sorted list, even
        // though other entries differ from it only in case.
        ASSERT_TRUE (juce::isPositiveAndBelow (pm.currentUserIndex, (int) pm.userPresets.size()));
        EXPECT_EQ (pm.userPresets[(size_t) pm.currentUserIndex].name, juce::String (name));

        setPlain ("depth", 20.0f);
        ASSERT_TRUE (pm.loadUserPreset (pm.currentUserIndex));
        EXPECT_FLOAT_EQ (plain ("depth"), depth);
    }

    // Four saves with four spellings give four separate files.
    EXPECT_EQ (pm.userPresets.size(), 4u);
}

TEST_F (SavingTest, SavingAnExistingNameReplacesItAndKeepsOneOfEachAttribute)
{
    if (!haveDisplay())
        GTEST_SKIP() << "the dialog needs a display";

    setPlain ("depth", 5.0f);
    save ("Pad");
    setPlain ("depth", 6.0f);
    save ("Pad");

    auto& pm = processor.presetManager;
    ASSERT_EQ (pm.userPresets.size(), 1u);
    EXPECT_EQ (pm.currentUserIndex, 0);
    ASSERT_TRUE (pm.loadUserPreset (0));
    EXPECT_FLOAT_EQ (plain ("depth"), 6.0f);

    // The loaded file's attributes are now on the tree; a new save updates them in place.
    save ("Second one");
    const auto text = presetFolder().getChildFile ("Second one.velmorapreset").loadFileAsString();
    // Each attribute appears once, so attributes carried over from the loaded file were updated,
    // not added again.
    EXPECT_EQ (text.indexOf ("velmoraPresetName"), text.lastIndexOf ("velmoraPresetName"));
    EXPECT_EQ (text.indexOf ("velmoraPresetFormat"), text.lastIndexOf ("velmoraPresetFormat"));
    EXPECT_TRUE (text.contains ("velmoraPresetName=\"Second one\""));
    // "Pad" and the new "Second one" are both listed.
    EXPECT_EQ (pm.userPresets.size(), 2u);
    EXPECT_EQ (pm.userPresets[(size_t) pm.currentUserIndex].name, "Second one");
}

TEST_F (SavingTest, FileTextFormat)
{
    if (!haveDisplay())
        GTEST_SKIP() << "the dialog needs a display";

    // The name holds the XML special characters & " < > and é (U+00E9), to check escaping.
    const juce::String longName = "A & B \"quoted\" <tag> caf" + juce::String::charToString (0xe9) + " and more words";
    save (longName);

    // The expected file name is JUCE's legal file name form of the typed name.
    const auto file = presetFolder().getChildFile (juce::File::createLegalFileName (longName) + ".velmorapreset");
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto text = bytes.toString();

    // Every byte is below 128; é must therefore appear as the entity &#233;, as the check on the
    // name attribute expects.
    for (size_t i = 0; i < bytes.getSize(); ++i)
        ASSERT_LT (static_cast<const unsigned char*> (bytes.getData())[i], 128) << "ASCII only, at " << i;

    // Once every CR LF pair is removed, no LF may remain, so no line ends with a bare LF.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends with CR LF";
    EXPECT_TRUE (text.endsWith ("</PARAMETERS>\r\n"));

    juce::StringArray lines;
    // Splitting on CR and LF and removing empty strings drops the blank line after the
    // declaration, so the declaration is the first line and the PARAMETERS tag the second.
    lines.addTokens (text, "\r\n", "");
    lines.removeEmptyStrings (false);
    // 15 lines: the declaration, the two PARAMETERS lines, 11 PARAM lines and the closing tag.
    ASSERT_GE (lines.size(), 15);

    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMETERS "));
    EXPECT_EQ (lines[1],
               "<PARAMETERS velmoraPresetName=\"A &amp; B &quot;quoted&quot; &lt;tag&gt; caf&#233; and more words\"");
    // 12 spaces is the length of "<PARAMETERS ", so the second attribute lines up under the first.
    EXPECT_EQ (lines[2], "            velmoraPresetFormat=\"1\">") << "wrapped under the first attribute";

    for (int i = 3; i < 14; ++i)
    {
        EXPECT_TRUE (lines[i].startsWith ("  <PARAM id=\"")) << lines[i];
        EXPECT_TRUE (lines[i].endsWith ("\"/>")) << lines[i];
        EXPECT_TRUE (lines[i].contains ("\" value=\"")) << lines[i];
    }

    EXPECT_EQ (lines[14], "</PARAMETERS>");
}

TEST_F (SavingTest, AFailedWriteLeavesTheOldFileAndTheCurrentPreset)
{
    if (!haveDisplay())
        GTEST_SKIP() << "the dialog needs a display";

    // A file with the same name already exists and holds "old", so a failed write can be told
    // apart from a successful one.
    presetFolder().getChildFile ("Bass.velmorapreset").replaceWithText ("old");
    processor.presetManager.loadFactoryPreset (4);
    auto& e = open();

    {
        // The failure is in force only within this scope, which covers just the one save.
        qvtest::ScopedSaveFailure failure (presetFolder().getChildFile ("Bass.velmorapreset"));
        save ("Bass");
    }

    EXPECT_EQ (presetFolder().getChildFile ("Bass.velmorapreset").loadFileAsString(), "old");
    EXPECT_EQ (processor.presetManager.currentFactoryIndex, 4);
    EXPECT_EQ (e.presetNavigator.getText(), "Vocal to Bed - Subtle");
    // Only "Bass.velmorapreset" remains: the write step leaves no leftover file beside it.
    EXPECT_EQ (presetFolder().findChildFiles (juce::File::findFiles, false).size(), 1) << "no temporary file left";
}

TEST_F (SavingTest, CancelWritesNothingAndTheFieldStartsWithTheCurrentName)
{
    if (!haveDisplay())
        GTEST_SKIP() << "the dialog needs a display";

    processor.presetManager.loadFactoryPreset (6);
    auto& e = open();
    e.handlePresetMenuResult (VelmoraQuorVaneEditor::saveCommand);
    ASSERT_NE (e.saveDialog, nullptr);
    // The field starts with the current preset's name; factory index 6 is "Hats to Synth Top".
    EXPECT_EQ (e.saveDialog->getTextEditorContents ("name"), "Hats to Synth Top");
    juce::StringArray buttons;
    for (auto* child : e.saveDialog->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            buttons.add (button->getButtonText());
    EXPECT_EQ (buttons, (juce::StringArray { "Save", "Cancel" }));
    EXPECT_EQ (e.saveDialog->getTitle(), "Save Preset");
    EXPECT_EQ (e.saveDialog->getName(), "Save Preset");
    EXPECT_TRUE (e.saveDialog->isCurrentlyModal());

    // The escape key is Cancel.
    EXPECT_TRUE (static_cast<juce::Component&> (*e.saveDialog).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    dispatchPendingMessages (100);
    EXPECT_EQ (e.saveDialog, nullptr);
    EXPECT_TRUE (presetFolder().findChildFiles (juce::File::findFiles, false).isEmpty());
    EXPECT_EQ (processor.presetManager.currentFactoryIndex, 6);

    // The return key is Save.
    e.handlePresetMenuResult (VelmoraQuorVaneEditor::saveCommand);
    e.saveDialog->getTextEditor ("name")->setText ("By return");
    EXPECT_TRUE (static_cast<juce::Component&> (*e.saveDialog).keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    dispatchPendingMessages (100);
    EXPECT_EQ (e.saveDialog, nullptr);
    // Return saved the typed name under the file name derived from it.
    EXPECT_TRUE (presetFolder().getChildFile ("By return.velmorapreset").existsAsFile());
}

TEST_F (EditorFixture, ClosingWithTheMenuOrTheDialogOpenIsHarmless)
{
    if (!haveDisplay())
        GTEST_SKIP() << "menus and dialogs need a display";

    // The editor is put on the desktop and made visible so the menu can be shown.
    open().addToDesktop (0);
    editor->setVisible (true);
    editor->showPresetMenu();
    auto& modal = *juce::ModalComponentManager::getInstance();
    // While open, the menu is the single modal component.
    EXPECT_EQ (modal.getNumModalComponents(), 1) << "the menu is open";
    // Destroying the editor with its menu open must close the menu; once messages run, nothing
    // modal may remain.
    editor.reset();
    dispatchPendingMessages (100);
    EXPECT_EQ (modal.getNumModalComponents(), 0);

    // A second editor with the save dialog open is destroyed without the dialog being answered; no
    // file may be written.
    open().handlePresetMenuResult (VelmoraQuorVaneEditor::saveCommand);
    ASSERT_NE (editor->saveDialog, nullptr);
    editor.reset();
    dispatchPendingMessages (100);
    EXPECT_TRUE (presetFolder().findChildFiles (juce::File::findFiles, false).isEmpty());
}

namespace
{
// Menu windows (and their sub-menus) showing on the desktop. Where the
// system draws no shadows (Windows), JUCE adds windows of its own around a
// menu for its shadow; they take no clicks, so they are left out.
int visibleMenuWindows()
{
    // Counts visible desktop components that take clicks, leaving out the plug-in editors
    // themselves.
    auto& desktop = juce::Desktop::getInstance();
    int count = 0;

    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* c = desktop.getComponent (i);
        bool takesClicks = false, childrenTakeClicks = false;
        c->getInterceptsMouseClicks (takesClicks, childrenTakeClicks);

        if (c->isVisible() && takesClicks && dynamic_cast<VelmoraQuorVaneEditor*> (c) == nullptr)
            ++count;
    }

    return count;
}

// Two instances of the plug-in in one host, each with its editor on the desktop.
class TwoInstancesTest : public EditorFixture
{
protected:
    // Both editors are released before the base teardown, since each was built on one of the
    // processors.
    void TearDown() override
    {
        editors[1].reset();
        editors[0].reset();
        EditorFixture::TearDown();
    }

    // Index 0 is the fixture's processor and index 1 the second instance.
    VelmoraQuorVaneProcessor& processorOf (int i) { return i == 0 ? processor : otherProcessor; }

    VelmoraQuorVaneProcessor otherProcessor;
    std::unique_ptr<VelmoraQuorVaneEditor> editors[2];
};
} // namespace

TEST_F (TwoInstancesTest, ClosingOneEditorClosesOnlyItsOwnMenu)
{
    if (!haveDisplay())
        GTEST_SKIP() << "menus need a display";

    // The closed editor's menu opened first (the other's is on top) or last.
    for (const int closed : { 0, 1 })
    {
        SCOPED_TRACE (closed == 0 ? "the older menu's editor closes" : "the newer menu's editor closes");
        const int kept = 1 - closed;
        int results[2] = { -1, -1 };
        // SafePointers become null when a menu window is deleted, which lets the test tell a
        // deleted menu from one that was merely closed.
        juce::Component::SafePointer<juce::Component> menus[2];

        for (int i = 0; i < 2; ++i)
        {
            // Both instances start on factory 5, so the closed instance can later be shown to have
            // stayed there.
            processorOf (i).presetManager.loadFactoryPreset (5);
            editors[i] = std::make_unique<VelmoraQuorVaneEditor> (processorOf (i));
            editors[i]->addToDesktop (0);
            editors[i]->setVisible (true);

            // Notes each result, then hands it to the editor's own handler,
            // which must not touch an editor that is gone.
            editors[i]->handlePresetMenuResult = [&results, i, handler = editors[i]->handlePresetMenuResult] (int r)
            {
                results[i] = r;
                handler (r);
            };
        }

        for (int i = 0; i < 2; ++i)
        {
            editors[i]->showPresetMenu();
            // The menu just shown is the current modal component, so it is captured here, before
            // the next menu takes its place.
            menus[i] = juce::Component::getCurrentlyModalComponent();
            ASSERT_NE (menus[i], nullptr);

            // The first down highlights "Default", the second "Kick to Bass", and right opens that
            // sub-menu.
            if (i == closed) // open "Kick to Bass" too
                for (const auto key : { juce::KeyPress::downKey, juce::KeyPress::downKey, juce::KeyPress::rightKey })
                    menus[i]->keyPressed (juce::KeyPress (key));
        }

        ASSERT_NE (menus[0], menus[1]);
        // Three windows: the two menus plus the sub-menu of the menu that will close.
        ASSERT_EQ (visibleMenuWindows(), 3) << "both menus and one sub-menu";

        editors[closed].reset();

        // Gone at once, sub-menu included; the other menu stays up.
        EXPECT_EQ (visibleMenuWindows(), 1);
        // The closed menu may already be deleted, or still exist but no longer be modal.
        EXPECT_TRUE (menus[closed] == nullptr || !menus[closed]->isCurrentlyModal());
        ASSERT_NE (menus[kept], nullptr);
        EXPECT_TRUE (menus[kept]->isVisible());
        EXPECT_TRUE (menus[kept]->isCurrentlyModal());

        // The remaining menu still works: its first item, "Default", loads.
        // Chosen before any message runs, since JUCE closes every menu once
        // the application loses the focus, as it may when a window goes.
        menus[kept]->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        menus[kept]->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        dispatchPendingMessages (100);

        EXPECT_EQ (menus[closed], nullptr) << "the closed menu's window is deleted";
        // Result 0 means the menu was dismissed without a choice; the handler ran after its editor
        // was gone.
        EXPECT_EQ (results[closed], 0) << "its handler heard that nothing was chosen";
        EXPECT_EQ (results[kept], 1000);
        EXPECT_EQ (processorOf (kept).presetManager.currentFactoryIndex, 0);
        EXPECT_EQ (editors[kept]->presetNavigator.getText(), "Default");
        // The closed instance's processor still has factory 5, so the kept menu's choice reached
        // only its own instance.
        EXPECT_EQ (processorOf (closed).presetManager.currentFactoryIndex, 5);
        EXPECT_EQ (visibleMenuWindows(), 0);
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

        // Release the kept editor so the next pass of the loop starts with no editors on the
        // desktop.
        editors[kept].reset();
        dispatchPendingMessages (0);
    }
}
