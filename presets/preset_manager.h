#pragma once

#include "presets/factory_presets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

// A preset file found in the user preset folder.
struct UserPreset
{
    juce::String name;     // the file's name without its extension
    juce::String fullPath; // the file's full path
};

// Knows which preset is current and whether the parameters still match it,
// loads factory and user presets, lists the user preset files and tells its
// listeners (the editor) of every change.
//
// Its state, the name and every listener call live on the message thread. A
// parameter change made on another thread (host automation, a state restore
// on a worker thread) only raises a flag there; a timer picks it up on the
// message thread and runs the same matching.
class PresetManager : private juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        // Message thread. Read what is needed from the manager's members.
        virtual void presetChanged() = 0;
    };

    // Watches one parameter; any change outside a preset load decides afresh
    // which preset is current and whether it is modified.
    class ParamListener : public juce::AudioProcessorValueTreeState::Listener
    {
    public:
        ParamListener (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID,
                       PresetManager& owningManager);
        ~ParamListener() override;

        // Any thread: matches at once on the message thread; elsewhere it only
        // raises a flag, allocating nothing and locking nothing.
        void parameterChanged (const juce::String& parameterID, float newValue) override;

        juce::AudioProcessorValueTreeState* apvts;
        juce::String paramID;
        PresetManager& owner;

    private:
        JUCE_DECLARE_NON_COPYABLE (ParamListener)
    };

    explicit PresetManager (juce::AudioProcessorValueTreeState& parameterTree);
    ~PresetManager() override;

    // Any thread. The user preset folder, created when it is missing.
    static juce::File getUserPresetFolder();

    // Message thread. Rescans the folder into userPresets and notifies.
    void refreshUserPresets();

    // Message thread. Applies factory preset `index` (0..13) and makes it
    // current; any other index does nothing.
    void loadFactoryPreset (int index);

    // Message thread. Applies the file of userPresets[index] and makes it
    // current; false, with nothing changed, when it cannot be used.
    bool loadUserPreset (int index);

    // Message thread.
    void notifyListeners();
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // Message thread. Runs the matching for parameter changes made on other
    // threads since the last call; the timer calls it every pollIntervalMs.
    void handlePendingParameterChanges();

    static constexpr int pollIntervalMs = 20;
    using juce::Timer::getTimerInterval;
    using juce::Timer::isTimerRunning;

    juce::AudioProcessorValueTreeState& apvts;

    // Held by every operation on the preset state and the listener list, and
    // by readers outside a notification. All of them run on the message
    // thread, but inside a Linux VST3 host JUCE's message thread is the
    // plug-in's own background thread until the host attaches the editor's
    // window, while the host already calls in (creating the editor, restoring
    // state) from its own thread. Never taken on the audio thread, and never
    // held while parameters are set (a parameter's own lock comes first).
    juce::CriticalSection stateLock;

    int currentFactoryIndex = -1;
    int currentUserIndex = -1;
    bool modified = false;
    juce::String currentName;
    std::vector<UserPreset> userPresets;
    // Read by the parameter listeners on any thread.
    std::atomic<bool> isLoadingPreset { false };
    juce::Array<Listener*> listeners;
    std::vector<std::unique_ptr<ParamListener>> paramListeners;

private:
    void timerCallback() override;

    // Message thread: which preset the current values are in, and whether it
    // is modified.
    void matchCurrentValues();
    int findMatchingFactoryPreset() const;
    void forgetVanishedUserPreset (const juce::File& currentFile);

    static constexpr int numParameters = 11;
    std::atomic<float>* rawValues[numParameters] {};

    // Raised off the message thread when a parameter changed; cleared by the
    // pick-up and by every preset load, which supersedes earlier changes.
    std::atomic<bool> changePending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};
