#pragma once

#include "core/processor.h"
#include "support/temporary_home.h"

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <utility>

namespace qvtest
{
// Counts notifications and notes any that arrive off the message thread.
class CountingListener : public PresetManager::Listener
{
public:
    void presetChanged() override
    {
        ++calls;

        if (!juce::MessageManager::existsAndIsCurrentThread())
            offMessageThread = true;
    }

    int calls = 0;
    std::atomic<bool> offMessageThread { false };
};

// The part of the manager's state that the editor shows.
struct PresetState
{
    int factoryIndex;
    int userIndex;
    bool modified;
    juce::String name;

    bool operator== (const PresetState& o) const
    {
        return factoryIndex == o.factoryIndex && userIndex == o.userIndex && modified == o.modified && name == o.name;
    }
};

inline std::ostream& operator<< (std::ostream& os, const PresetState& s)
{
    return os << "{factory " << s.factoryIndex << ", user " << s.userIndex << ", modified " << s.modified << ", \""
              << s.name << "\"}";
}

inline PresetState stateOf (const PresetManager& m)
{
    return { m.currentFactoryIndex, m.currentUserIndex, m.modified, m.currentName };
}

using Values = std::initializer_list<std::pair<const char*, float>>;

// The text of a preset file with the given root tag, root attributes and
// "PARAM" children (id, value text; an empty value text leaves "value" out).
inline juce::String presetFileText (const juce::String& rootTag,
                                    std::initializer_list<std::pair<const char*, const char*>> params,
                                    const juce::String& rootAttributes = {})
{
    juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<" + rootTag;

    if (rootAttributes.isNotEmpty())
        text << " " << rootAttributes;

    text << ">\n";

    for (const auto& [id, value] : params)
    {
        text << "  <PARAM id=\"" << id << "\"";

        if (juce::String (value).isNotEmpty())
            text << " value=\"" << value << "\"";

        text << "/>\n";
    }

    return text + "</" + rootTag + ">\n";
}

// A fresh home (so a fresh, empty preset folder), a processor built in it and
// a listener registered with its preset manager.
class PresetFixture : public ::testing::Test
{
protected:
    PresetFixture() { manager.addListener (&listener); }
    ~PresetFixture() override { manager.removeListener (&listener); }

    void setPlain (const juce::String& id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    void setAll (Values values)
    {
        for (const auto& [id, v] : values)
            setPlain (id, v);
    }

    float plain (const juce::String& id) { return processor.apvts.getRawParameterValue (id)->load(); }

    juce::File writePreset (const juce::String& fileName, const juce::String& text)
    {
        auto file = PresetManager::getUserPresetFolder().getChildFile (fileName);
        const auto written = text.isEmpty() ? file.deleteFile() && file.create().wasOk() : file.replaceWithText (text);
        EXPECT_TRUE (written) << fileName;
        return file;
    }

    // Writes the file, rescans and returns the preset's position in the list.
    int addPreset (const juce::String& name, const juce::String& text)
    {
        const auto file = writePreset (name + ".velmorapreset", text);
        manager.refreshUserPresets();

        for (size_t i = 0; i < manager.userPresets.size(); ++i)
            if (juce::File (manager.userPresets[i].fullPath) == file)
                return (int) i;

        ADD_FAILURE() << "not listed: " << name;
        return -1;
    }

    ScopedTemporaryHome home;
    VelmoraQuorVaneProcessor processor;
    PresetManager& manager = processor.presetManager;
    CountingListener listener;
};

// Every field of a factory preset with its parameter ID, in the order the
// manager applies them.
inline std::vector<std::pair<const char*, float>> valuesOf (const FactoryPreset& p)
{
    return { { "sensitivity", p.sensitivityDb },
             { "depth", p.depthDb },
             { "attack", p.attackMs },
             { "release", p.releaseMs },
             { "autoSensitivity", p.autoSensitivity ? 1.0f : 0.0f },
             { "autoRelease", p.autoRelease ? 1.0f : 0.0f },
             { "activeRangeLow", p.activeRangeLowHz },
             { "activeRangeHigh", p.activeRangeHighHz },
             { "outputGainDb", p.outputGainDb },
             { "mix", p.mixPercent },
             { "stereoSidechainMode", (float) p.stereoSidechainMode } };
}

// A user preset file holding exactly the given factory preset's values.
inline juce::String fileWithValuesOf (const FactoryPreset& p)
{
    juce::String params;
    for (const auto& [id, v] : valuesOf (p))
        params << "  <PARAM id=\"" << id << "\" value=\"" << v << "\"/>\n";

    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PARAMETERS>\n" + params + "</PARAMETERS>\n";
}
} // namespace qvtest
