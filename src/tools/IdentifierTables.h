#pragma once

#include <juce_core/juce_core.h>

/** The engine-wide identifier tables.

    Every constant is a juce::Identifier named after its text, created once per process before any
    code that reads it runs (inline variables: the first translation unit that includes this header
    initialises them) and compared by identity afterwards, so reads from any thread never allocate.
    The texts are stored formats: case and spelling are part of them. Each table also lists its
    members in order through getAllIds().
*/

// One list per table drives both the constants and getAllIds(), so the two cannot drift apart.
// clang-format off
#define TOVEL_DECLARE_IDENTIFIER(name) inline const juce::Identifier name (#name);
#define TOVEL_LIST_IDENTIFIER(name) name,
#define TOVEL_IDENTIFIER_TABLE(LIST)                                            \
    LIST (TOVEL_DECLARE_IDENTIFIER)                                             \
    /** The members in order. [any thread] allocates */                         \
    inline juce::Array<juce::Identifier> getAllIds() { return { LIST (TOVEL_LIST_IDENTIFIER) }; }

#define TOVEL_MARKDOWN_LINK_IDS(X) \
    X (URL) X (LinkType) X (Content) X (Data) X (FilePath)

#define TOVEL_SETTINGS_FILE_IDS(X) \
    X (ProjectSettings) X (UserSettings) X (CompilerSettings) X (GeneralSettings) \
    X (AudioSettings) X (MidiSettings) X (ScriptingSettings) X (OtherSettings) X (DocSettings)

#define TOVEL_SETTINGS_KEY_IDS(X) \
    X (Name) X (Version) X (Description) X (BundleIdentifier) X (PluginCode) \
    X (EmbedAudioFiles) X (EmbedImageFiles) X (SupportFullDynamicsMULC) \
    X (AdditionalDspLibraries) X (OSXStaticLibs) X (WindowsStaticLibFolder) \
    X (ExtraDefinitionsWindows) X (ExtraDefinitionsOSX) X (ExtraDefinitionsIOS) \
    X (ExtraDefinitionsLinux) X (AppGroupID) X (RedirectSampleFolder) X (AAXCategoryFX) \
    X (SupportMonoFX) X (EnableMidiInputFX) X (UseRawFrontend) X (VST3Support) \
    X (ExpansionType) X (LinkExpansionsToProject) X (TovelPath) X (VisualStudioVersion) \
    X (UseIPP) X (LegacyCPUSupport) X (RebuildPoolFiles) X (Support32BitMacOS) \
    X (CustomNodePath) X (Company) X (CompanyCode) X (CompanyURL) X (CompanyCopyright) \
    X (TeamDevelopmentID) X (EnableCallstack) X (GlobalScriptPath) X (CompileTimeout) \
    X (CodeFontSize) X (EnableDebugMode) X (GlobalSamplePath) X (EnableAutosave) \
    X (AutosaveInterval) X (AudioThreadGuardEnabled) X (DocRepository) X (RefreshOnStartup) \
    X (Driver) X (Device) X (Output) X (Samplerate) X (BufferSize) X (MidiInput) \
    X (MidiChannels) X (OnlineCheckHost) X (OnlineCheckSecureHost)

// Keys of "DocSettings" beyond the stored key table: the documentation server, the forum a
// page without a discussion entry links, and the six addresses that tell whether the machine
// is online.
#define TOVEL_DOC_ADDRESS_IDS(X) \
    X (DocumentationServer) X (DocumentationForum) X (ConnectivityCheck1) X (ConnectivityCheck2) \
    X (ConnectivityCheck3) X (ConnectivityCheck4) X (ConnectivityCheck5) X (ConnectivityCheck6)

#define TOVEL_AUDIO_FILE_LOOP_IDS(X) \
    X (SampleRate) X (LoopEnabled) X (LoopStart) X (LoopEnd)

#define TOVEL_EXPANSION_INFO_IDS(X) \
    X (Name)

#define TOVEL_SAMPLE_PROPERTY_IDS(X) \
    X (ID) X (FileName) X (Root) X (HiKey) X (LoKey) X (LoVel) X (HiVel) X (RRGroup) X (Volume) \
    X (Pan) X (Normalized) X (NormalizedPeak) X (Pitch) X (SampleStart) X (SampleEnd) \
    X (SampleStartMod) X (LoopStart) X (LoopEnd) X (LoopXFade) X (LoopEnabled) \
    X (LowerVelocityXFade) X (UpperVelocityXFade) X (SampleState) X (Reversed)

#define TOVEL_JIT_OPTIMIZATION_IDS(X) \
    X (ConstantFolding) X (Inlining) X (DeadCodeElimination) X (BinaryOpOptimisation)

#define TOVEL_GRAPH_PROPERTY_IDS(X) \
    X (Network) X (Node) X (Nodes) X (NodeColour) X (Comment) X (CommentWidth) X (Parameter) \
    X (Parameters) X (Connections) X (Connection) X (Properties) X (Property) X (Public) \
    X (Converter) X (StepSize) X (MidPoint) X (MinValue) X (MaxValue) X (Inverted) \
    X (EmbeddedData) X (LowerLimit) X (UpperLimit) X (SkewFactor) X (ShowParameters) \
    X (Bypassed) X (SoulPatch) X (DynamicBypass) X (BypassRampTimeMs) X (Value) X (ID) \
    X (Index) X (NodeId) X (ParameterId) X (Type) X (Folded) X (FactoryPath) X (FreezedPath) \
    X (FreezedId) X (NumChannels) X (LockNumChannels) X (ModulationTargets) \
    X (ModulationTarget) X (ModulationChain) X (ValueTarget) X (OpType) X (Expression) \
    X (Callback) X (undefined) X (FillMode) X (AddToSignal) X (UseMidi) X (UseFreqDomain) \
    X (ResetValue) X (UseResetValue) X (RoutingMatrix) X (SampleIndex) X (File) \
    X (PublicComponent) X (Code) X (AllowSubBlocks) X (Enabled)

