/*
 * Pins down the texts of the identifier constants used as keys in stored data. allTables pairs
 * each group's getAllIds result with a list written by hand, and the first test compares the two
 * member by member, along with a check for duplicates and, for most groups, a separate count. The
 * second test shows that a constant and a key read from XML are the same pooled string, so lookups
 * depend on exact spelling and case.
 */
#include "tools/IdentifierTables.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <set>

using namespace tovel;

namespace
{
// One group of constants beside the texts it must have. A member added to a group has to be added
// at the same place in expected, and to the group's count in the test below.
struct Table
{
    // Also the key into expectedCounts, so both spellings have to agree; a name not found there
    // goes without the count check.
    const char* name;
    // Kept in the order getAllIds returns them, because the test compares by index.
    juce::Array<juce::Identifier> ids;
    // Plain literals and not the constants themselves, or a changed constant would be compared
    // with itself.
    std::vector<const char*> expected;
};

// The stored texts, exact case and spelling included.
std::vector<Table> allTables()
{
    // clang-format off
    return {
        { "MarkdownLinkIds", MarkdownLinkIds::getAllIds(),
          { "URL", "LinkType", "Content", "Data", "FilePath" } },
        { "TovelSettings::FileIds", TovelSettings::FileIds::getAllIds(),
          { "ProjectSettings", "UserSettings", "CompilerSettings", "GeneralSettings", "AudioSettings",
            "MidiSettings", "ScriptingSettings", "OtherSettings", "DocSettings" } },
        { "TovelSettings::KeyIds", TovelSettings::KeyIds::getAllIds(),
          { "Name", "Version", "Description", "BundleIdentifier", "PluginCode", "EmbedAudioFiles",
            "EmbedImageFiles", "SupportFullDynamicsMULC", "AdditionalDspLibraries", "OSXStaticLibs",
            "WindowsStaticLibFolder", "ExtraDefinitionsWindows", "ExtraDefinitionsOSX",
            "ExtraDefinitionsIOS", "ExtraDefinitionsLinux", "AppGroupID", "RedirectSampleFolder",
            "AAXCategoryFX", "SupportMonoFX", "EnableMidiInputFX", "UseRawFrontend", "VST3Support",
            "ExpansionType", "LinkExpansionsToProject", "TovelPath", "VisualStudioVersion", "UseIPP",
            "LegacyCPUSupport", "RebuildPoolFiles", "Support32BitMacOS", "CustomNodePath", "Company",
            "CompanyCode", "CompanyURL", "CompanyCopyright", "TeamDevelopmentID", "EnableCallstack",
            "GlobalScriptPath", "CompileTimeout", "CodeFontSize", "EnableDebugMode", "GlobalSamplePath",
            "EnableAutosave", "AutosaveInterval", "AudioThreadGuardEnabled", "DocRepository",
            "RefreshOnStartup", "Driver", "Device", "Output", "Samplerate", "BufferSize", "MidiInput",
            "MidiChannels", "OnlineCheckHost", "OnlineCheckSecureHost" } },
        { "AudioFileLoopIds", AudioFileLoopIds::getAllIds(),
          { "SampleRate", "LoopEnabled", "LoopStart", "LoopEnd" } },
        { "ExpansionInfoIds", ExpansionInfoIds::getAllIds(),
          { "Name" } },
        { "SamplePropertyIds", SamplePropertyIds::getAllIds(),
          { "ID", "FileName", "Root", "HiKey", "LoKey", "LoVel", "HiVel", "RRGroup", "Volume", "Pan",
            "Normalized", "NormalizedPeak", "Pitch", "SampleStart", "SampleEnd", "SampleStartMod",
            "LoopStart", "LoopEnd", "LoopXFade", "LoopEnabled", "LowerVelocityXFade", "UpperVelocityXFade",
            "SampleState", "Reversed" } },
        { "JitOptimizationIds", JitOptimizationIds::getAllIds(),
          { "ConstantFolding", "Inlining", "DeadCodeElimination", "BinaryOpOptimisation" } },
        { "GraphPropertyIds", GraphPropertyIds::getAllIds(),
          { "Network", "Node", "Nodes", "NodeColour", "Comment", "CommentWidth", "Parameter", "Parameters",
            "Connections", "Connection", "Properties", "Property", "Public", "Converter", "StepSize",
            "MidPoint", "MinValue", "MaxValue", "Inverted", "EmbeddedData", "LowerLimit", "UpperLimit",
            "SkewFactor", "ShowParameters", "Bypassed", "SoulPatch", "DynamicBypass", "BypassRampTimeMs",
            "Value", "ID", "Index", "NodeId", "ParameterId", "Type", "Folded", "FactoryPath",
            "FreezedPath", "FreezedId", "NumChannels", "LockNumChannels", "ModulationTargets",
            "ModulationTarget", "ModulationChain", "ValueTarget", "OpType", "Expression", "Callback",
            "undefined", "FillMode", "AddToSignal", "UseMidi", "UseFreqDomain", "ResetValue",
            "UseResetValue", "RoutingMatrix", "SampleIndex", "File", "PublicComponent", "Code",
            "AllowSubBlocks", "Enabled" } },
        { "GraphConverterIds", GraphConverterIds::getAllIds(),
          { "Identity", "Decibel2Gain", "Gain2Decibel", "SubtractFromOne", "WetAmount", "DryAmount" } },
        { "GraphOperatorIds", GraphOperatorIds::getAllIds(),
          { "SetValue", "Multiply", "Add" } },
        { "HostTransportIds", HostTransportIds::getAllIds(),
          { "ppqPosition", "isPlaying" } },
        { "TimeSignatureIds", TimeSignatureIds::getAllIds(),
          { "Nominator", "Denominator", "NumBars", "LoopStart", "LoopEnd" } },
    };
    // clang-format on
}
} // namespace

