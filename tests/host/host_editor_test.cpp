#include "desktop.h"
#include "host_support.h"
#include "message_pump.h"

#include <gtest/gtest.h>

namespace
{
// The plug-in's editor as a DAW shows it: the module's view in a window of
// the host's own.
struct HostedEditor
{
    explicit HostedEditor (juce::AudioPluginInstance& plugin) : editor (plugin.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;

        // What the module's view asked for, before a window manager has a say.
        sizeAsked = editor->getBounds().getBottomRight();
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);
        settle();
    }

    ~HostedEditor()
    {
        editor.reset();
        qvtest::dispatchPendingMessages (50);
    }

    // Lets both copies of JUCE (the host's and the module's) handle their events and paint.
    static void settle() { qvtest::dispatchPendingMessages (400); }

    juce::Rectangle<int> screenArea (juce::Rectangle<int> local) const { return local + editor->getScreenPosition(); }

    juce::Image capture (juce::Rectangle<int> local) const { return qvhost::desktop::capture (screenArea (local)); }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Point<int> sizeAsked;
};

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

void save (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (QV_PICTURE_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// The name area of the preset bar, in the editor's coordinates.
const juce::Rectangle<int> presetName { 16 + 40, 48 + 4, 808 - 80, 24 };
} // namespace

TEST (HostEditor, OpensAtItsSizeAndDraws)
{
    if (juce::String whyNot; !qvhost::desktop::available (whyNot))
        GTEST_SKIP() << whyNot;

    auto plugin = qvhost::instantiate();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    HostedEditor hosted (*plugin);
    ASSERT_NE (hosted.editor, nullptr);
    EXPECT_EQ (hosted.sizeAsked, juce::Point<int> (840, 592));

    const auto shot = hosted.capture ({ 0, 0, 840, 592 });
    save (shot, "host_editor");

    // The editor's own background, drawn by the module, not the host's.
    EXPECT_EQ (shot.getPixelAt (4, 4), juce::Colour (0xff15171b));
    EXPECT_EQ (shot.getPixelAt (830, 580), juce::Colour (0xff15171b));
    // The spectrum display's darker background inside its frame.
    EXPECT_EQ (shot.getPixelAt (400, 200), juce::Colour (0xff0e1014));
}

TEST (HostEditor, AFactoryPresetChosenInOneInstanceIsRecognisedFromItsStateInAnother)
{
    if (juce::String whyNot; !qvhost::desktop::available (whyNot))
        GTEST_SKIP() << whyNot;

    auto first = qvhost::instantiate();
    auto second = qvhost::instantiate();
    auto fresh = qvhost::instantiate();
    ASSERT_TRUE (first != nullptr && second != nullptr && fresh != nullptr);

    juce::MemoryBlock state;
    juce::Image chosenName;

    {
        HostedEditor hosted (*first);
        ASSERT_NE (hosted.editor, nullptr);

        // Two clicks on the preset bar's next button: "Default", then
        // "Kick to Bass - Tight".
        const auto next = hosted.screenArea ({ 16 + 808 - 16, 48 + 16, 1, 1 }).getPosition();
        for (int i = 0; i < 2; ++i)
        {
            qvhost::desktop::click (next);
            HostedEditor::settle();
        }

        qvhost::desktop::moveMouse ({ 5, 5 });
        HostedEditor::settle();
        chosenName = hosted.capture (presetName);

        first->getStateInformation (state);
    }

    // The choice reached the parameters: release 60 ms, range high 300 Hz.
    EXPECT_EQ (qvhost::findParameter (*first, "Release")->getCurrentValueAsText(), "60 ms");
    EXPECT_EQ (qvhost::findParameter (*first, "Active Range High")->getCurrentValueAsText(), "300 Hz");

    second->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    juce::Image recognisedName, noPresetName;
    {
        HostedEditor hosted (*second);
        recognisedName = hosted.capture (presetName);
    }
    {
        HostedEditor hosted (*fresh);
        noPresetName = hosted.capture (presetName);
    }

    save (chosenName, "host_preset_chosen");
    save (recognisedName, "host_preset_recognised");

    EXPECT_TRUE (sameImage (recognisedName, chosenName)) << "the second instance shows the same preset";
    EXPECT_FALSE (sameImage (noPresetName, chosenName)) << "a fresh instance shows no preset";
}
