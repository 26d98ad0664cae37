/*
 * Checks how the processor saves its parameters and restores them from a host's block. The block
 * holds a 4-byte magic, a 4-byte length, that many bytes of UTF-8 XML, and a zero byte. The
 * helpers build such blocks by hand, with any magic, length field or raw bytes, so tests can feed
 * setStateInformation well-formed, damaged or hostile data. A restore must accept several
 * envelopes, letter cases and versions, and must change nothing when it rejects a block. Values
 * that get through must come out finite and within their range.
 */
#include "core/processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
// The magic the processor is expected to write and check; blockWith accepts any other value to
// build a wrong one.
constexpr juce::uint32 magic = 0x21324356;

juce::MemoryBlock blockWith (juce::uint32 magicNumber, juce::int32 lengthField, const juce::String& text,
                             bool terminate = true)
{
    juce::MemoryOutputStream out;
    // writeInt writes little-endian, matching how the length field is read back with
    // littleEndianInt below.
    out.writeInt (static_cast<int> (magicNumber));
    // The length field is written exactly as given, so tests can make it zero, negative or longer
    // than the text.
    out.writeInt (lengthField);
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    // The terminating zero is optional, so a block can end exactly where the text ends.
    if (terminate)
        out.writeByte (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock blockFor (const juce::String& text)
{
    // The length counts UTF-8 bytes, not characters, and leaves out the zero byte.
    return blockWith (magic, static_cast<juce::int32> (text.getNumBytesAsUTF8()), text);
}

// A block around text bytes exactly as given, valid UTF-8 or not, with no
// terminating zero: whatever reads past the text reads past the block.
juce::MemoryBlock blockForBytes (const std::string& bytes)
{
    juce::MemoryOutputStream out;
    out.writeInt (static_cast<int> (magic));
    out.writeInt (static_cast<int> (bytes.size()));
    out.write (bytes.data(), bytes.size());
    return out.getMemoryBlock();
}

juce::String paramsXml (const juce::String& tag, const juce::String& children)
{
    return "<" + tag + ">" + children + "</" + tag + ">";
}

class SavedStateTest : public ::testing::Test
{
protected:
    VelmoraQuorVaneProcessor processor;

    void setPlain (const juce::String& id, float plain)
    {
        // setValueNotifyingHost takes a normalised value, so the plain value is first converted
        // through the parameter's range.
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    // Reads the raw atomic, the plain value the processor itself uses.
    float plain (const juce::String& id) { return processor.apvts.getRawParameterValue (id)->load(); }

    void restore (const juce::MemoryBlock& block)
    {
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }

    // A state that moves depth to 10 and mix to 50, in the given envelope.
    static juce::String depthAndMix (const juce::String& paramTag = "PARAM")
    {
        // Depth 10 and mix 50 both differ from the defaults of 24 and 100, so a successful restore
        // is visible in both values.
        return "<" + paramTag + " id=\"depth\" value=\"10\"/><" + paramTag + " id=\"mix\" value=\"50\"/>";
    }
};
} // namespace

TEST_F (SavedStateTest, FreshInstanceWritesTheEnvelopeAroundElevenDefaults)
{
    juce::MemoryBlock block;
    // Junk placed in the block first checks that getStateInformation replaces its content; if it
    // appended instead, the magic at offset 0 and the length check would both fail.
    block.append ("junk that must go", 17);
    processor.getStateInformation (block);

    // At least 9 bytes: 8 of header plus the terminating zero.
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    EXPECT_EQ (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    // The length field counts the XML text only, which is the block size minus the 8 header bytes
    // and the final zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text
        = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), static_cast<int> (block.getSize() - 9));
    EXPECT_TRUE (
        text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VelmoraQuorVaneState version=\"4\"><PARAMETERS>"))
        << text;
    // The text must not contain a carriage return or a line feed.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getNumChildElements(), 1);
    const auto* params = xml->getChildElement (0);
    EXPECT_EQ (params->getTagName(), "PARAMETERS");
    EXPECT_EQ (params->getNumAttributes(), 0);
    // One PARAM child per parameter, each holding its default value in plain units.
    ASSERT_EQ (params->getNumChildElements(), 11);

    for (auto* child : params->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        auto* p = processor.apvts.getParameter (child->getStringAttribute ("id"));
        ASSERT_NE (p, nullptr) << child->getStringAttribute ("id");
        EXPECT_FLOAT_EQ ((float) child->getDoubleAttribute ("value"), p->convertFrom0to1 (p->getDefaultValue()));
    }
}

