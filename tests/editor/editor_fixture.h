#pragma once

#include "editor/editor.h"
#include "support/message_pump.h"
#include "support/temporary_home.h"

#include <gtest/gtest.h>

#include <memory>

namespace qvtest
{
// A processor in a fresh home (empty preset folder) and its editor.
class EditorFixture : public ::testing::Test
{
protected:
    void TearDown() override
    {
        editor.reset();
        dispatchPendingMessages (0);
    }

    VelmoraQuorVaneEditor& open()
    {
        editor = std::make_unique<VelmoraQuorVaneEditor> (processor);
        return *editor;
    }

    void setPlain (const juce::String& id, float plain)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    float plain (const juce::String& id) { return processor.apvts.getRawParameterValue (id)->load(); }

    // Windows (menus, dialogs) need a display; without one those tests skip.
    static bool haveDisplay() { return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr; }

    ScopedTemporaryHome home;
    VelmoraQuorVaneProcessor processor;
    std::unique_ptr<VelmoraQuorVaneEditor> editor;
};
} // namespace qvtest

using qvtest::dispatchPendingMessages;
