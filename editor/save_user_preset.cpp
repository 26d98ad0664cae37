#include "editor/editor.h"
#include "presets/preset_file_name.h"

namespace
{
// Writes the bytes to a temporary sibling, checks that every byte reached the
// disk, then moves it over the target in one step. JUCE's own writers report
// success after a short write (a full disk, a file-size limit), which would
// replace a good preset with a truncated one; here any failure leaves the
// target as it was and removes the temporary file.
bool replaceFileSafely (const juce::File& target, const juce::MemoryBlock& bytes)
{
    // Not named *.velmorapreset, so a leftover never shows up as a preset.
    const juce::File temporary (target.getFullPathName() + presetWriteSuffix);
    temporary.deleteFile();

    bool written = false;
    {
        juce::FileOutputStream out (temporary);
        if (out.openedOk())
        {
            written = out.write (bytes.getData(), bytes.getSize());
            out.flush();
            written = written && out.getStatus().wasOk();
        }
    }

    juce::MemoryBlock check;
    written = written && temporary.loadFileAsData (check) && check == bytes;

    if (written && temporary.replaceFileIn (target))
        return true;

    temporary.deleteFile();
    return false;
}
} // namespace

// The "Save Preset" dialog's result handler: writes the current settings as a
// user preset file named after the entered name and makes it current.
void VelmoraQuorVaneEditor::saveUserPreset (int result)
{
    if (saveDialog == nullptr)
        return;

    auto& pm = audioProcessor.presetManager;

    [&]
    {
        if (result != 1)
            return;

        const auto name = saveDialog->getTextEditorContents ("name").trim();
        if (name.isEmpty())
            return;

        const auto fileName = presetFileNameFor (name);
        if (fileName.isEmpty())
            return;

        // Joined by hand: getChildFile reads a name that starts with '~' as a
        // path from a home folder, or from the working directory.
        const juce::File file (PresetManager::getUserPresetFolder().getFullPathName() + juce::File::getSeparatorString()
                               + fileName);

        const auto state = audioProcessor.apvts.copyState();
        if (!state.isValid())
            return;

        const auto xml = state.createXml();
        if (xml == nullptr)
            return;

        xml->setAttribute ("velmoraPresetName", name);
        xml->setAttribute ("velmoraPresetFormat", 1);

        juce::MemoryOutputStream text;
        xml->writeTo (text);

        if (!replaceFileSafely (file, text.getMemoryBlock()))
            return;

        const juce::ScopedLock sl (pm.stateLock);
        pm.refreshUserPresets();

        pm.currentFactoryIndex = -1;
        pm.modified = false;
        pm.currentName = name;
        pm.currentUserIndex = -1;

        for (size_t i = 0; i < pm.userPresets.size(); ++i)
        {
            // Compared as the file system does: "Bass" and "bass" are two
            // presets where it tells case apart.
            if (juce::File (pm.userPresets[i].fullPath) == file)
            {
                pm.currentUserIndex = static_cast<int> (i);
                break;
            }
        }

        pm.notifyListeners();
    }();

    saveDialog.reset();
}
