/*
 * Shared helpers for host tests that load the built plug-in as a VST3. They locate the bundle,
 * scan it and create instances through JUCE's hosting. Separately, they load the module binary
 * directly to read its factory and class list through the VST3 interfaces. reportedLatency goes
 * past JUCE to ask the component's own IAudioProcessor, and findParameter looks parameters up by
 * display name.
 */
#include "host_support.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

namespace qvhost
{
juce::File pluginBundle()
{
    // When QV_PLUGIN_BUNDLE is set to a non-empty value, it replaces the built bundle for every
    // helper that calls this.
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("QV_PLUGIN_BUNDLE", {});

    if (fromEnvironment.isNotEmpty())
        return juce::File (fromEnvironment);

    // The build puts the binary two folders inside the bundle.
    return juce::File (QV_BUILT_PLUGIN_DIR).getParentDirectory().getParentDirectory();
}

juce::OwnedArray<juce::PluginDescription> scan (const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, scanTarget (bundle).getFullPathName());
    return found;
}

std::unique_ptr<juce::AudioPluginInstance> instantiate (double sampleRate, int blockSize)
{
    // Each instance comes from a fresh scan, and only the first description found is used. An
    // empty scan yields nullptr, which the tests assert against.
    const auto found = scan (pluginBundle());

    if (found.isEmpty())
        return nullptr;

    juce::VST3PluginFormat format;
    juce::String error;
    // On failure the error is only logged through DBG, and nullptr is returned to the caller.
    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);

    if (instance == nullptr)
        DBG ("instantiation failed: " << error);

    return instance;
}

FactoryInfo readFactory (const juce::File& bundle)
{
    FactoryInfo info;

    // The module and its factory live only for this function, so everything needed is copied into
    // info before returning.
    const LoadedModule module (moduleBinary (bundle));

    if (auto* factory = module.factory)
    {
        Steinberg::PFactoryInfo factoryInfo;

        // If getFactoryInfo fails, loaded stays false, but the classes are still listed below.
        if (factory->getFactoryInfo (&factoryInfo) == Steinberg::kResultOk)
        {
            info.loaded = true;
            info.vendor = factoryInfo.vendor;
            info.url = factoryInfo.url;
            info.email = factoryInfo.email;
            info.flags = factoryInfo.flags;
        }

        for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
        {
            Steinberg::PClassInfo classInfo;

            // A class whose info can't be read is skipped, so classes may hold fewer entries than
            // countClasses reports.
            if (factory->getClassInfo (i, &classInfo) != Steinberg::kResultOk)
                continue;

            FactoryClass c;
            // A VST3 class ID is 16 bytes.
            std::memcpy (c.cid.data(), classInfo.cid, 16);
            c.category = classInfo.category;
            c.name = classInfo.name;
            c.cardinality = classInfo.cardinality;
            info.classes.push_back (c);
        }
    }

    return info;
}

LoadedModule::LoadedModule (const juce::File& binary) : library (binary)
{
    using FactoryFn = Steinberg::IPluginFactory* (*) ();
    // GetPluginFactory is the module's exported VST3 entry point. The factory is fetched only when
    // the symbol exists and library.enter() succeeds; otherwise factory is not assigned.
    auto getFactory = reinterpret_cast<FactoryFn> (library.symbol ("GetPluginFactory"));

    if (getFactory != nullptr && library.enter())
        factory = getFactory();
}

LoadedModule::~LoadedModule()
{
    // Gives back the reference that GetPluginFactory handed out.
    if (factory != nullptr)
        factory->release();
}

Steinberg::Vst::IComponent* LoadedModule::createComponent() const
{
    for (Steinberg::int32 i = 0; factory != nullptr && i < factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo info;

        // Only classes in the audio effect category are tried. The first one the factory can
        // create as an IComponent is returned, and the caller then holds that reference.
        if (factory->getClassInfo (i, &info) != Steinberg::kResultOk
            || juce::String (info.category) != kVstAudioEffectClass)
            continue;

        void* component = nullptr;

        if (factory->createInstance (info.cid, Steinberg::Vst::IComponent::iid, &component) == Steinberg::kResultOk)
            return static_cast<Steinberg::Vst::IComponent*> (component);
    }

    return nullptr;
}

juce::String textAt (juce::AudioProcessorParameter& parameter, float normalised)
{
    // Gives the text for a normalised value without changing the parameter itself.
    return parameter.getText (normalised, 128);
}

int reportedLatency (juce::AudioPluginInstance& instance)
{
    struct ComponentFinder : juce::ExtensionsVisitor
    {
        Steinberg::Vst::IComponent* component = nullptr;
        // Only JUCE's VST3 client calls this visitor method. For any other kind of instance,
        // component stays null and the result is -1.
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    } finder;

    instance.getExtensions (finder);
    auto* component = finder.component;

    if (component == nullptr)
        return -1;

    Steinberg::Vst::IAudioProcessor* processor = nullptr;

    // queryInterface adds a reference, which is released once the latency is read. -1 means the
    // component offers no IAudioProcessor.
    if (component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor))
            != Steinberg::kResultOk
        || processor == nullptr)
        return -1;

    const auto latency = static_cast<int> (processor->getLatencySamples());
    processor->release();
    return latency;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    // Compares against the name cut to 128 characters. The first exact match wins, and nullptr
    // means no parameter has that name.
    for (auto* p : instance.getParameters())
        if (p->getName (128) == name)
            return p;

    return nullptr;
}
} // namespace qvhost
