/*
 * Checks how a text and a folder type become a pool reference, and what that reference then
 * answers. Parsing yields a mode, a kept text, a resolved file and a hash of the kept text; text
 * that does not fit the type is cleared, which gives mode None and hash 0. A reference must also
 * survive the trip through a drag description, and one to an existing file must open as a stream.
 * The result depends on the sample folder and the loaded expansions too, so these are set up
 * before the references that need them.
 */
#include "support/TemporaryHome.h"
#include "support/TestProcessors.h"

#include "core/controller/SampleManager.h"
#include "resources/ExpansionHandler.h"
#include "resources/FrontendHandler.h"
#include "resources/PoolHelpers.h"

using namespace tovel;
using namespace velmora::test;

using Ref = PoolHelpers::Reference;
using FT = FileHandlerBase;

TEST (PoolReference, ParsingRules)
{
    ScopedTemporaryHome home;
    ScopedTemporaryFolder outside;
    const auto sampleFolder = outside.getChildFile ("Samples");
    // Comes before the references are built, since project samples resolve under this folder. The
    // folder itself is not created, so the valid Samples rows show that such references need no
    // file on disk.
    FrontendHandler::setSampleFolder (sampleFolder);

    const auto existingFile = outside.getChildFile ("knob.png");
    ASSERT_TRUE (existingFile.replaceWithText ("x"));

    TestMainController mc;
    const auto audioFolder = FrontendHandler::getAudioFilesDirectory();

    // The type decides what a text means. {PROJECT_FOLDER} is embedded data without a file for
    // Images, but a project file for Samples. {AUDIO_FILES} fits AudioFiles and is cleared for
    // Images, and a bare name is kept for SampleMaps only. A backslash stays in the text, and so
    // in the hash, while the resolved file uses the normal separator. An absolute path keeps its
    // mode even if it is missing or a folder; only isValid() turns false.
    const struct
    {
        juce::String text;
        FT::FolderType type;
        Ref::Mode mode;
        juce::String referenceText; // the text after parsing
        juce::File file;
        bool valid;
    } cases[] = {
        { "", FT::AudioFiles, Ref::None, "", {}, false },
        { "{AUDIO_FILES}loops/a.wav", FT::AudioFiles, Ref::AbsoluteFile, "{AUDIO_FILES}loops/a.wav", audioFolder.getChildFile ("loops/a.wav"), false },
        { "{AUDIO_FILES}loops/a.wav", FT::Images, Ref::None, "", {}, false },
        { "{PROJECT_FOLDER}knob.png", FT::Images, Ref::EmbeddedData, "{PROJECT_FOLDER}knob.png", {}, true },
        { "{PROJECT_FOLDER}Strings/a.wav", FT::Samples, Ref::ProjectFile, "{PROJECT_FOLDER}Strings/a.wav", sampleFolder.getChildFile ("Strings/a.wav"), true },
        { "{PROJECT_FOLDER}Strings\\b.wav", FT::Samples, Ref::ProjectFile, "{PROJECT_FOLDER}Strings\\b.wav", sampleFolder.getChildFile ("Strings/b.wav"), true },
        { "MySampleMap", FT::SampleMaps, Ref::EmbeddedData, "MySampleMap", {}, true },
        { "MySampleMap", FT::Images, Ref::None, "", {}, false },
        { "{EXP::Unknown}x.png", FT::Images, Ref::None, "", {}, false },
        { existingFile.getFullPathName(), FT::Images, Ref::AbsoluteFile, existingFile.getFullPathName(), existingFile, true },
        { outside.getChildFile ("missing.png").getFullPathName(), FT::Images, Ref::AbsoluteFile, outside.getChildFile ("missing.png").getFullPathName(), outside.getChildFile ("missing.png"), false },
        { outside.getFolder().getFullPathName(), FT::Images, Ref::AbsoluteFile, outside.getFolder().getFullPathName(), outside.getFolder(), false },
    };

    for (const auto& c : cases)
    {
        const Ref r (&mc, c.text, c.type);
        SCOPED_TRACE (c.text + " as type " + juce::String ((int) c.type));
        EXPECT_EQ (r.getMode(), c.mode);
        EXPECT_EQ (r.getReferenceText(), c.referenceText);
        EXPECT_EQ (r.getResolvedFile(), c.file);
        EXPECT_EQ (r.getHashCode(), c.referenceText.hashCode64()) << "the hash of the text after parsing";
        EXPECT_EQ (r.getResourceType(), c.type);
        EXPECT_EQ (r.isValid(), c.valid);
        EXPECT_EQ (r.getPool(), nullptr);
    }
}

