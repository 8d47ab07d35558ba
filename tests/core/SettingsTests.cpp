/*
 * Checks the settings tree with its groups, files and defaults, and the controller that keeps
 * general settings, such as disk mode and scale factor, in an XML file. A ScopedTemporaryHome is
 * set up before any controller, because controllers can read the per-user folder when they are
 * built and write to it when they are destroyed. Tests of the written file therefore close the
 * controller in an inner block, or reset its pointer, and only then look at the disk. The settings
 * data is built on a controller and takes some defaults from it, such as the MIDI channel name,
 * which follows the controller's current mask.
 */
#include "support/AudioFixtures.h"
#include "support/ExternalTools.h"
#include "support/FileSizeLimit.h"
#include "support/TemporaryHome.h"
#include "support/TestProcessors.h"
#include "support/TestSynths.h"

#include "core/controller/AudioProcessorDriver.h"
#include "core/controller/GlobalSettingManager.h"
#include "core/controller/ProductInfo.h"
#include "core/controller/TovelSettingsData.h"

#include <csignal>
#include <functional>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace velmora::test;
using namespace tovel;
namespace Keys = tovel::TovelSettings::KeyIds;
namespace Files = tovel::TovelSettings::FileIds;

namespace
{
/** A main controller that is also the settings driver, as the plug-in processor is. */
struct DriverMainController : public TestMainController,
                              public AudioProcessorDriver
{
};

// The path is worked out at each call instead of being kept, because the folder moves with each
// ScopedTemporaryHome. Nothing is created here, so callers that write must make the folder.
juce::File appData()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Quarnwell/Velmora");
}

// A failed ASSERT in a helper leaves only the helper: the failure is recorded, but the calling
// test goes on.
void writeText (const juce::File& f, const juce::String& text)
{
    f.getParentDirectory().createDirectory();
    ASSERT_TRUE (f.replaceWithText (text));
}

/** Puts a settings file of tests/data/settings where the engine looks for it. */
void installSettingsFile (const juce::String& name, const juce::File& destination)
{
    // The copy needs an existing target folder, and a new temporary home may not have one yet.
    destination.getParentDirectory().createDirectory();
    ASSERT_TRUE (getTestDataDirectory().getChildFile ("settings").getChildFile (name).copyFileTo (destination));
}

// Keeps the order and any duplicates, so one comparison also shows a group that was added twice or
// moved.
juce::StringArray childTypes (const juce::ValueTree& v)
{
    juce::StringArray types;

    for (const auto& c : v)
        types.add (c.getType().toString());

    return types;
}

struct CountingScaleListener : public GlobalSettingManager::ScaleFactorListener
{
    // Counts the calls as well as keeping the value, since a repeated call with the same factor
    // would not show in the value.
    void scaleFactorChanged (float f) override
    {
        last = f;
        ++calls;
    }

    float last = 0.0f;
    int calls = 0;
};
} // namespace

TEST (SettingsData, PerUserFolderIsUnderTheApplicationDataFolder)
{
    ScopedTemporaryHome home;

    const auto folder = ProductInfo::getAppDataDirectory();
    EXPECT_EQ (folder, home.getConfigFolder().getChildFile ("Quarnwell").getChildFile ("Velmora"));
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (ProductInfo::getUserPresetDirectory(), folder.getChildFile ("User Presets"));

    // The audio and MIDI groups share one file, so each has to recognise its own content in it.
    // Groups without a file get an empty juce::File.
    EXPECT_EQ (TovelSettings::Data::getFileForId (Files::AudioSettings), folder.getChildFile ("DeviceSettings.xml"));
    EXPECT_EQ (TovelSettings::Data::getFileForId (Files::MidiSettings), folder.getChildFile ("DeviceSettings.xml"));
    EXPECT_EQ (TovelSettings::Data::getFileForId (Files::GeneralSettings), folder.getChildFile ("GeneralSettings.xml"));
    EXPECT_EQ (TovelSettings::Data::getFileForId (Files::OtherSettings), juce::File());
    EXPECT_EQ (TovelSettings::Data::getFileForId (Files::ProjectSettings), juce::File());
}

