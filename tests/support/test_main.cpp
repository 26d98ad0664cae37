#include "temporary_home.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

namespace
{
// Parameter attachments, timers and components need JUCE's message manager;
// the test thread is the message thread.
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};
} // namespace

int main (int argc, char** argv)
{
    // Everything the plug-in writes under the user's folders during the tests
    // lands in a throw-away home, never in the real one.
    qvtest::ScopedTemporaryHome home;

    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}