#define TOVEL_GRAPH_CONVERTER_IDS(X) \
    X (Identity) X (Decibel2Gain) X (Gain2Decibel) X (SubtractFromOne) X (WetAmount) \
    X (DryAmount)

#define TOVEL_GRAPH_OPERATOR_IDS(X) \
    X (SetValue) X (Multiply) X (Add)

#define TOVEL_HOST_TRANSPORT_IDS(X) \
    X (ppqPosition) X (isPlaying)

#define TOVEL_TIME_SIGNATURE_IDS(X) \
    X (Nominator) X (Denominator) X (NumBars) X (LoopStart) X (LoopEnd)

// clang-format on

namespace tovel
{

/** The documentation viewer's link records. */
namespace MarkdownLinkIds
{
TOVEL_IDENTIFIER_TABLE (TOVEL_MARKDOWN_LINK_IDS)
} // namespace MarkdownLinkIds

namespace TovelSettings
{

/** The settings groups of the settings tree. */
namespace FileIds
{
TOVEL_IDENTIFIER_TABLE (TOVEL_SETTINGS_FILE_IDS)
} // namespace FileIds

/** The keys of the settings tree. "Samplerate" here and "SampleRate" of the audio-file
    loop keys are different keys. */
namespace KeyIds
{
TOVEL_IDENTIFIER_TABLE (TOVEL_SETTINGS_KEY_IDS)
} // namespace KeyIds

/** The documentation addresses, keys of "DocSettings". */
namespace DocAddressIds
{
TOVEL_IDENTIFIER_TABLE (TOVEL_DOC_ADDRESS_IDS)
} // namespace DocAddressIds

} // namespace TovelSettings

/** Sample rate and loop range that accompany an audio file of the audio-file pool. */
namespace AudioFileLoopIds
{
TOVEL_IDENTIFIER_TABLE (TOVEL_AUDIO_FILE_LOOP_IDS)
} // namespace AudioFileLoopIds

/** Keys of an expansion's information tree; "Name" is also the general name key of the
    plug-in state, pools, panels and graph nodes. */
namespace ExpansionInfoIds
{
TOVEL_IDENTIFIER_TABLE (TOVEL_EXPANSION_INFO_IDS)
} // namespace ExpansionInfoIds

/** The sampler's sample properties in sample maps. */
namespace SamplePropertyIds
{
TOVEL_IDENTIFIER_TABLE (TOVEL_SAMPLE_PROPERTY_IDS)
} // namespace SamplePropertyIds

/** The JIT compiler's optimisation passes. */
namespace JitOptimizationIds
{
TOVEL_IDENTIFIER_TABLE (TOVEL_JIT_OPTIMIZATION_IDS)
} // namespace JitOptimizationIds

/** Value-tree types and properties of node-graph networks, nodes, parameters and
    connections; "Node" and "Parameter" are also the object names of the graph's script objects. */
namespace GraphPropertyIds
{
TOVEL_IDENTIFIER_TABLE (TOVEL_GRAPH_PROPERTY_IDS)
} // namespace GraphPropertyIds

/** Names of the value converters of graph parameter connections. */
namespace GraphConverterIds
{
TOVEL_IDENTIFIER_TABLE (TOVEL_GRAPH_CONVERTER_IDS)
} // namespace GraphConverterIds

/** Names of the operators of graph parameter connections. */
namespace GraphOperatorIds
{
TOVEL_IDENTIFIER_TABLE (TOVEL_GRAPH_OPERATOR_IDS)
} // namespace GraphOperatorIds

/** Properties of the main controller's host-info object that the sound generators read for
    the host's transport. */
namespace HostTransportIds
{
TOVEL_IDENTIFIER_TABLE (TOVEL_HOST_TRANSPORT_IDS)
} // namespace HostTransportIds

/** Properties of a MIDI sequence's time signature as a script object. */
namespace TimeSignatureIds
{
TOVEL_IDENTIFIER_TABLE (TOVEL_TIME_SIGNATURE_IDS)
} // namespace TimeSignatureIds

/** The property under which the script interpreter's dot operator answers the length of an
    array, a buffer or a string. */
inline const juce::Identifier lengthId ("length");

} // namespace tovel

#undef TOVEL_MARKDOWN_LINK_IDS
#undef TOVEL_SETTINGS_FILE_IDS
#undef TOVEL_SETTINGS_KEY_IDS
#undef TOVEL_DOC_ADDRESS_IDS
#undef TOVEL_AUDIO_FILE_LOOP_IDS
#undef TOVEL_EXPANSION_INFO_IDS
#undef TOVEL_SAMPLE_PROPERTY_IDS
#undef TOVEL_JIT_OPTIMIZATION_IDS
#undef TOVEL_GRAPH_PROPERTY_IDS
#undef TOVEL_GRAPH_CONVERTER_IDS
#undef TOVEL_GRAPH_OPERATOR_IDS
#undef TOVEL_HOST_TRANSPORT_IDS
#undef TOVEL_TIME_SIGNATURE_IDS
#undef TOVEL_IDENTIFIER_TABLE
#undef TOVEL_LIST_IDENTIFIER
#undef TOVEL_DECLARE_IDENTIFIER