TEST (SettingsData, LoadedGroupsHoldTheirKeysWithDefaultsInTableOrder)
{
    ScopedTemporaryHome home;
    DriverMainController mc;
    TovelSettings::Data data (&mc);

    // The three groups exist, in this order, before any file has been loaded.
    EXPECT_EQ (childTypes (data.getRoot()), juce::StringArray ({ "OtherSettings", "AudioSettings", "MidiSettings" }));

    data.loadSettingsFiles();

    EXPECT_EQ (data.getRoot().getType().toString(), "SettingRoot");
    EXPECT_EQ (childTypes (data.getRoot()), juce::StringArray ({ "OtherSettings", "AudioSettings", "MidiSettings" }));

    // This is a handle to the group itself, not a copy, and it is used again after the second
    // load.
    const auto other = data.getRoot().getChildWithName (Files::OtherSettings);
    EXPECT_EQ (childTypes (other), juce::StringArray ({ "GlobalSamplePath", "EnableAutosave", "AutosaveInterval", "AudioThreadGuardEnabled" }));
    // The tree keeps the text "Yes"; only getSetting() turns it into a boolean.
    EXPECT_EQ (other.getChild (1).getProperty ("value").toString(), "Yes");
    EXPECT_EQ ((int) other.getChild (2).getProperty ("value"), 5);
    EXPECT_EQ (data.getRoot().getChildWithName (Files::AudioSettings).getNumChildren(), 0);
    EXPECT_EQ (data.getRoot().getChildWithName (Files::MidiSettings).getNumChildren(), 0);

    // Loading again replaces the groups instead of adding more.
    data.loadSettingsFiles();
    EXPECT_EQ (data.getRoot().getNumChildren(), 3);
    // The handle from the first load now points to a group that is no longer in the root. Code
    // that keeps group handles must fetch them again after a load.
    EXPECT_EQ (other.getParent().isValid(), false);
    EXPECT_EQ (data.getRoot().getChildWithName (Files::OtherSettings).getNumChildren(), 4);
}

TEST (SettingsData, GetSettingTurnsYesAndNoIntoBooleansAndFallsBackToDefaults)
{
    ScopedTemporaryHome home;
    DriverMainController mc;
    TovelSettings::Data data (&mc);
    data.loadSettingsFiles();

    // None of the loaded groups holds this key, so the value comes from the defaults and keeps its
    // type, double.
    const auto timeout = data.getSetting (Keys::CompileTimeout);
    EXPECT_TRUE (timeout.isDouble());
    EXPECT_EQ ((double) timeout, 5.0);

    const auto autosave = data.getSetting (Keys::EnableAutosave);
    EXPECT_TRUE (autosave.isBool());
    EXPECT_TRUE ((bool) autosave);

    auto guard = data.getRoot().getChildWithName (Files::OtherSettings).getChildWithName (Keys::AudioThreadGuardEnabled);
    // The handle shares its data with the tree inside data, so the next getSetting() sees the
    // change.
    guard.setProperty ("value", "No", nullptr);
    EXPECT_TRUE (data.getSetting (Keys::AudioThreadGuardEnabled).isBool());
    EXPECT_FALSE ((bool) data.getSetting (Keys::AudioThreadGuardEnabled));

    // The first group that has the key wins.
    juce::ValueTree extra (Keys::CompileTimeout);
    extra.setProperty ("value", 9.5, nullptr);
    // The groups before this one lack the key, so the search gets as far as the last group, and
    // its 9.5 is used in place of the default 5.0.
    data.getRoot().getChildWithName (Files::MidiSettings).addChild (extra, -1, nullptr);
    EXPECT_EQ ((double) data.getSetting (Keys::CompileTimeout), 9.5);
}

