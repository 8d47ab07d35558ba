// Control-value preset files: Content.storeAllControlsAsPreset and restoreAllControlsFromPreset.

#include "ScriptContentFixture.h"
#include "core/controller/ProductInfo.h"
#include "support/FileSizeLimit.h"
#include "support/NonRegularFiles.h"
#include "support/TemporaryHome.h"

#include <csignal>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace velmora::test;
using namespace tovel;

namespace
{
/** A script processor with three controls (a label is not saved by default) and a scratch user
    preset folder. */
struct PresetFiles : public ScriptContentFixture
{
    // The controls are added before finishInitialisation(), since an add made after it yields only
    // a null reference. The knob comes first, which makes it attribute 0 of the processor. The
    // member home is already built when this body runs, so folder() is first asked for while the
    // scratch home exists.
    PresetFiles()
    {
        knob = content().addComponent<Content::ScriptSlider> ("Knob", 0, 0);
        button = content().addComponent<Content::ScriptButton> ("Button", 0, 0);
        content().addComponent<Content::ScriptLabel> ("Label", 0, 0);
        content().finishInitialisation();
        folder().createDirectory();
    }

    static juce::File folder() { return ProductInfo::getUserPresetDirectory(); }

    /** Everything below the scratch home, as "relative path=size" lines, to see what was
        written anywhere. */
    juce::String filesBelowHome() const
    {
        // Two of these strings are compared as snapshots taken before and after a call. Only files
        // are listed, so a new empty folder leaves no trace, and a file rewritten with the same
        // length looks unchanged.
        juce::StringArray entries;

        for (const auto& f : home.getHome().findChildFiles (juce::File::findFiles, true))
            entries.add (f.getRelativePathFrom (home.getHome()) + "=" + juce::String (f.getSize()));

        // A directory search promises no order, so the lines are sorted to make equal contents
        // give equal strings.
        entries.sort (false);
        return entries.joinIntoString ("\n");
    }

    ScopedTemporaryHome home;
    // Both pointers are borrowed from the content, which creates the controls. The test that
    // compiles a new script no longer uses them.
    Content::ScriptSlider* knob = nullptr;
    Content::ScriptButton* button = nullptr;
};

/** The output of xmllint --xpath, or nothing when xmllint is not installed. */
std::optional<juce::String> xpath (const juce::File& file, const juce::String& expression)
{
    // An empty optional means only that the tool is absent. A failing call returns its error text
    // instead, so it shows up as a mismatch rather than being taken for a reason to skip.
    if (std::system ("command -v xmllint > /dev/null 2>&1") != 0)
        return std::nullopt;

    juce::TemporaryFile out;
    // The single quotes keep the shell from interpreting the parentheses of an XPath function, so
    // neither the expression nor the paths may contain one. Errors go to the same file as the
    // output, where the failure branch picks them up.
    const auto command = "xmllint --xpath '" + expression + "' '" + file.getFullPathName() + "' > '" + out.getFile().getFullPathName() + "' 2>&1";

    if (std::system (command.toRawUTF8()) != 0)
        return juce::String ("xmllint failed: ") + out.getFile().loadFileAsString();

    return out.getFile().loadFileAsString().trim();
}
} // namespace

TEST_F (PresetFiles, StoringWritesOneContentEntryWithOneControlPerSavedComponent)
{
    knob->setValue (0.25);
    ASSERT_TRUE (content().storeAllControlsAsPreset ("p.xml", {}).wasOk());

    const auto file = folder().getChildFile ("p.xml");
    ASSERT_TRUE (file.existsAsFile());

    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Preset"));
    auto* entry = xml->getChildByName ("Content");
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->getStringAttribute ("Processor"), "Interface");
    // Three controls exist, but the label is left out by default, so the knob and the button
    // remain.
    EXPECT_EQ (entry->getNumChildElements(), 2);

    // The same through an outside XML reader, when the machine has one.
    const auto processor = xpath (file, "string(/Preset/Content/@Processor)");
    const auto controls = xpath (file, "count(/Preset/Content/Control)");

    // The skip comes after the checks on the parsed file, so those count on every machine. It also
    // leaves the test before the optionals are dereferenced.
    if (! processor.has_value())
        GTEST_SKIP() << "xmllint is not installed";

    EXPECT_EQ (*processor, "Interface");
    EXPECT_EQ (*controls, "2");
}