TEST_F (SavedStateTest, RoundTripRestoresEveryParameter)
{
    const std::pair<const char*, float> values[] = {
        { "sensitivity", -33.3f },
        { "depth", 12.5f },
        { "attack", 20.0f },
        { "release", 321.0f },
        { "autoSensitivity", 1.0f },
        { "autoRelease", 1.0f },
        { "activeRangeLow", 150.0f },
        { "activeRangeHigh", 5000.0f },
        { "outputGainDb", -6.5f },
        { "mix", 42.0f },
        { "stereoSidechainMode", 2.0f },
    };

    for (const auto& [id, v] : values)
        setPlain (id, v);

    juce::MemoryBlock block;
    processor.getStateInformation (block);

    VelmoraQuorVaneProcessor other;
    other.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    // Compared in plain units with a small tolerance for the normalised round trip.
    for (const auto& [id, v] : values)
        EXPECT_NEAR (other.apvts.getRawParameterValue (id)->load(), v, 1.0e-3f) << id;

    // And back: restoring the defaults' block undoes the changes.
    VelmoraQuorVaneProcessor fresh;
    juce::MemoryBlock defaults;
    fresh.getStateInformation (defaults);
    // The fixture's processor still holds the values set above, so this restore must bring depth
    // back from 12.5 to 24 and the mode from 2 to 0.
    restore (defaults);
    EXPECT_FLOAT_EQ (plain ("depth"), 24.0f);
    EXPECT_FLOAT_EQ (plain ("stereoSidechainMode"), 0.0f);
}

TEST_F (SavedStateTest, AcceptedEnvelopesAndVersions)
{
    struct Case
    {
        const char* what;
        juce::String xml;
    };

    // Every one of these must restore depth 10 and mix 50: any version number or none, the bare
    // PARAMETERS element in either letter case, a sibling such as EDITOR before PARAMETERS, and
    // stray text between the children.
    const Case cases[] = {
        { "version 4",
          "<VelmoraQuorVaneState version=\"4\">" + paramsXml ("PARAMETERS", depthAndMix())
              + "</VelmoraQuorVaneState>" },
        { "version 1",
          "<VelmoraQuorVaneState version=\"1\">" + paramsXml ("PARAMETERS", depthAndMix())
              + "</VelmoraQuorVaneState>" },
        { "version 3",
          "<VelmoraQuorVaneState version=\"3\">" + paramsXml ("PARAMETERS", depthAndMix())
              + "</VelmoraQuorVaneState>" },
        { "version 99",
          "<VelmoraQuorVaneState version=\"99\">" + paramsXml ("PARAMETERS", depthAndMix())
              + "</VelmoraQuorVaneState>" },
        { "no version",
          "<VelmoraQuorVaneState>" + paramsXml ("PARAMETERS", depthAndMix()) + "</VelmoraQuorVaneState>" },
        { "older bare form", paramsXml ("PARAMETERS", depthAndMix()) },
        { "older bare form, lower case", paramsXml ("parameters", depthAndMix()) },
        { "other children first",
          "<VelmoraQuorVaneState version=\"4\"><EDITOR/>" + paramsXml ("PARAMETERS", depthAndMix())
              + "</VelmoraQuorVaneState>" },
        // A tree holds no text; it is left out (JUCE asserts on it).
        { "stray text between the elements",
          "<VelmoraQuorVaneState version=\"4\">" + paramsXml ("PARAMETERS", "text" + depthAndMix() + "more")
              + "</VelmoraQuorVaneState>" },
    };

    for (const auto& c : cases)
    {
        // A fresh processor for each case, so no case can pass on what an earlier restore left
        // behind.
        VelmoraQuorVaneProcessor p;
        const auto block = blockFor (c.xml);
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        EXPECT_FLOAT_EQ (p.depthParam->load(), 10.0f) << c.what;
        EXPECT_FLOAT_EQ (p.mixParam->load(), 50.0f) << c.what;
    }
}

TEST_F (SavedStateTest, OtherLetterCaseIsAcceptedAndTheChildTagIsKept)
{
    restore (blockFor ("<velmoraquorvanestate version=\"4\">" + paramsXml ("parameters", depthAndMix())
                       + "</velmoraquorvanestate>"));

    EXPECT_FLOAT_EQ (plain ("depth"), 10.0f);
    // The restored tree keeps the lower-case child tag as its type rather than renaming it.
    EXPECT_EQ (processor.apvts.state.getType().toString(), "parameters");

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    ASSERT_NE (xml, nullptr);
    // A later save still writes the usual root tag, with the kept lower-case child inside it.
    EXPECT_EQ (xml->getTagName(), "VelmoraQuorVaneState");
    ASSERT_NE (xml->getChildElement (0), nullptr);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "parameters");

    // A later restore in the usual case still finds the tree.
    setPlain ("depth", 3.0f);
    // Restoring the block just saved, mixed case and all, moves depth from 3 back to 10.
    restore (block);
    EXPECT_FLOAT_EQ (plain ("depth"), 10.0f);
}