TEST (SettingsData, DefaultsTable)
{
    ScopedTemporaryHome home;
    DriverMainController mc;
    TovelSettings::Data data (&mc);

    const struct
    {
        juce::Identifier key;
        juce::var expected;
    } cases[] = {
        { Keys::Version, "1.0.0" },
        { Keys::PluginCode, "Abcd" },
        { Keys::CompanyCode, "Abcd" },
        { Keys::EmbedAudioFiles, "Yes" },
        { Keys::Support32BitMacOS, "Yes" },
        { Keys::SupportMonoFX, "No" },
        { Keys::LegacyCPUSupport, "No" },
        { Keys::AAXCategoryFX, "AAX_ePlugInCategory_Modulation" },
        { Keys::ExpansionType, "Disabled" },
        { Keys::AutosaveInterval, 5 },
        { Keys::CodeFontSize, 17.0 },
        { Keys::CompileTimeout, 5.0 },
        { Keys::GlobalSamplePath, juce::String() },
        { Keys::DocRepository, juce::String() },
        { Keys::EnableDebugMode, "No" },
        { Keys::Device, "No Device" },
        { Keys::Output, juce::String() },
        { Keys::MidiInput, (juce::int64) 0 },
        { Keys::MidiChannels, "All channels" },
    };

    for (const auto& c : cases)
    {
        const auto actual = data.getDefaultSetting (c.key);
        // Compared as text, so a difference in type alone, such as int and int64, is not noticed
        // here.
        EXPECT_EQ (actual.toString(), c.expected.toString()) << c.key.toString();
        // A void value also reads as empty text. Without this check, the keys that expect an empty
        // string would pass with no default at all.
        EXPECT_FALSE (actual.isVoid()) << c.key.toString();
    }

    // Keys without a default, and the device keys without a device manager or player.
    for (const auto& key : { Keys::Name, Keys::RedirectSampleFolder, Keys::Description, Keys::Driver, Keys::Samplerate, Keys::BufferSize })
        EXPECT_TRUE (data.getDefaultSetting (key).isVoid()) << key.toString();

    // Only the presence of some text is checked for these keys, so their values can change without
    // touching the test.
    for (const auto& key : { Keys::BundleIdentifier, Keys::Company, Keys::CompanyURL, Keys::CompanyCopyright, Keys::VisualStudioVersion })
        EXPECT_TRUE (data.getDefaultSetting (key).toString().isNotEmpty()) << key.toString();

    const juce::File scripts (data.getDefaultSetting (Keys::GlobalScriptPath).toString());
    EXPECT_EQ (scripts, appData().getChildFile ("scripts"));
    // The folder must exist once the default has been asked for, so callers can use the path
    // directly.
    EXPECT_TRUE (scripts.isDirectory());
}

TEST (SettingsData, MidiChannelsNamesTheHighestBitOfTheMask)
{
    ScopedTemporaryHome home;
    DriverMainController mc;
    TovelSettings::Data data (&mc);

    // Bit 0 stands for all channels and bit n for channel n. The third mask is 32 + 4 + 1 = 37:
    // its highest bit is 5, so it reads "Channel 5" although bit 0 is set too.
    const struct
    {
        int mask;
        const char* name;
    } cases[] = {
        { 1, "All channels" },
        { 1 << 5, "Channel 5" },
        { (1 << 5) | (1 << 2) | 1, "Channel 5" },
        { 1 << 1, "Channel 1" },
        { 1 << 16, "Channel 16" },
        { 0, "" },
    };

    for (const auto& c : cases)
    {
        // The same data object serves all the cases, so the mask must be read from the controller
        // at each call and not once at the start.
        mc.setMidiChannelMask (c.mask);
        EXPECT_EQ (data.getDefaultSetting (Keys::MidiChannels).toString(), juce::String (c.name)) << c.mask;
    }

    // Without a settings manager there is no mask to name.
    TestMainController plain;
    TovelSettings::Data plainData (&plain);
    // Void here differs from the empty text that a mask of 0 gives: no answer is possible, as
    // against no channel chosen.
    EXPECT_TRUE (plainData.getDefaultSetting (Keys::MidiChannels).isVoid());
    EXPECT_EQ (plainData.getDefaultSetting (Keys::Device).toString(), "No Device");
}

TEST (SettingsData, DeviceSetupFileIsIgnoredForTheDeviceGroups)
{
    ScopedTemporaryHome home;
    // A device file as the toolkit's device manager writes it.
    installSettingsFile ("DeviceSettings-toolkit.xml", appData().getChildFile ("DeviceSettings.xml"));

    DriverMainController mc;
    TovelSettings::Data data (&mc);
    data.loadSettingsFiles();

    EXPECT_EQ (childTypes (data.getRoot()), juce::StringArray ({ "OtherSettings", "AudioSettings", "MidiSettings" }));
    EXPECT_EQ (data.getRoot().getChildWithName (Files::AudioSettings).getNumChildren(), 0);
    // Attributes are checked as well as children, because the toolkit's device setup keeps its
    // choices as attributes of its root element.
    EXPECT_EQ (data.getRoot().getChildWithName (Files::AudioSettings).getNumProperties(), 0);
    EXPECT_EQ (data.getRoot().getChildWithName (Files::MidiSettings).getNumChildren(), 0);
}