TEST (PoolReference, HashCodes)
{
    // Worked by hand, "AB" is 65 * 101 + 66 = 6631. The references use SampleMaps because that
    // type keeps a bare name; as Images, "A" would be cleared and hash to 0.
    const struct
    {
        juce::String text;
        juce::int64 hash;
    } cases[] = {
        { "", 0 },
        { "A", 65 },
        { "AB", 6631 },
        { "{PROJECT_FOLDER}knob.png", juce::String ("{PROJECT_FOLDER}knob.png").hashCode64() },
    };

    TestMainController mc;

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.text.hashCode64(), c.hash) << c.text;
        EXPECT_EQ (Ref (&mc, c.text, FT::SampleMaps).getHashCode(), c.hash) << c.text;
    }

    // h = h * 101 + c over the code points, wrapping in two's complement.
    const juce::String longText = juce::CharPointer_UTF8 ("{PROJECT_FOLDER}\xc3\xa4 very long reference text that wraps the 64-bit hash many times over");
    // Unsigned, because overflow of a signed integer is undefined in C++ while this wraps modulo
    // 2^64.
    juce::uint64 h = 0;

    // The loop yields characters, not bytes, so the two UTF-8 bytes of the accented letter enter
    // the hash as one value.
    for (auto c : longText)
        h = h * 101 + (juce::uint64) c;

    EXPECT_EQ (Ref (&mc, longText, FT::Images).getHashCode(), (juce::int64) h);

    // Two references are the same resource when their hashes are equal.
    EXPECT_TRUE (Ref (&mc, "{PROJECT_FOLDER}a.png", FT::Images) == Ref (&mc, "{PROJECT_FOLDER}a.png", FT::AudioFiles));
    EXPECT_TRUE (Ref (&mc, "{PROJECT_FOLDER}a.png", FT::Images) != Ref (&mc, "{PROJECT_FOLDER}b.png", FT::Images));
}

TEST (PoolReference, DragDescriptionRoundTrip)
{
    ScopedTemporaryHome home;
    ScopedTemporaryFolder folder;
    TestMainController mc;

    const Ref references[] = {
        Ref (&mc, folder.getChildFile ("a b.wav").getFullPathName(), FT::AudioFiles),
        Ref (&mc, "{PROJECT_FOLDER}knob.png", FT::Images),
        Ref (&mc, "{AUDIO_FILES}x.wav", FT::AudioFiles),
        Ref(),
    };

    for (const auto& r : references)
    {
        const auto description = r.toDragDescription();
        ASSERT_TRUE (description.isObject());

        auto* object = description.getDynamicObject();
        const auto& props = object->getProperties();
        // The properties are checked by index, so their order is part of the format as well as
        // their names.
        ASSERT_EQ (props.size(), 5);
        EXPECT_EQ (props.getName (0).toString(), "HashCode");
        EXPECT_EQ (props.getName (1).toString(), "Mode");
        EXPECT_EQ (props.getName (2).toString(), "Reference");
        EXPECT_EQ (props.getName (3).toString(), "Type");
        EXPECT_EQ (props.getName (4).toString(), "File");
        EXPECT_TRUE (props.getValueAt (0).isInt64()) << "64-bit hash";

        // Through JSON as well, as a drop target would see it.
        for (const auto& d : { description, juce::JSON::parse (juce::JSON::toString (description)) })
        {
            // The hash has to stay an integer through JSON, as a double loses low bits above 2^53.
            // Small values such as the 0 of the empty reference may return as a plain int, which
            // must be accepted too.
            const Ref back (d);
            EXPECT_EQ (back.getHashCode(), r.getHashCode());
            EXPECT_EQ (back.getMode(), r.getMode());
            EXPECT_EQ (back.getReferenceText(), r.getReferenceText());
            EXPECT_EQ (back.getResourceType(), r.getResourceType());
            EXPECT_EQ (back.getResolvedFile(), r.getResolvedFile());
        }
    }

    // The stored hash is taken as it is, not recomputed.
    auto* object = new juce::DynamicObject();
    object->setProperty ("HashCode", (juce::int64) 1234);
    object->setProperty ("Reference", "{PROJECT_FOLDER}x.png");
    // The var takes shared ownership of the object, so the raw pointer needs no delete.
    EXPECT_EQ (Ref (juce::var (object)).getHashCode(), 1234);

    // Anything but an object, and objects with hostile values, give nothing harmful.
    for (const auto& v : { juce::var(), juce::var (42), juce::var ("text"), juce::var (juce::Array<juce::var> { 1, 2 }) })
    {
        const Ref r (v);
        EXPECT_EQ (r.getMode(), Ref::None);
        EXPECT_EQ (r.getHashCode(), 0);
        EXPECT_TRUE (r.getReferenceText().isEmpty());
        EXPECT_EQ (r.getResolvedFile(), juce::File());
        EXPECT_EQ (r.getResourceType(), FT::AudioFiles);
    }

    // 999 lies above the last mode and -7 below the first type, so a plain cast to the enums would
    // leave their range.
    auto* hostile = new juce::DynamicObject();
    hostile->setProperty ("Mode", 999);
    hostile->setProperty ("Type", -7);
    hostile->setProperty ("File", "relative/path");
    // The extra parentheses matter: without them this line would declare a function named h.
    const Ref h ((juce::var (hostile)));
    EXPECT_LE ((int) h.getMode(), (int) Ref::EmbeddedData);
    EXPECT_GE ((int) h.getResourceType(), 0);
    EXPECT_EQ (h.getResolvedFile(), juce::File()) << "only an absolute path makes a file";
}