TEST (IdentifierTables, MembersInOrderWithTheirExactTexts)
{
    // Written down apart from the lists: if a member vanished from both a group and its list,
    // those two would still match, but the count would not.
    const std::map<std::string, int> expectedCounts = {
        { "MarkdownLinkIds", 5 },
        { "TovelSettings::FileIds", 9 },
        { "TovelSettings::KeyIds", 56 },
        { "AudioFileLoopIds", 4 },
        { "SamplePropertyIds", 24 },
        { "JitOptimizationIds", 4 },
        { "GraphPropertyIds", 61 },
        { "GraphConverterIds", 6 },
        { "GraphOperatorIds", 3 },
        { "HostTransportIds", 2 },
        { "TimeSignatureIds", 5 },
    };

    // The returned vector lives until the loop ends, so the references into it stay valid.
    for (const auto& table : allTables())
    {
        // Puts the group's name on each failure in this pass, as the messages below give at most
        // an index.
        SCOPED_TRACE (table.name);

        // ExpansionInfoIds has no count, but its length is still held against its list below.
        if (auto it = expectedCounts.find (table.name); it != expectedCounts.end())
        {
            EXPECT_EQ (table.ids.size(), it->second);
        }

        // This has to be fatal: the loop below indexes expected by the size of ids and would read
        // past its end if the list were shorter.
        ASSERT_EQ (table.ids.size(), (int) table.expected.size());

        for (int i = 0; i < table.ids.size(); ++i)
            EXPECT_EQ (table.ids[i].toString(), table.expected[(size_t) i]) << "member " << i;

        // The comparison above would accept a text that stands twice in both the group and its
        // list. The check is per group, since texts may recur across groups: LoopStart appears in
        // three of them.
        std::set<juce::String> unique;

        for (const auto& id : table.ids)
            unique.insert (id.toString());

        EXPECT_EQ ((int) unique.size(), table.ids.size()) << "no member twice";
    }
}

TEST (IdentifierTables, ConstantsAreTheSameIdentifiersAsKeysReadFromStoredData)
{
    // The two keys differ only in the case of one letter and must stay distinct.
    EXPECT_NE (TovelSettings::KeyIds::Samplerate, AudioFileLoopIds::SampleRate);
    EXPECT_EQ (TovelSettings::KeyIds::Samplerate.toString(), "Samplerate");
    EXPECT_EQ (AudioFileLoopIds::SampleRate.toString(), "SampleRate");

    // Identifiers compare by identity: a key parsed from a file is the very same pooled string.
    auto xml = juce::parseXML ("<AudioSettings Samplerate=\"48000\" SampleRate=\"44100\"/>");
    // parseXML gives null for text it can't parse, and the next line dereferences the result.
    ASSERT_NE (xml, nullptr);
    // Attributes become properties in the order they are written, so Samplerate is property 0 and
    // SampleRate property 1.
    const auto tree = juce::ValueTree::fromXml (*xml);
    EXPECT_EQ (tree.getPropertyName (0), TovelSettings::KeyIds::Samplerate);
    EXPECT_EQ (tree.getPropertyName (0).getCharPointer().getAddress(), TovelSettings::KeyIds::Samplerate.getCharPointer().getAddress());
    EXPECT_EQ (tree.getPropertyName (1), AudioFileLoopIds::SampleRate);
    // The cast turns the stored text into a number; 48000 and not 44100 shows that the lookup kept
    // the two spellings apart.
    EXPECT_EQ ((int) tree[TovelSettings::KeyIds::Samplerate], 48000);

    // Equal although declared in two groups, because the same text leads to the same pooled
    // string.
    EXPECT_EQ (ExpansionInfoIds::Name, TovelSettings::KeyIds::Name) << "one general name key";
    EXPECT_EQ (lengthId.toString(), "length");
    // The singular forms exist beside Nodes and Parameters, so a slip of one letter would still
    // name a valid key.
    EXPECT_EQ (GraphPropertyIds::Node.toString(), "Node");
    EXPECT_EQ (GraphPropertyIds::Parameter.toString(), "Parameter");
}
