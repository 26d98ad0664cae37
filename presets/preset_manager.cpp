#include "presets/preset_manager.h"

#include "core/parameter_state.h"
#include "core/parameters.h"
#include "core/untrusted_xml.h"
#include "presets/preset_file_name.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
enum class Rule
{
    within,   // |value - preset| <= tolerance
    onOff,    // both on (>= 0.5) or both off
    choiceOf, // the value rounds to the preset's choice index
};

struct Field
{
    const juce::String* id;
    Rule rule;
    float tolerance;
    float (*presetValue) (const FactoryPreset&);
};

// The 11 parameters in the order presets are applied and matched. The
// tolerances are wide enough for the knobs' own steps and narrow enough that
// no two factory presets lie within them of each other.
const Field fields[] = {
    { &ParamIDs::sensitivity, Rule::within, 0.05f, [] (const FactoryPreset& p) { return p.sensitivityDb; } },
    { &ParamIDs::depth, Rule::within, 0.05f, [] (const FactoryPreset& p) { return p.depthDb; } },
    { &ParamIDs::attack, Rule::within, 0.05f, [] (const FactoryPreset& p) { return p.attackMs; } },
    { &ParamIDs::release, Rule::within, 0.5f, [] (const FactoryPreset& p) { return p.releaseMs; } },
    { &ParamIDs::autoSensitivity, Rule::onOff, 0.0f,
      [] (const FactoryPreset& p) { return p.autoSensitivity ? 1.0f : 0.0f; } },
    { &ParamIDs::autoRelease, Rule::onOff, 0.0f, [] (const FactoryPreset& p) { return p.autoRelease ? 1.0f : 0.0f; } },
    { &ParamIDs::activeRangeLow, Rule::within, 0.5f, [] (const FactoryPreset& p) { return p.activeRangeLowHz; } },
    { &ParamIDs::activeRangeHigh, Rule::within, 0.5f, [] (const FactoryPreset& p) { return p.activeRangeHighHz; } },
    { &ParamIDs::outputGainDb, Rule::within, 0.05f, [] (const FactoryPreset& p) { return p.outputGainDb; } },
    { &ParamIDs::mix, Rule::within, 0.1f, [] (const FactoryPreset& p) { return p.mixPercent; } },
    { &ParamIDs::stereoSidechainMode, Rule::choiceOf, 0.0f,
      [] (const FactoryPreset& p) { return static_cast<float> (p.stereoSidechainMode); } },
};

bool fieldMatches (const Field& field, float value, const FactoryPreset& preset)
{
    const auto target = field.presetValue (preset);

    switch (field.rule)
    {
        case Rule::within:
            return std::abs (value - target) <= field.tolerance; // false for NaN

        case Rule::onOff:
            return (value >= 0.5f) == (target >= 0.5f);

        case Rule::choiceOf:
            // The bound keeps the conversion defined; a choice index is tiny.
            return std::abs (value) < 1.0e6f && static_cast<int> (value + 0.5f) == static_cast<int> (target);
    }

    return false;
}

// JUCE 7's MessageManager::existsAndIsCurrentThread() takes a mutex; the audio
// thread must not, so the thread IDs are compared directly.
bool isMessageThread() noexcept
{
    const auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->getCurrentMessageThread() == juce::Thread::getCurrentThreadId();
}
} // namespace

//==============================================================================
PresetManager::ParamListener::ParamListener (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID,
                                             PresetManager& owningManager)
    : apvts (&tree),
      paramID (parameterID),
      owner (owningManager)
{
}

PresetManager::ParamListener::~ParamListener()
{
    apvts->removeParameterListener (paramID, this);
}

void PresetManager::ParamListener::parameterChanged (const juce::String&, float)
{
    if (owner.isLoadingPreset.load())
        return;

    if (isMessageThread())
        owner.matchCurrentValues();
    else
        owner.changePending.store (true);
}

//==============================================================================
PresetManager::PresetManager (juce::AudioProcessorValueTreeState& parameterTree) : apvts (parameterTree)
{
    static_assert (std::size (fields) == numParameters, "one rule per parameter");

    for (int i = 0; i < numParameters; ++i)
    {
        const auto& id = *fields[i].id;
        rawValues[i] = apvts.getRawParameterValue (id);

        paramListeners.push_back (std::make_unique<ParamListener> (apvts, id, *this));
        apvts.addParameterListener (id, paramListeners.back().get());
    }

    refreshUserPresets();
    startTimer (pollIntervalMs);
}

PresetManager::~PresetManager()
{
    stopTimer();
    // The parameter listeners go first, while nothing else has been torn down,
    // so that no late parameter change reaches a half-destroyed manager.
    paramListeners.clear();
}

juce::File PresetManager::getUserPresetFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                      .getChildFile ("Velmora")
                      .getChildFile ("Quor Vane")
                      .getChildFile ("Presets");

    if (!folder.isDirectory())
        folder.createDirectory(); // a failure shows as an empty preset list

    return folder;
}