TEST (SettingsData, AGroupFileKeepsItsExtraChildrenAndValues)
{
    ScopedTemporaryHome home;
    // The root element carries the type name of the group, and that is what makes the file count
    // as the audio group.
    writeText (appData().getChildFile ("DeviceSettings.xml"),
               "<AudioSettings><Driver value=\"JACK\"/><Custom value=\"kept\"/></AudioSettings>");

    DriverMainController mc;
    TovelSettings::Data data (&mc);
    data.loadSettingsFiles();

    const auto audio = data.getRoot().getChildWithName (Files::AudioSettings);
    // Driver is a known key and Custom is not, yet both stay in file order. No defaults are added
    // to the group.
    EXPECT_EQ (childTypes (audio), juce::StringArray ({ "Driver", "Custom" }));
    EXPECT_EQ (data.getSetting (Keys::Driver).toString(), "JACK");

    // The same file is not the MIDI group's: that group stays empty, and there is one group of
    // each type.
    EXPECT_EQ (childTypes (data.getRoot()), juce::StringArray ({ "OtherSettings", "AudioSettings", "MidiSettings" }));
    EXPECT_EQ (data.getRoot().getChildWithName (Files::MidiSettings).getNumChildren(), 0);
}

TEST (SettingsData, DamagedDeviceFileGivesEmptyGroups)
{
    ScopedTemporaryHome home;

    // Three kinds of damage: an element cut off inside a tag, bytes that are not XML, and an empty
    // file.
    for (const auto* text : { "<AudioSettings><Driver value=", "\xff\xfe garbage", "" })
    {
        writeText (appData().getChildFile ("DeviceSettings.xml"), text);

        // Built anew for each text, after the file is in place, because this controller reads the
        // device file while it is constructed.
        DriverMainController mc;
        TovelSettings::Data data (&mc);
        data.loadSettingsFiles();

        EXPECT_EQ (childTypes (data.getRoot()), juce::StringArray ({ "OtherSettings", "AudioSettings", "MidiSettings" }));
        EXPECT_EQ (data.getRoot().getChildWithName (Files::AudioSettings).getNumChildren(), 0);
        // This group has no file of its own, so damage to the device file must leave its four
        // defaults alone.
        EXPECT_EQ (data.getRoot().getChildWithName (Files::OtherSettings).getNumChildren(), 4);
    }
}

//==============================================================================
TEST (GlobalSettings, StartValues)
{
    ScopedTemporaryHome home;
    SettingsMainController mc;

    EXPECT_EQ (mc.getDiskMode(), 0);
    EXPECT_FALSE (mc.getSamplesFound());
    EXPECT_EQ (mc.getFixedTempo(), -1.0);
    // The same start value must also show through the atomic that getFixedTempoSource() points to.
    EXPECT_EQ (mc.getFixedTempoSource()->load(), -1.0);
    EXPECT_EQ (mc.getVoiceAmountMultiplier(), 2);
    // A mask of 1 has only bit 0 set, which is named "All channels".
    EXPECT_EQ (mc.getMidiChannelMask(), 1);
    EXPECT_FALSE (mc.useOpenGLRenderer());
    // Stays null until setSettingsData() hands over an object.
    EXPECT_EQ (mc.getSettingsData(), nullptr);
    EXPECT_EQ (mc.getGlobalScaleFactor(), 1.0);
    EXPECT_FALSE (mc.restoreGlobalSettings()) << "no file yet";
}

