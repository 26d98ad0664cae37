// Writes the fuzzers' seed corpora: states and preset files the plug-in
// itself makes (the defaults, every factory preset, a state after a user
// preset load) and a few odd ones around what the readers accept.
//
//     make_fuzz_seeds <repository>/tests/fuzz/corpus
#include "fuzz_support.h"

#include "presets/factory_presets.h"

#include <iostream>

namespace
{
// Frames XML text as a binary state: a fixed 32-bit tag, the text's UTF-8 byte count, the text,
// then a terminating zero byte, with the integers in little-endian order.
juce::MemoryBlock wrap (const juce::String& xmlText)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) xmlText.getNumBytesAsUTF8());
    out << xmlText;
    out.writeByte (0);
    return out.getMemoryBlock();
}

// The file the editor's save step writes for the current parameters.
juce::String presetFileFor (VelmoraQuorVaneProcessor& processor, const juce::String& name)
{
    // Copies the parameter tree to XML and adds the two root attributes a preset file carries; the
    // XML writer escapes the name, which the seed named with an ampersand, quotes and angle
    // brackets exercises.
    auto xml = processor.apvts.copyState().createXml();
    xml->setAttribute ("velmoraPresetName", name);
    xml->setAttribute ("velmoraPresetFormat", "1");
    return xml->toString();
}

void write (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& data)
{
    // createDirectory also makes missing parent folders; a failed write is reported, and the
    // remaining seeds are still written.
    folder.createDirectory();

    if (!folder.getChildFile (name).replaceWithData (data.getData(), data.getSize()))
        std::cerr << "could not write " << name << "\n";
}