void PresetManager::refreshUserPresets()
{
    const juce::ScopedLock sl (stateLock);
    const auto hadCurrentFile = juce::isPositiveAndBelow (currentUserIndex, (int) userPresets.size());
    const auto currentFile
        = hadCurrentFile ? juce::File (userPresets[(size_t) currentUserIndex].fullPath) : juce::File();

    userPresets.clear();

    const auto folder = getUserPresetFolder();

    if (!folder.isDirectory())
    {
        if (currentUserIndex >= 0)
        {
            forgetVanishedUserPreset ({});
            notifyListeners();
        }

        return;
    }

    auto files = folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + presetFileExtension);

    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b)
               { return a.getFileNameWithoutExtension().compareIgnoreCase (b.getFileNameWithoutExtension()) < 0; });

    userPresets.reserve ((size_t) files.size());

    for (const auto& file : files)
        userPresets.push_back ({ file.getFileNameWithoutExtension(), file.getFullPathName() });

    forgetVanishedUserPreset (currentFile);
    notifyListeners();
}

// The current user preset is a file, not a position: after a rescan it is
// looked up again, so files added or removed beside it cannot make another
// file (or a position past the end of the list) current.
void PresetManager::forgetVanishedUserPreset (const juce::File& currentFile)
{
    if (currentUserIndex < 0)
        return;

    for (size_t i = 0; i < userPresets.size(); ++i)
    {
        if (currentFile != juce::File() && juce::File (userPresets[i].fullPath) == currentFile)
        {
            currentUserIndex = (int) i;
            return;
        }
    }

    currentUserIndex = -1;
    modified = false;
    currentName.clear();
}

// The loads set parameters without holding stateLock: a parameter calls its
// listeners, and so the matching, with its own lock held, so stateLock is
// always the inner one of the two.
void PresetManager::loadFactoryPreset (int index)
{
    if (!juce::isPositiveAndBelow (index, numFactoryPresets))
        return;

    const auto& preset = factoryPresets[index];

    isLoadingPreset.store (true);

    for (const auto& field : fields)
    {
        if (auto* parameter = apvts.getParameter (*field.id))
        {
            const auto plain = field.presetValue (preset);
            const auto normalised = field.rule == Rule::onOff ? (plain >= 0.5f ? 1.0f : 0.0f)
                                                              : parameter->getNormalisableRange().convertTo0to1 (plain);
            parameter->setValueNotifyingHost (normalised);
        }
    }

    changePending.store (false);
    isLoadingPreset.store (false);

    const juce::ScopedLock sl (stateLock);
    currentFactoryIndex = index;
    currentUserIndex = -1;
    modified = false;
    currentName = preset.name;
    notifyListeners();
}

bool PresetManager::loadUserPreset (int index)
{
    juce::String path, name;
    {
        const juce::ScopedLock sl (stateLock);
        if (!juce::isPositiveAndBelow (index, (int) userPresets.size()))
            return false;

        path = userPresets[(size_t) index].fullPath;
        name = userPresets[(size_t) index].name;
    }

    // Parsed from the file's text rather than through the file itself, so that
    // a downloaded preset cannot pull other files from the disk into the
    // plug-in's state (and from there into the host's project), and parsed
    // as untrusted: a preset file may come from anywhere.
    const auto xml = parseUntrustedXml (juce::File (path).loadFileAsString());

    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return false;

    isLoadingPreset.store (true);
    replaceParameterState (apvts, parameterStateFromXml (*xml));
    changePending.store (false);
    isLoadingPreset.store (false);

    const juce::ScopedLock sl (stateLock);
    currentFactoryIndex = -1;
    currentUserIndex = index;
    modified = false;
    currentName = name;
    notifyListeners();
    return true;
}

void PresetManager::notifyListeners()
{
    const juce::ScopedLock sl (stateLock);
    // Indexed, and re-checked each time, so a listener that removes itself
    // while being told cannot make the loop read past the end.
    for (int i = 0; i < listeners.size(); ++i)
        if (auto* listener = listeners[i])
            listener->presetChanged();
}

void PresetManager::addListener (Listener* listener)
{
    const juce::ScopedLock sl (stateLock);

    if (listener != nullptr)
        listeners.addIfNotAlreadyThere (listener);
}

void PresetManager::removeListener (Listener* listener)
{
    const juce::ScopedLock sl (stateLock);
    listeners.removeAllInstancesOf (listener);
}

void PresetManager::handlePendingParameterChanges()
{
    if (changePending.exchange (false))
        matchCurrentValues();
}

void PresetManager::timerCallback()
{
    handlePendingParameterChanges();
}

int PresetManager::findMatchingFactoryPreset() const
{
    for (int i = 0; i < numFactoryPresets; ++i)
    {
        bool allMatch = true;

        for (int f = 0; f < numParameters && allMatch; ++f)
        {
            // A parameter the tree does not know reads as 0 (off).
            const auto value = rawValues[f] != nullptr ? rawValues[f]->load() : 0.0f;
            allMatch = fieldMatches (fields[f], value, factoryPresets[i]);
        }

        if (allMatch)
            return i;
    }

    return -1;
}

void PresetManager::matchCurrentValues()
{
    const juce::ScopedLock sl (stateLock);
    const auto match = findMatchingFactoryPreset();

    if (match >= 0)
    {
        if (currentFactoryIndex == match && currentUserIndex < 0 && !modified)
            return;

        currentFactoryIndex = match;
        currentUserIndex = -1;
        currentName = factoryPresets[match].name;
        modified = false;
        notifyListeners();
        return;
    }

    if ((currentFactoryIndex >= 0 || currentUserIndex >= 0) && !modified)
    {
        modified = true;
        notifyListeners();
    }
}