TEST (GlobalSettings, GeneralSettingsFileIsWrittenAtShutDownInAttributeOrderAndParsesWithXmllint)
{
    VELMORA_REQUIRE_PROGRAM (xmllint, "xmllint", "libxml2-utils");

    ScopedTemporaryHome home;
    const auto file = appData().getChildFile ("GeneralSettings.xml");

    {
        // The inner block matters: the setters only change memory, and the file appears when the
        // controller is destroyed at the closing brace.
        SettingsMainController mc;
        mc.setDiskMode (1);
        mc.setGlobalScaleFactor (1.5);
        mc.setVoiceAmountMultiplier (4);
        mc.setMidiChannelMask (0x22);
        mc.setSamplesFound (true);
        mc.setUseOpenGLRenderer (true);
        // The controller takes ownership of the data. Having it attached must not add child
        // elements to the file, which is checked below.
        mc.setSettingsData (std::make_unique<TovelSettings::Data> (&mc));
        EXPECT_FALSE (file.existsAsFile());
    }

    ASSERT_TRUE (file.existsAsFile());

    juce::String output;
    // A second parser reads the file too, so a mistake shared by the toolkit's writer and reader
    // would still show. Exit code 0 means well-formed.
    EXPECT_EQ (runProgram ({ xmllint, "--noout", file.getFullPathName() }, output), 0) << output;

    auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "GLOBAL_SETTINGS");
    EXPECT_EQ (xml->getNumChildElements(), 0);

    juce::StringArray names;

    for (int i = 0; i < xml->getNumAttributes(); ++i)
        names.add (xml->getAttributeName (i));

    // The list is compared in order, so adding, renaming or moving an attribute breaks this test.
    EXPECT_EQ (names, juce::StringArray ({ "DISK_MODE", "SCALE_FACTOR", "VOICE_AMOUNT_MULTIPLIER", "MIDI_CHANNELS", "SAMPLES_FOUND", "OPEN_GL" }));
    EXPECT_EQ (xml->getStringAttribute ("DISK_MODE"), "1");
    EXPECT_EQ (xml->getDoubleAttribute ("SCALE_FACTOR"), 1.5);
    EXPECT_EQ (xml->getStringAttribute ("VOICE_AMOUNT_MULTIPLIER"), "4");
    // The mask is written in decimal: 0x22 is 2 * 16 + 2 = 34.
    EXPECT_EQ (xml->getStringAttribute ("MIDI_CHANNELS"), "34");
    EXPECT_EQ (xml->getStringAttribute ("SAMPLES_FOUND"), "1");
    EXPECT_EQ (xml->getStringAttribute ("OPEN_GL"), "1");

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text;
    EXPECT_FALSE (text.contains ("<!DOCTYPE")) << text;

    // The next start reads back what was written.
    SettingsMainController next;
    // A new controller has the start values until this call, so what follows can only come from
    // the file.
    ASSERT_TRUE (next.restoreGlobalSettings());
    EXPECT_EQ (next.getDiskMode(), 1);
    EXPECT_EQ (next.getGlobalScaleFactor(), 1.5);
    EXPECT_EQ (next.getVoiceAmountMultiplier(), 4);
    EXPECT_EQ (next.getMidiChannelMask(), 0x22);
    EXPECT_TRUE (next.getSamplesFound());
    EXPECT_TRUE (next.useOpenGLRenderer());
}

TEST (GlobalSettings, TheFileIsWrittenAtShutDownOnlyWhenTheSettingsChangedOrItIsGone)
{
    ScopedTemporaryHome home;
    const auto file = appData().getChildFile ("GeneralSettings.xml");
    file.getParentDirectory().createDirectory();

    {
        // The first instance makes the file by its own shut-down, so the cases below start from
        // text that the code itself wrote.
        SettingsMainController first;
        first.setDiskMode (1);
    }

    ASSERT_TRUE (file.existsAsFile());
    const auto written = file.loadFileAsString();
    // Months count from 0 in juce::Time, so this is 1 January 2001. A time so far back shows any
    // rewrite, even one that writes the same text.
    const juce::Time old (2001, 0, 1, 0, 0);

    // Each case: what the instance does after reading the file, and whether closing writes it.
    struct Case
    {
        const char* what;
        std::function<void (SettingsMainController&)> change;
        bool rewritten;
    };

    const std::vector<Case> cases {
        { "nothing changed", [] (SettingsMainController&) {}, false },
        { "a value set to what it was", [] (SettingsMainController& mc) { mc.setDiskMode (1); }, false },
        { "the disk mode changed", [] (SettingsMainController& mc) { mc.setDiskMode (0); }, true },
        { "the file was deleted meanwhile", [&] (SettingsMainController&) { file.deleteFile(); }, true },
    };

    for (const auto& c : cases)
    {
        // A case may have rewritten or deleted the file, so each one starts from the same text
        // again. The time is set after the text, because writing would change it.
        ASSERT_TRUE (file.replaceWithText (written));
        ASSERT_TRUE (file.setLastModificationTime (old));

        {
            SettingsMainController mc;
            // Reading first gives the controller the file's content to compare with at shut-down.
            ASSERT_TRUE (mc.restoreGlobalSettings()) << c.what;
            c.change (mc);
        }

        // Checked before the time, because a missing file has a different time too and would pass
        // as rewritten.
        ASSERT_TRUE (file.existsAsFile()) << c.what;
        EXPECT_EQ (file.getLastModificationTime() != old, c.rewritten) << c.what;
    }

    // The changed mode reached the file.
    ASSERT_TRUE (file.replaceWithText (written));

    {
        SettingsMainController mc;
        ASSERT_TRUE (mc.restoreGlobalSettings());
        mc.setDiskMode (0);
    }

    auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("DISK_MODE"), "0");
}

