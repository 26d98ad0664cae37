/*
 * Checks that state saved by one hosted instance of the built plug-in, after eight of its
 * parameters are set by display name, brings a second fresh instance to the same text for every
 * parameter.
 */
#include "host_support.h"

#include <gtest/gtest.h>

TEST (HostState, StateSavedByOneInstanceRestoresInAnother)
{
    auto first = qvhost::instantiate();
    auto second = qvhost::instantiate();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    const std::pair<const char*, float> changes[] = {
        { "Sensitivity", 0.25f },     { "Depth", 0.8f }, { "Release", 0.6f },        { "Auto Release", 1.0f },
        { "Active Range Low", 0.3f }, { "Mix", 0.5f },   { "Sidechain Mode", 1.0f }, { "Output Gain", 0.75f },
    };

    for (const auto& [name, value] : changes)
    {
        auto* p = qvhost::findParameter (*first, name);
        ASSERT_NE (p, nullptr) << name;
        p->setValueNotifyingHost (value);
    }

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    // The second instance has not been changed before this call, so any match below can only come
    // from the restored bytes.
    second->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    for (auto* p : first->getParameters())
    {
        auto* q = qvhost::findParameter (*second, p->getName (128));
        ASSERT_NE (q, nullptr) << p->getName (128);
        EXPECT_EQ (q->getCurrentValueAsText(), p->getCurrentValueAsText()) << p->getName (128);
    }

    // Fixed texts on the second instance tie the restored values to known readings, not only to
    // what the first instance shows.
    EXPECT_EQ (qvhost::findParameter (*second, "Mix")->getCurrentValueAsText(), "50 %");
    EXPECT_EQ (qvhost::findParameter (*second, "Sidechain Mode")->getCurrentValueAsText(), "Side");
}