void write (const juce::File& folder, const juce::String& name, const juce::String& text)
{
    // Text seeds are stored as raw UTF-8 with no terminator and no framing, unlike wrap.
    write (folder, name, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

// params ("PARAMETERS", c) gives <PARAMETERS>c</PARAMETERS>; any attributes are pasted verbatim
// after the tag name.
juce::String params (const juce::String& tag, const juce::String& children, const juce::String& attributes = {})
{
    return "<" + tag + (attributes.isEmpty() ? "" : " " + attributes) + ">" + children + "</" + tag + ">";
}

// Root element for the hand-made states: a version 4 state element around a PARAMETERS element.
juce::String state (const juce::String& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VelmoraQuorVaneState version=\"4\">"
        + params ("PARAMETERS", children) + "</VelmoraQuorVaneState>";
}

// Puts an XML declaration and CRLF line ends around the body.
juce::String presetText (const juce::String& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n" + body + "\r\n";
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: make_fuzz_seeds <corpus folder>\n";
        return 2;
    }

    // A relative argument resolves against the working directory; states and presets go to
    // separate subfolders, one per fuzzer.
    const juce::File corpus (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const auto states = corpus.getChildFile ("state");
    const auto presets = corpus.getChildFile ("preset");

    // Must come before the processor exists, so the user preset written below lands in the
    // temporary home.
    qvfuzz::initialise();

    {
        // Scoped so the processor is destroyed before shutdown runs at the end.
        VelmoraQuorVaneProcessor processor;
        write (states, "default.state", qvfuzz::stateOf (processor));
        write (presets, "default.velmorapreset", presetFileFor (processor, "Default"));

        for (int i = 0; i < numFactoryPresets; ++i)
        {
            // Factory presets load one after another into the same processor, so afterwards it
            // still holds the last one, and the user preset below is saved from those values.
            processor.presetManager.loadFactoryPreset (i);
            write (states, "factory-" + juce::String (i) + ".state", qvfuzz::stateOf (processor));
            write (presets, "factory-" + juce::String (i) + ".velmorapreset",
                   presetFileFor (processor, factoryPresets[i].name));
        }

        // A user preset's root attributes travel in the state from then on.
        const auto file = PresetManager::getUserPresetFolder().getChildFile ("Mine.velmorapreset");
        file.replaceWithText (presetFileFor (processor, "Mine & \"Co\" <1>"));
        processor.presetManager.refreshUserPresets();
        // Index 0 relies on Mine being the only user preset in the fresh home folder.
        processor.presetManager.loadUserPreset (0);
        write (states, "after-user-preset.state", qvfuzz::stateOf (processor));
        write (presets, "resaved-user-preset.velmorapreset", presetFileFor (processor, "Mine again"));

        // The bare parameter tree older builds stored.
        write (states, "older-form.state",
               wrap (processor.apvts.copyState().createXml()->toString (juce::XmlElement::TextFormat().singleLine())));
    }

    // Two parameters that form the body of most of the hand-made seeds below.
    const juce::String depthMix = "<PARAM id=\"depth\" value=\"10\"/><PARAM id=\"mix\" value=\"50\"/>";

    // Each hand-made state changes one thing about the normal form: tag case, a missing version,
    // values that are not numbers or lie out of range, duplicate, unknown or value-less
    // parameters, a length field past the data, half the bytes, or PARAMETERS one level too deep.
    write (states, "lower-case-tags.state",
           wrap ("<velmoraquorvanestate version=\"1\">" + params ("parameters", depthMix) + "</velmoraquorvanestate>"));
    write (states, "no-version.state",
           wrap ("<VelmoraQuorVaneState>" + params ("PARAMETERS", depthMix) + "</VelmoraQuorVaneState>"));
    write (states, "odd-values.state",
           wrap (state ("<PARAM id=\"depth\" value=\"nan\"/><PARAM id=\"mix\" value=\"-inf\"/>"
                        "<PARAM id=\"attack\" value=\"1e39\"/><PARAM id=\"release\" value=\"-5\"/>"
                        "<PARAM id=\"stereoSidechainMode\" value=\"7\"/><PARAM id=\"autoRelease\"/>"
                        "<PARAM id=\"unknown\" value=\"1\"/><PARAM id=\"depth\" value=\"3\"/>")));
    write (states, "length-too-large.state",
           [&]
           {
               auto block = wrap (state (depthMix));
               // Bytes 4 to 7 hold the length, lowest byte first, so byte 5 is bits 8 to 15. A
               // text under 256 bytes, say 190, then claims 0x7f00 + 190 = 32702 bytes, far more
               // than the block holds.
               static_cast<juce::uint8*> (block.getData())[5] = 0x7f;
               return block;
           }());
    write (states, "truncated.state",
           [&]
           {
               auto block = wrap (state (depthMix));
               // Halving cuts the XML mid-text and drops the trailing zero, while the length field
               // still claims the whole text.
               block.setSize (block.getSize() / 2);
               return block;
           }());
    write (states, "nested-too-deep.state",
           wrap ("<VelmoraQuorVaneState><X>" + params ("PARAMETERS", depthMix) + "</X></VelmoraQuorVaneState>"));

    write (presets, "lower-case-root.velmorapreset", presetText (params ("parameters", depthMix)));
    write (presets, "no-attributes.velmorapreset", presetText (params ("PARAMETERS", depthMix)));
    // Mixes non-numeric and out-of-range values, a PARAM without id, a character reference inside
    // a value, an escaped name and an unexpected format number.
    write (presets, "odd-values.velmorapreset",
           presetText (params ("PARAMETERS",
                               "<PARAM id=\"sensitivity\" value=\"NaN\"/><PARAM id=\"activeRangeLow\" value=\"inf\"/>"
                               "<PARAM id=\"outputGainDb\" value=\"99\"/><PARAM id=\"mix\"/>"
                               "<PARAM value=\"3\"/><PARAM id=\"depth\" value=\"&#49;2\"/>",
                               "velmoraPresetName=\"&#233;t&#233; &amp; co\" velmoraPresetFormat=\"7\"")));
    // A whole state document presented as a preset file.
    write (presets, "state-wrapper-root.velmorapreset", presetText (state (depthMix)));
    // The depth value arrives only through an entity declared in a document type declaration.
    write (presets, "doctype.velmorapreset",
           "<?xml version=\"1.0\"?>\n<!DOCTYPE PARAMETERS [<!ENTITY e \"10\">]>\n"
               + params ("PARAMETERS", "<PARAM id=\"depth\" value=\"&e;\"/>"));

    std::cout << "seeds written under " << corpus.getFullPathName() << "\n";
    // shutdown deletes the temporary home, including the Mine preset written there.
    qvfuzz::shutdown();
    return 0;
}
