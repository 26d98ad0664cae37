#include "host_support.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <dlfcn.h>

namespace qvhost
{
juce::File pluginBundle()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("QV_PLUGIN_BUNDLE", {});

    if (fromEnvironment.isNotEmpty())
        return juce::File (fromEnvironment);

    // The build puts the binary two folders inside the bundle.
    return juce::File (QV_BUILT_PLUGIN_DIR).getParentDirectory().getParentDirectory();
}

juce::File moduleBinary (const juce::File& bundle)
{
    return bundle.getChildFile ("Contents")
        .getChildFile ("x86_64-linux")
        .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}

juce::OwnedArray<juce::PluginDescription> scan (const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    return found;
}

std::unique_ptr<juce::AudioPluginInstance> instantiate (double sampleRate, int blockSize)
{
    const auto found = scan (pluginBundle());

    if (found.isEmpty())
        return nullptr;

    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);

    if (instance == nullptr)
        DBG ("instantiation failed: " << error);

    return instance;
}

FactoryInfo readFactory (const juce::File& bundle)
{
    FactoryInfo info;

    const auto binary = moduleBinary (bundle);

    void* handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
        return info;

    using EntryFn = bool (*) (void*);
    using ExitFn = bool (*)();
    using FactoryFn = Steinberg::IPluginFactory* (*) ();

    auto entry = reinterpret_cast<EntryFn> (dlsym (handle, "ModuleEntry"));
    auto exitFn = reinterpret_cast<ExitFn> (dlsym (handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFn> (dlsym (handle, "GetPluginFactory"));

    if (entry != nullptr && getFactory != nullptr && entry (handle))
    {
        if (auto* factory = getFactory())
        {
            Steinberg::PFactoryInfo factoryInfo;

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

                if (factory->getClassInfo (i, &classInfo) != Steinberg::kResultOk)
                    continue;

                FactoryClass c;
                std::memcpy (c.cid.data(), classInfo.cid, 16);
                c.category = classInfo.category;
                c.name = classInfo.name;
                c.cardinality = classInfo.cardinality;
                info.classes.push_back (c);
            }

            factory->release();
        }

        if (exitFn != nullptr)
            exitFn();
    }

    dlclose (handle);
    return info;
}

juce::String textAt (juce::AudioProcessorParameter& parameter, float normalised)
{
    return parameter.getText (normalised, 128);
}

int reportedLatency (juce::AudioPluginInstance& instance)
{
    struct ComponentFinder : juce::ExtensionsVisitor
    {
        Steinberg::Vst::IComponent* component = nullptr;
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    } finder;

    instance.getExtensions (finder);
    auto* component = finder.component;

    if (component == nullptr)
        return -1;

    Steinberg::Vst::IAudioProcessor* processor = nullptr;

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
    for (auto* p : instance.getParameters())
        if (p->getName (128) == name)
            return p;

    return nullptr;
}
} // namespace qvhost