TEST (GlobalSettings, AWriteOnAFullDiskKeepsTheOldFileFailsAndIsTriedAgainAtShutDown)
{
    ScopedTemporaryHome home;
    const auto file = appData().getChildFile ("GeneralSettings.xml");
    file.getParentDirectory().createDirectory();

    {
        SettingsMainController first;
        first.setDiskMode (1);
    }

    const auto written = file.loadFileAsString();
    ASSERT_TRUE (written.contains ("DISK_MODE=\"1\""));

    {
        SettingsMainController mc;
        ASSERT_TRUE (mc.restoreGlobalSettings());
        mc.setDiskMode (0);

        // Starts as true, so the check below passes only if the save itself returned false.
        bool saved = true;
        {
            // Every write of the new file fails.
            const velmora::test::ScopedFileSizeLimit limit (16);
            // The limit ends with this block, so the old file is read, and the controller closed,
            // with room to write again.
            saved = mc.saveGeneralSettings();
        }

        EXPECT_FALSE (saved);
        EXPECT_EQ (file.loadFileAsString(), written) << "the old file stays whole";
    }

    // The failed write did not count as the file's content: closing wrote the change.
    auto xml = juce::XmlDocument::parse (file);
    // The controller closed after the limit was gone, so its value 0 has replaced the 1 that
    // survived the failed save.
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("DISK_MODE"), "0");
}

TEST (GlobalSettings, MissingAttributesReadAsStartValues)
{
    ScopedTemporaryHome home;
    writeText (appData().getChildFile ("GeneralSettings.xml"), "<GLOBAL_SETTINGS MIDI_CHANNELS=\"-1\" SCALE_FACTOR=\"0\"/>");

    SettingsMainController mc;
    // These two are moved away from their start values first. If restoring merely skipped missing
    // attributes, they would still read 1 and 8 instead of 0 and 2.
    mc.setDiskMode (1);
    mc.setVoiceAmountMultiplier (8);
    ASSERT_TRUE (mc.restoreGlobalSettings());

    // Unlike the scale factor, which falls back from 0 to 1.0, the mask is taken as it stands,
    // with -1 having every bit set.
    EXPECT_EQ (mc.getMidiChannelMask(), -1);
    EXPECT_EQ (mc.getDiskMode(), 0);
    EXPECT_EQ (mc.getVoiceAmountMultiplier(), 2);
    EXPECT_FALSE (mc.getSamplesFound());
    EXPECT_FALSE (mc.useOpenGLRenderer());
    EXPECT_EQ (mc.getGlobalScaleFactor(), 1.0) << "a zero scale factor would make every editor unusable";
}

TEST (GlobalSettings, MalformedFileGivesDefaultsAndIsRewrittenCleanly)
{
    VELMORA_REQUIRE_PROGRAM (xmllint, "xmllint", "libxml2-utils");

    ScopedTemporaryHome home;
    const auto file = appData().getChildFile ("GeneralSettings.xml");

    // A value cut in the middle, plain text, an element that is never closed, and bytes that are
    // not text. Two of them hold a disk mode of 1, so a parser that kept what it had read so far
    // would be noticed.
    for (const auto* text : { "<GLOBAL_SETTINGS DISK_MODE=\"1\" SCALE_FACTOR=\"2", "not xml at all", "<GLOBAL_SETTINGS DISK_MODE=\"1\"><b></GLOBAL_SETTINGS>", "\x01\x02\xff" })
    {
        writeText (file, text);

        {
            // Nothing is set on this controller, yet closing it must replace the damaged file with
            // a well-formed one.
            SettingsMainController mc;
            EXPECT_FALSE (mc.restoreGlobalSettings()) << text;
            EXPECT_EQ (mc.getDiskMode(), 0);
            EXPECT_EQ (mc.getGlobalScaleFactor(), 1.0);
        }

        juce::String output;
        EXPECT_EQ (runProgram ({ xmllint, "--noout", file.getFullPathName() }, output), 0) << output;

        auto xml = juce::XmlDocument::parse (file);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "GLOBAL_SETTINGS");
        // The 1 from the damaged texts must not get through, neither into the controller nor into
        // the new file.
        EXPECT_EQ (xml->getStringAttribute ("DISK_MODE"), "0");
    }
}