TEST_F (PresetFiles, ANameThatIsNoPlainFileNameIsRefusedAndNothingIsWritten)
{
    // A snapshot of the whole home also catches a file that lands outside the preset folder, as
    // "../p.xml" would ask for.
    const auto before = filesBelowHome();

    for (const char* name : { "../p.xml", "sub/p.xml", "/tmp/velmora-preset.xml", "..", ".", "", "a\\b.xml", " p.xml", "p:xml" })
    {
        const auto r = content().storeAllControlsAsPreset (name, {});
        EXPECT_TRUE (r.failed()) << name;
        // The message is checked too, so that a failure for another reason, such as a missing
        // folder, does not pass for a refused name.
        EXPECT_TRUE (r.getErrorMessage().contains ("plain file name")) << name << ": " << r.getErrorMessage();
        EXPECT_TRUE (content().restoreAllControlsFromPreset (name).failed()) << name;
    }

    EXPECT_EQ (filesBelowHome(), before);
    // The absolute path lies outside the scratch home, where the snapshot can't see it.
    EXPECT_FALSE (juce::File ("/tmp/velmora-preset.xml").exists());
}

TEST_F (PresetFiles, AFileThatIsNoReadablePresetIsNeverOverwritten)
{
    // Three different ways to be unreadable as a preset: no XML at all, well-formed XML with
    // another root tag, and a preset cut off in the middle.
    const std::pair<const char*, const char*> files[] = {
        { "text.xml", "not xml at all" },
        { "other.xml", "<Settings Volume=\"3\"/>" },
        { "broken.xml", "<Preset><Content" },
    };

    for (const auto& [name, text] : files)
    {
        const auto file = folder().getChildFile (name);
        ASSERT_TRUE (file.replaceWithText (text));

        EXPECT_TRUE (content().storeAllControlsAsPreset (name, {}).failed()) << name;
        EXPECT_EQ (file.loadFileAsString(), text) << name;
    }

    // A folder under that name can be neither read nor written.
    ASSERT_TRUE (folder().getChildFile ("dir.xml").createDirectory());
    EXPECT_TRUE (content().storeAllControlsAsPreset ("dir.xml", {}).failed());
    EXPECT_TRUE (folder().getChildFile ("dir.xml").isDirectory());
}

#if ! JUCE_WINDOWS
TEST_F (PresetFiles, AFifoUnderThePresetNameIsNeitherReadNorReplacedAndNeverBlocks)
{
    NonRegularFiles files;
    const auto fifo = folder().getChildFile ("pipe.xml");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto before = knob->getValue();

    // Opening a pipe normally waits until someone opens the other end, and nobody does here. The
    // calls therefore run through expectReturns, and both must fail instead of waiting.
    files.expectReturns ("preset", [&] {
        EXPECT_TRUE (content().storeAllControlsAsPreset ("pipe.xml", {}).failed());
        EXPECT_TRUE (content().restoreAllControlsFromPreset ("pipe.xml").failed());
    });

    EXPECT_EQ (knob->getValue(), before);
    struct stat info;
    ASSERT_EQ (::stat (fifo.getFullPathName().toRawUTF8(), &info), 0);
    // Writing a temporary file and moving it over the name would leave a regular file here, so the
    // type is checked and not just the existence.
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
}
#endif

TEST_F (PresetFiles, ResavingReplacesThisProcessorsEntryAndKeepsTheOthers)
{
    const auto file = folder().getChildFile ("p.xml");
    // The other processor's entry stands first in the file, so its place can be checked as well as
    // its content.
    ASSERT_TRUE (file.replaceWithText ("<Preset><Content Processor=\"Other\"><Control type=\"ScriptSlider\" id=\"X\" value=\"0.5\"/></Content></Preset>"));

    knob->setValue (0.25);
    ASSERT_TRUE (content().storeAllControlsAsPreset ("p.xml", {}).wasOk());
    knob->setValue (0.75);
    // The first save wrote two controls, the second may write only the knob. Merging into the old
    // entry would leave the button's control behind, and appending a new entry would give three
    // children instead of two.
    button->changeProperty ("saveInPreset", false);
    ASSERT_TRUE (content().storeAllControlsAsPreset ("p.xml", {}).wasOk());

    const auto preset = juce::ValueTree::fromXml (file.loadFileAsString());
    ASSERT_EQ (preset.getNumChildren(), 2);
    EXPECT_EQ (preset.getChild (0).getProperty ("Processor").toString(), "Other");
    EXPECT_EQ (preset.getChild (0).getNumChildren(), 1) << "the other processor's entry is untouched";

    const auto entry = preset.getChild (1);
    EXPECT_EQ (entry.getProperty ("Processor").toString(), "Interface");
    ASSERT_EQ (entry.getNumChildren(), 1) << "the button is no longer saved: its old control is gone";
    EXPECT_EQ (entry.getChild (0).getProperty ("id").toString(), "Knob");
    // Properties of a tree read from XML text are strings, hence the cast before comparing
    // numbers.
    EXPECT_DOUBLE_EQ ((double) entry.getChild (0).getProperty ("value"), 0.75);
}