TEST_F (SavedStateTest, RejectedBlocksChangeNothing)
{
    const auto goodText
        = "<VelmoraQuorVaneState version=\"4\">" + paramsXml ("PARAMETERS", depthAndMix()) + "</VelmoraQuorVaneState>";

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };

    const std::string goodBytes = goodText.toStdString();
    const std::string parameterBytes = paramsXml ("PARAMETERS", depthAndMix()).toStdString();

    // The cases cover bytes that are not valid UTF-8; XML with a processing instruction before
    // text, a document type or very deep nesting; a wrong magic; a zero or negative length; a
    // block of only 8 bytes; text that is not XML or is malformed; and a root that is not the
    // envelope, or lacks PARAMETERS as a direct child.
    const Case cases[] = {
        { "empty block", juce::MemoryBlock() },
        // JUCE 7 takes such bytes as they are, and its XML parser then reads
        // past the end of the text.
        { "text cut inside a UTF-8 sequence", blockForBytes (goodBytes + "\xf0\x9f") },
        { "stray UTF-8 continuation byte",
          blockForBytes ("<VelmoraQuorVaneState note=\"\x80\">" + parameterBytes + "</VelmoraQuorVaneState>") },
        { "byte never valid in UTF-8", blockForBytes (goodBytes + "\xff") },
        // JUCE 7's parser loops for ever on the first, expands the entities
        // of the second without bound and recurses once per level of the third.
        { "processing instruction followed by text",
          blockFor ("<VelmoraQuorVaneState version=\"4\"><?x?>text" + paramsXml ("PARAMETERS", depthAndMix())
                    + "</VelmoraQuorVaneState>") },
        { "document type", blockFor ("<!DOCTYPE VelmoraQuorVaneState [<!ENTITY d \"10\">]>" + goodText) },
        { "too deeply nested",
          blockFor ("<VelmoraQuorVaneState version=\"4\">" + paramsXml ("PARAMETERS", depthAndMix())
                    + juce::String::repeatedString ("<a>", 20000) + juce::String::repeatedString ("</a>", 20000)
                    + "</VelmoraQuorVaneState>") },
        { "eight bytes", blockWith (magic, 0, "", false) },
        { "wrong magic", blockWith (0x21324357, static_cast<juce::int32> (goodText.length()), goodText) },
        { "length zero", blockWith (magic, 0, goodText) },
        { "length negative", blockWith (magic, -5, goodText) },
        { "malformed xml", blockFor ("<VelmoraQuorVaneState version=\"4\"><PARAMETERS>") },
        { "not xml", blockFor ("hello there") },
        { "other root tag",
          blockFor ("<SomethingElse>" + paramsXml ("PARAMETERS", depthAndMix()) + "</SomethingElse>") },
        { "envelope without parameters", blockFor ("<VelmoraQuorVaneState version=\"4\"/>") },
        { "parameters nested deeper",
          blockFor ("<VelmoraQuorVaneState version=\"4\"><X>" + paramsXml ("PARAMETERS", depthAndMix())
                    + "</X></VelmoraQuorVaneState>") },
    };

    // Depth is moved off its default first, so a rejected block that fell back to the defaults
    // would also be caught.
    setPlain ("depth", 7.0f);
    // The whole tree as XML is the reference, so a rejected block must leave every property and
    // child unchanged, not just the two values checked.
    const auto stateBefore = processor.apvts.copyState().toXmlString();

    for (const auto& c : cases)
    {
        // Every case runs on the same processor, so a partial change made by one case would also
        // show in all the cases after it.
        restore (c.block);
        EXPECT_FLOAT_EQ (plain ("depth"), 7.0f) << c.what;
        EXPECT_FLOAT_EQ (plain ("mix"), 100.0f) << c.what;
        EXPECT_EQ (processor.apvts.copyState().toXmlString(), stateBefore) << c.what;
    }
}

TEST_F (SavedStateTest, LengthFieldLongerThanTheDataIsCutToTheData)
{
    const auto text = paramsXml ("PARAMETERS", depthAndMix());
    // A length of 1000000 with no terminating zero: only the bytes actually present are read, and
    // they still parse.
    restore (blockWith (magic, 1000000, text, false));
    EXPECT_FLOAT_EQ (plain ("depth"), 10.0f);
}