TEST (GlobalSettings, DeviceSettingsFileIsOnlyRead)
{
    ScopedTemporaryHome home;
    const auto file = appData().getChildFile ("DeviceSettings.xml");
    installSettingsFile ("DeviceSettings-scaled.xml", file);
    const auto written = file.loadFileAsString();

    {
        DriverMainController mc;
        // No restore call is needed: the device file is read during construction.
        EXPECT_EQ (mc.getGlobalScaleFactor(), 1.75);
        EXPECT_TRUE (mc.useOpenGLRenderer());
        EXPECT_EQ (mc.getDiskMode(), 0) << "only the scale factor and the OpenGL wish come from the device file";
        EXPECT_EQ (mc.getDeviceManager(), nullptr);
        EXPECT_EQ (mc.getAudioPlayer(), nullptr);

        // Device choices change nothing without a device manager.
        mc.setAudioDeviceType ("ALSA");
        // With no device manager or player these calls must do nothing at all, not even leave a
        // trace in the device file, which is compared as text after the controller has closed.
        mc.setAudioDevice ("hw:1");
        mc.setOutputChannelPair (1);
        mc.setCurrentSampleRate (48000.0);
        mc.setCurrentBlockSize (256);
    }

    EXPECT_EQ (file.loadFileAsString(), written);
    // What the controller saves at shut-down goes to its own file, never back into the device
    // file.
    EXPECT_TRUE (appData().getChildFile ("GeneralSettings.xml").existsAsFile());

    // Without the file, the start values stay.
    file.deleteFile();
    // GeneralSettings.xml from the first controller is still there, but construction alone does
    // not apply it; that takes restoreGlobalSettings().
    DriverMainController fresh;
    EXPECT_EQ (fresh.getGlobalScaleFactor(), 1.0);
    EXPECT_FALSE (fresh.useOpenGLRenderer());
}

TEST (GlobalSettings, UnwritableFolderDoesNotCrash)
{
    {
        // The settings file's name is taken by a folder that is not empty.
        ScopedTemporaryHome home;
        // Making the parent folder of inside.txt creates a folder with the name of the settings
        // file. Having content, it cannot simply be removed to make way for a file.
        writeText (appData().getChildFile ("GeneralSettings.xml").getChildFile ("inside.txt"), "x");

        // Held by pointer so that the shut-down save happens at reset(), while the home still
        // exists and the folder can be checked afterwards.
        auto mc = std::make_unique<SettingsMainController>();
        EXPECT_FALSE (mc->saveGeneralSettings());
        EXPECT_FALSE (mc->restoreGlobalSettings());
        mc.reset();
        EXPECT_TRUE (appData().getChildFile ("GeneralSettings.xml").isDirectory());
    }

    {
        // The per-user folder cannot be created: its parent is a file.
        ScopedTemporaryHome home;
        writeText (home.getConfigFolder().getChildFile ("Quarnwell"), "a file, not a folder");

        auto mc = std::make_unique<DriverMainController>();
        TovelSettings::Data data (mc.get());
        data.loadSettingsFiles();
        // The defaults live in the tree in memory, so this group is complete even without a folder
        // on disk.
        EXPECT_EQ (data.getRoot().getChildWithName (Files::OtherSettings).getNumChildren(), 4);
        EXPECT_FALSE (mc->saveGeneralSettings());
        mc.reset();
        // Neither the explicit save nor the one at shut-down may replace the file that stands
        // where the folder should be.
        EXPECT_TRUE (home.getConfigFolder().getChildFile ("Quarnwell").existsAsFile());
    }
}