TEST (PoolReference, ExpansionFiles)
{
    ScopedTemporaryHome home;
    TestMainController mc;
    auto& expansions = mc.getExpansionHandler();

    const auto expansionsFolder = expansions.getExpansionFolder();
    ASSERT_TRUE (expansionsFolder.isDirectory()) << "created on first use";

    const auto root = expansionsFolder.getChildFile ("BrassFolder");
    ASSERT_TRUE (root.getChildFile ("Images").createDirectory());
    // Folder name and declared name differ on purpose, so the checks below can tell which one ends
    // up in the reference.
    ASSERT_TRUE (root.getChildFile ("expansion_info.xml").replaceWithText ("<ExpansionInfo Name=\"Brass\"/>"));

    const auto image = root.getChildFile ("Images/bg.png");
    const auto sampleMap = root.getChildFile ("SampleMaps/Legato.xml");

    // Disabled: a plain absolute file.
    expansions.setEnabled (false);
    EXPECT_EQ (Ref (&mc, image.getFullPathName(), FT::Images).getMode(), Ref::AbsoluteFile);

    // Enabled but not loaded: the name comes from the info file.
    expansions.setEnabled (true);
    {
        // The Images folder is left out of the text because the type already implies it.
        const Ref r (&mc, image.getFullPathName(), FT::Images);
        EXPECT_EQ (r.getMode(), Ref::ExpansionFile);
        EXPECT_EQ (r.getReferenceText(), "{EXP::Brass}bg.png");
        EXPECT_EQ (r.getResolvedFile(), image);
        EXPECT_EQ (r.getHashCode(), juce::String ("{EXP::Brass}bg.png").hashCode64());
        EXPECT_TRUE (r.isValid()) << "valid even though the file is missing";
    }

    // Sample maps lose the .xml extension as well as their folder.
    EXPECT_EQ (Ref (&mc, sampleMap.getFullPathName(), FT::SampleMaps).getReferenceText(), "{EXP::Brass}Legato");

    // A wildcard reference needs a loaded expansion of that name.
    EXPECT_EQ (Ref (&mc, "{EXP::Brass}bg.png", FT::Images).getMode(), Ref::None);

    // After this call the expansion counts as loaded, so the same wildcard that gave None above
    // now resolves.
    expansions.setExpansionType ("FilesOnly");
    ASSERT_EQ (expansions.getNumExpansions(), 1);

    const Ref wildcard (&mc, "{EXP::Brass}bg.png", FT::Images);
    EXPECT_EQ (wildcard.getMode(), Ref::ExpansionFile);
    EXPECT_EQ (wildcard.getReferenceText(), "{EXP::Brass}bg.png");
    // The way back from text to file: the name finds BrassFolder, and the type adds Images again.
    EXPECT_EQ (wildcard.getResolvedFile(), image);

    EXPECT_EQ (Ref (&mc, "{EXP::Unknown}bg.png", FT::Images).getMode(), Ref::None);
}

TEST (PoolReference, StreamsOfFileReferences)
{
    ScopedTemporaryHome home;
    ScopedTemporaryFolder folder;
    TestMainController mc;

    const auto f = folder.getChildFile ("data.bin");
    ASSERT_TRUE (f.replaceWithText ("payload"));

    auto stream = Ref (&mc, f.getFullPathName(), FT::AudioFiles).openInputStream();
    ASSERT_NE (stream, nullptr);
    EXPECT_EQ (stream->readEntireStreamAsString(), "payload");

    EXPECT_EQ (Ref (&mc, folder.getChildFile ("missing").getFullPathName(), FT::AudioFiles).openInputStream(), nullptr);
    EXPECT_EQ (Ref().openInputStream(), nullptr);
    // This reference counts as valid, yet embedded data has no file to fall back on, so callers
    // must still check the stream for null.
    EXPECT_EQ (Ref (&mc, "{PROJECT_FOLDER}x.png", FT::Images).openInputStream(), nullptr) << "no pool holds it";
}