TEST_F (PresetFiles, RestoringFindsThisProcessorsEntryAndAMissingOneChangesNothing)
{
    knob->setValue (0.25);
    button->setValue (1);
    ASSERT_TRUE (content().storeAllControlsAsPreset ("p.xml", {}).wasOk());
    // This one is a readable preset, just without an entry for this processor. It must give the
    // same message as a file that doesn't exist.
    ASSERT_TRUE (folder().getChildFile ("elsewhere.xml").replaceWithText ("<Preset><Content Processor=\"Other\"/></Preset>"));

    // The values now differ from the saved 0.25 and 1, so both an unwanted restore and one that
    // does nothing would be noticed.
    knob->setValue (0.5);
    button->setValue (0);

    for (const char* missing : { "nothing.xml", "elsewhere.xml" })
    {
        const auto r = content().restoreAllControlsFromPreset (missing);
        EXPECT_EQ (r.getErrorMessage(), "Preset not found") << missing;
        EXPECT_EQ ((double) knob->getValue(), 0.5) << missing;
        EXPECT_EQ ((int) button->getValue(), 0) << missing;
    }

    ASSERT_TRUE (content().restoreAllControlsFromPreset ("p.xml").wasOk());
    EXPECT_EQ ((double) knob->getValue(), 0.25);
    EXPECT_EQ ((int) button->getValue(), 1);
    // Index 0 is the knob, the first control added. Reading it from the processor shows that more
    // than the control's own value was updated.
    EXPECT_FLOAT_EQ (script.getAttribute (0), 0.25f) << "the values went through the processor";
}

TEST_F (PresetFiles, TheScriptMethodsRaiseAScriptErrorForRefusedNamesAndMissingPresets)
{
    // A fresh compilation: the controls come from onInit this time.
    const auto refused = compileInit ("Content.addKnob(\"K\");\nContent.storeAllControlsAsPreset(\"../escape.xml\");\n");
    // An error raised by the call inside onInit ends up in the result of the compilation, which is
    // where the message is looked for.
    EXPECT_TRUE (refused.getErrorMessage().contains ("plain file name")) << refused.getErrorMessage();
    EXPECT_FALSE (folder().getParentDirectory().getChildFile ("escape.xml").exists());

    const auto missing = compileInit ("Content.addKnob(\"K\");\nContent.restoreAllControlsFromPreset(\"nothing.xml\");\n");
    EXPECT_TRUE (missing.getErrorMessage().contains ("Preset not found")) << missing.getErrorMessage();

    // The same script with an acceptable name compiles, so the two failures above come from the
    // name and the missing file.
    EXPECT_TRUE (compileInit ("Content.addKnob(\"K\");\nContent.storeAllControlsAsPreset(\"fine.xml\");\n").wasOk());
    EXPECT_TRUE (folder().getChildFile ("fine.xml").existsAsFile());
}

TEST_F (PresetFiles, AShortWriteKeepsTheGoodPresetAndFails)
{
    // A good preset with another processor's long entry, which the new file must carry too.
    juce::String others;

    // Each control takes 56 or 57 characters, so a hundred of them make 5690, well beyond the 4096
    // bytes allowed below.
    for (int i = 0; i < 100; ++i)
        others << "<Control type=\"ScriptSlider\" id=\"Control" << i << "\" value=\"0.5\"/>";

    const auto file = folder().getChildFile ("p.xml");
    const auto good = "<Preset><Content Processor=\"Other\">" + others + "</Content></Preset>";
    ASSERT_TRUE (file.replaceWithText (good));
    // If the existing file fitted into the limit, the new one might too, and the short write would
    // never happen.
    ASSERT_GT (file.getSize(), 4096);

    // Writes stop at 4096 bytes: the disk takes only part of the new file, without an error.
    knob->setValue (0.25);
    auto r = juce::Result::ok();
    {
        // The limit lasts only for this block, so it covers the save and nothing after it. The
        // result is declared outside to outlive it.
        const velmora::test::ScopedFileSizeLimit limit (4096);
        r = content().storeAllControlsAsPreset ("p.xml", {});
    }

    EXPECT_TRUE (r.failed());
    // The old text must survive in full, which rules out writing straight into the existing file:
    // that would have cut it at the limit.
    EXPECT_EQ (file.loadFileAsString(), good);
    EXPECT_EQ (folder().findChildFiles (juce::File::findFiles, false, "*").size(), 1) << "no cut temporary file stays";
}