TEST (GlobalSettings, AFullDiskKeepsTheOldSettingsFileAndTheSaveFails)
{
    ScopedTemporaryHome home;
    const auto file = appData().getChildFile ("GeneralSettings.xml");

    {
        SettingsMainController mc;
        mc.setDiskMode (1);
        // Saved explicitly here, so the return value for a good write is checked as well as the
        // failures below.
        ASSERT_TRUE (mc.saveGeneralSettings());
    }

    const auto before = file.loadFileAsString();
    ASSERT_TRUE (before.contains ("DISK_MODE=\"1\""));

    // Each limit cuts the write at a different point: nothing written, and a short write. The
    // limit is this process's own (a forked child that starts the toolkit's timer thread can
    // hang on a lock another thread of the parent held at the fork).
    for (const rlim_t limit : { (rlim_t) 0, (rlim_t) 40 })
    {
        {
            SettingsMainController mc;
            // The file says 1 and this controller 0, so a write that got through would show in the
            // text.
            mc.setDiskMode (0);
            bool saved = true;

            {
                // The XML declaration alone takes 38 bytes, so a limit of 40 stops the write about
                // where the root element starts, while 0 stops it at the first byte.
                const velmora::test::ScopedFileSizeLimit small (limit);
                saved = mc.saveGeneralSettings();
            }

            EXPECT_FALSE (saved) << "a cut write is reported as saved, limit " << limit;
            // Read while the controller is still alive, because closing it will write the file
            // again without a limit.
            EXPECT_EQ (file.loadFileAsString(), before) << limit;
        }

        // The controller saves again at shut-down, with room: the next limit starts from the old file.
        ASSERT_TRUE (file.replaceWithText (before, false, false, nullptr));
    }
}

TEST (GlobalSettings, ScaleFactorListenersHearChanges)
{
    ScopedTemporaryHome home;
    SettingsMainController mc;
    CountingScaleListener a;
    // On the heap so that it can be destroyed in the middle of the test, while the controller is
    // still in use.
    auto b = std::make_unique<CountingScaleListener>();

    mc.addScaleFactorListener (&a);
    mc.addScaleFactorListener (&a);
    mc.addScaleFactorListener (b.get());

    mc.setGlobalScaleFactor (1.25);
    EXPECT_EQ (a.calls, 1) << "added once";
    // The listener receives a float although the setting is a double; 1.25 is exact in both, so a
    // plain comparison works.
    EXPECT_EQ (a.last, 1.25f);
    EXPECT_EQ (b->calls, 1);

    mc.setGlobalScaleFactor (1.25);
    EXPECT_EQ (a.calls, 1) << "no change, no call";

    // This listener goes away without being removed. The change to 2.0 below must pass over it
    // instead of calling a destroyed object.
    b.reset();
    mc.removeScaleFactorListener (&a);
    mc.setGlobalScaleFactor (2.0);
    EXPECT_EQ (a.calls, 1);
    // The factor still changes when no listener is left to hear it.
    EXPECT_EQ (mc.getGlobalScaleFactor(), 2.0);
}

TEST (GlobalSettings, ASettingsFileTheToolkitsParserNeverFinishesGivesDefaultsAndIsReported)
{
    // Found by fuzzing: JUCE 7.0.5's XmlDocument never returns on these 8 bytes.
    ScopedTemporaryHome home;
    const auto file = appData().getChildFile ("GeneralSettings.xml");
    // The folder must exist before the copy, and the file must be there before the controller is
    // built.
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (getTestDataDirectory().getChildFile ("hostile/GeneralSettings-never-ends.xml").copyFileTo (file));

    {
        DriverMainController mc;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_FALSE (mc.restoreGlobalSettings());
        // The time limit catches only a slow return. If the text ever reached the parser, the call
        // would not come back and the test would hang here.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
        EXPECT_EQ (mc.getDiskMode(), 0);

        // Building the controller and restoring from the file must give one report in all, not one
        // for each attempt to read.
        ASSERT_EQ (mc.getUnreadableSettingsFiles().size(), 1);
        EXPECT_TRUE (mc.getUnreadableSettingsFiles()[0].contains ("GeneralSettings.xml can't be read")) << mc.getUnreadableSettingsFiles()[0];

        TovelSettings::Data data (&mc);
        // Loading the settings tree must also come back while the bad file is in place.
        data.loadSettingsFiles();
    }

    // The bad file is kept beside; the defaults replaced it.
    EXPECT_EQ (appData().getChildFile ("GeneralSettings.xml.unreadable").loadFileAsString(), "<s><?"
                                                                                             "?>e");
    // The expected text above is split into two literals because two question marks followed by a
    // closing angle bracket could be read as a trigraph. This last check shows that the file under
    // the normal name can be parsed again.
    EXPECT_TRUE (GlobalSettingManager::parseSettingsFile (file) != nullptr);
}