TEST_F (SavedStateTest, MissingValueOrChildAndUnknownIds)
{
    // All three are moved off their defaults so that each outcome can be told apart from a
    // default.
    setPlain ("depth", 7.0f);
    setPlain ("release", 500.0f);
    setPlain ("attack", 20.0f);

    // depth: no child, keeps 7. release: child without value, back to default.
    // attack: set to 2. Unknown id: kept in the tree, no effect.
    restore (blockFor ("<VelmoraQuorVaneState version=\"4\"><PARAMETERS>"
                       "<PARAM id=\"release\"/><PARAM id=\"attack\" value=\"2\"/><PARAM id=\"bogus\" value=\"3\"/>"
                       "</PARAMETERS></VelmoraQuorVaneState>"));

    EXPECT_FLOAT_EQ (plain ("depth"), 7.0f);
    // A PARAM with no value attribute resets release from 500 to its default of 100.
    EXPECT_FLOAT_EQ (plain ("release"), 100.0f);
    EXPECT_FLOAT_EQ (plain ("attack"), 2.0f);

    const auto state = processor.apvts.copyState();
    // The unknown id stays in the tree as a child, and depth, absent from the block, is still
    // there holding 7.
    EXPECT_TRUE (state.getChildWithProperty ("id", "bogus").isValid());
    EXPECT_TRUE (state.getChildWithProperty ("id", "depth").isValid());
    EXPECT_FLOAT_EQ ((float) state.getChildWithProperty ("id", "depth").getProperty ("value"), 7.0f);
}

// What a damaged project may hold. A value that is not a finite number counts
// as missing: the parameter's default. A finite value outside the range is
// limited to the range. Either way the parameter, and the state saved after
// it, hold a usable value.
TEST_F (SavedStateTest, NonFiniteValuesGiveTheDefaultAndOthersAreLimitedToTheRange)
{
    struct Case
    {
        const char* id;
        const char* value;
        float moveFirstTo;
        float expected;
    };

    // "nan" on depth gives the default of 24 even though depth was first moved to 5. "-5" on
    // release is limited to its start of 10. "1e39" is finite as written but beyond float, and is
    // limited to attack's top of 50 rather than treated as non-finite.
    const Case cases[] = {
        { "depth", "nan", 5.0f, 24.0f },
        { "sensitivity", "NaN", -30.0f, -50.0f },
        { "mix", "inf", 20.0f, 100.0f },
        { "outputGainDb", "-inf", 6.0f, 0.0f },
        { "attack", "1e39", 5.0f, 50.0f }, // beyond any float
        { "release", "-5", 500.0f, 10.0f },
        { "activeRangeHigh", "99999", 500.0f, 20000.0f },
        { "stereoSidechainMode", "7", 0.0f, 2.0f },
        { "autoRelease", "-1", 1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " = " + c.value);
        VelmoraQuorVaneProcessor p;
        auto* parameter = p.apvts.getParameter (c.id);
        // Each parameter is moved off its default first, so falling back to the default shows as a
        // change.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (c.moveFirstTo));

        const auto block
            = blockFor ("<VelmoraQuorVaneState version=\"4\"><PARAMETERS><PARAM id=\"" + juce::String (c.id)
                        + "\" value=\"" + c.value + "\"/></PARAMETERS></VelmoraQuorVaneState>");
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

        EXPECT_EQ (p.apvts.getRawParameterValue (c.id)->load(), c.expected);
        // The normalised value is checked too, so no NaN can reach the host through getValue.
        EXPECT_TRUE (std::isfinite (parameter->getValue()));

        const auto saved = p.apvts.copyState().getChildWithProperty ("id", c.id).getProperty ("value");
        // The tree's stored attribute must hold the corrected value, so a state saved after this
        // restore writes a usable project.
        EXPECT_EQ (static_cast<double> (saved), static_cast<double> (c.expected)) << saved.toString();
    }
}

TEST_F (SavedStateTest, RootAttributesOfTheParameterTreeAreSavedAndRestored)
{
    // Properties set on the root of the parameter tree; the ampersand also checks that the value
    // is escaped in the XML and read back intact.
    processor.apvts.state.setProperty ("velmoraPresetName", "Bass & Pad", nullptr);
    processor.apvts.state.setProperty ("velmoraPresetFormat", 1, nullptr);

    juce::MemoryBlock block;
    processor.getStateInformation (block);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    ASSERT_NE (xml, nullptr);
    // These properties are saved as attributes of the envelope's first child, the parameter
    // element.
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("velmoraPresetName"), "Bass & Pad");

    VelmoraQuorVaneProcessor other;
    other.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_EQ (other.apvts.state.getProperty ("velmoraPresetName").toString(), "Bass & Pad");
    // The number comes back as the text "1", since the value passes through an XML attribute.
    EXPECT_EQ (other.apvts.state.getProperty ("velmoraPresetFormat").toString(), "1");
}
