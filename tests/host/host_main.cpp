// Loads "Quor Vane.vst3" through VST3 the way a DAW's scanner and track do, and
// prints what the DAW would list: identity, buses, latency and parameters.

#include "host_support.h"

#include <iostream>

namespace
{
// Prints the first description the scanner returns, then creates an instance at 48 kHz with
// 512-sample blocks to list its buses, latency and parameters. Returns 1 when nothing is found or
// no instance can be made, and 0 otherwise.
int run (const juce::File& bundle)
{
    std::cout << "Module:     " << bundle.getFullPathName() << "\n";

    const auto found = qvhost::scan (bundle);

    if (found.isEmpty())
    {
        std::cerr << "No VST3 plug-in found in " << bundle.getFullPathName() << "\n";
        return 1;
    }

    const auto& d = *found[0];
    std::cout << "Name:       " << d.name << "\n"
              << "Vendor:     " << d.manufacturerName << "\n"
              << "Category:   " << d.category << "\n"
              << "Version:    " << d.version << "\n"
              << "Format:     " << d.pluginFormatName << (d.isInstrument ? " instrument" : " effect") << "\n";

    juce::VST3PluginFormat format;
    juce::String error;
    // createInstanceFromDescription fills error with its reason when it returns null, and that
    // text is printed below.
    auto instance = format.createInstanceFromDescription (d, 48000.0, 512, error);

    if (instance == nullptr)
    {
        std::cerr << "Could not create an instance: " << error << "\n";
        return 1;
    }

    for (const bool isInput : { true, false })
        for (int i = 0; i < instance->getBusCount (isInput); ++i)
            if (auto* bus = instance->getBus (isInput, i))
                std::cout << (isInput ? "Input bus:  " : "Output bus: ") << bus->getName() << " ("
                          << bus->getDefaultLayout().getDescription() << (bus->isEnabled() ? "" : ", off by default")
                          << ")\n";

    // The instance is prepared with the same rate and block size it was created with before its
    // latency is read.
    instance->prepareToPlay (48000.0, 512);
    std::cout << "Latency:    " << instance->getLatencySamples() << " samples\n"
              << "Parameters:\n";

    for (auto* p : instance->getParameters())
    {
        const auto unit = p->getLabel();
        // Names are cut to 64 characters, and the unit bracket is left out when the label is
        // empty, as for switches.
        std::cout << "  " << p->getName (64) << (unit.isEmpty() ? juce::String() : " [" + unit + "]") << " = "
                  << p->getCurrentValueAsText() << "\n";
    }

    instance->releaseResources();
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // The GUI initialiser keeps JUCE set up for the whole of main. A path argument is resolved
    // from the working directory, and without one the default bundle is used.
    juce::ScopedJuceInitialiser_GUI juce;
    const auto bundle
        = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]) : qvhost::pluginBundle();
    return run (bundle);
}
