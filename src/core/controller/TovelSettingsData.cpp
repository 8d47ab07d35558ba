#include "core/controller/TovelSettingsData.h"

#include "core/controller/AudioProcessorDriver.h"
#include "core/controller/MainController.h"
#include "core/controller/ProductInfo.h"
#include "core/diagnostics/DebugLogger.h"

namespace tovel::TovelSettings
{

namespace
{
const juce::Identifier valueId ("value");

using namespace KeyIds;

bool isOneOf (const juce::Identifier& id, std::initializer_list<juce::Identifier> ids)
{
    for (const auto& i : ids)
        if (id == i)
            return true;

    return false;
}

/** The name of the output pair that holds the device's highest active output channel. */
juce::String getOutputPairName (juce::AudioIODevice& device)
{
    const auto active = device.getActiveOutputChannels();
    const int highest = active.getHighestBit();

    if (highest < 0)
        return {};

    const int pairIndex = (highest - 1) / 2;
    const auto names = device.getOutputChannelNames();
    const auto first = names[pairIndex * 2];
    const auto second = names[pairIndex * 2 + 1];

    return second.isEmpty() ? first : first + " + " + second;
}
} // namespace

Data::Data (MainController* m) : SafeChangeBroadcaster ("Settings"), mc (m)
{
    for (const auto& id : getAllFileIds())
        data.addChild (juce::ValueTree (id), -1, nullptr);
}

Data::~Data() = default;

juce::String Data::getDefaultDocumentationAddress (const juce::Identifier& key)
{
    using namespace DocAddressIds;

    if (key == DocumentationServer)
        return "https://docs.quarnwell.com/velmora/";

    if (key == DocumentationForum)
        return "https://forum.quarnwell.com/c/velmora/";

    // Widely reachable sites: one of them answering means the machine is online.
    const char* checks[] = { "https://www.google.com/", "https://www.amazon.com/", "https://www.wikipedia.org/",
                             "https://www.cloudflare.com/", "https://www.github.com/", "https://www.debian.org/" };
    const juce::Identifier checkIds[] = { ConnectivityCheck1, ConnectivityCheck2, ConnectivityCheck3,
                                          ConnectivityCheck4, ConnectivityCheck5, ConnectivityCheck6 };

    for (int i = 0; i < 6; ++i)
        if (key == checkIds[i])
            return checks[i];

    return {};
}

juce::Array<juce::Identifier> Data::getAllFileIds()
{
    return { FileIds::OtherSettings, FileIds::AudioSettings, FileIds::MidiSettings };
}

juce::Array<juce::Identifier> Data::getKeysForFileId (const juce::Identifier& fileId)
{
    if (fileId == FileIds::ProjectSettings)
        return { Name, Version, Description, BundleIdentifier, PluginCode, EmbedAudioFiles, EmbedImageFiles,
                 SupportFullDynamicsMULC, AdditionalDspLibraries, OSXStaticLibs, WindowsStaticLibFolder,
                 ExtraDefinitionsWindows, ExtraDefinitionsOSX, ExtraDefinitionsIOS, ExtraDefinitionsLinux,
                 AppGroupID, RedirectSampleFolder, AAXCategoryFX, SupportMonoFX, EnableMidiInputFX, VST3Support,
                 UseRawFrontend, ExpansionType, LinkExpansionsToProject };

    if (fileId == FileIds::UserSettings)
        return { Company, CompanyCode, CompanyURL, CompanyCopyright, TeamDevelopmentID };

    if (fileId == FileIds::CompilerSettings)
        return { TovelPath, VisualStudioVersion, UseIPP, LegacyCPUSupport, RebuildPoolFiles, Support32BitMacOS, CustomNodePath };

    if (fileId == FileIds::ScriptingSettings)
        return { EnableCallstack, GlobalScriptPath, CompileTimeout, CodeFontSize, EnableDebugMode, OnlineCheckHost, OnlineCheckSecureHost };

    if (fileId == FileIds::OtherSettings)
        return { GlobalSamplePath, EnableAutosave, AutosaveInterval, AudioThreadGuardEnabled };

    if (fileId == FileIds::DocSettings)
    {
        juce::Array<juce::Identifier> keys { DocRepository, RefreshOnStartup };
        keys.addArray (DocAddressIds::getAllIds());
        return keys;
    }

    return {};
}

juce::File Data::getFileForId (const juce::Identifier& fileId)
{
    if (fileId == FileIds::AudioSettings || fileId == FileIds::MidiSettings)
        return ProductInfo::getAppDataDirectory().getChildFile ("DeviceSettings.xml");

    if (fileId == FileIds::GeneralSettings)
        return ProductInfo::getAppDataDirectory().getChildFile ("GeneralSettings.xml");

    return {};
}

void Data::loadSettingsFiles()
{
    for (const auto& fileId : getAllFileIds())
    {
        juce::ValueTree group (fileId);
        const auto file = getFileForId (fileId);

        if (file != juce::File())
        {
            if (auto xml = GlobalSettingManager::parseSettingsFile (file))
            {
                auto loaded = juce::ValueTree::fromXml (*xml);

                // The device manager's "DEVICESETUP" state (and any other foreign root) stays out
                // of the settings tree: a group is only ever replaced by a tree of its own type,
                // so the root never holds two groups of one type.
                if (loaded.hasType (fileId))
                    group = loaded;
            }
        }

        const auto existing = data.getChildWithName (fileId);

        if (existing.isValid())
        {
            const int index = data.indexOf (existing);
            data.removeChild (index, nullptr);
            data.addChild (group, index, nullptr);
        }
        else
        {
            data.addChild (group, -1, nullptr);
        }

        for (const auto& key : getKeysForFileId (fileId))
        {
            if (! group.getChildWithName (key).isValid())
            {
                juce::ValueTree child (key);
                child.setProperty (valueId, getDefaultSetting (key), nullptr);
                group.addChild (child, -1, nullptr);
            }
        }
    }
}

juce::var Data::getSetting (const juce::Identifier& key) const
{
    for (const auto& group : data)
    {
        const auto child = group.getChildWithName (key);

        if (! child.isValid())
            continue;

        const auto value = child.getProperty (valueId);

        if (value.isString())
        {
            if (value.toString() == "Yes")
                return true;

            if (value.toString() == "No")
                return false;
        }

        return value;
    }

    return getDefaultSetting (key);
}

juce::var Data::getDefaultSetting (const juce::Identifier& key) const
{
    auto* driver = dynamic_cast<AudioProcessorDriver*> (mc);
    auto* deviceManager = driver != nullptr ? driver->getDeviceManager() : nullptr;
    auto* device = deviceManager != nullptr ? deviceManager->getCurrentAudioDevice() : nullptr;

    if (key == Version)
        return "1.0.0";

    if (key == PluginCode || key == CompanyCode)
        return "Abcd";

    if (isOneOf (key, { EmbedAudioFiles, EmbedImageFiles, EnableAutosave, AudioThreadGuardEnabled, RefreshOnStartup, UseIPP, RebuildPoolFiles, Support32BitMacOS }))
        return "Yes";

    if (isOneOf (key, { SupportFullDynamicsMULC, SupportMonoFX, EnableMidiInputFX, VST3Support, UseRawFrontend, LinkExpansionsToProject, EnableCallstack, LegacyCPUSupport }))
        return "No";

    if (key == AAXCategoryFX)
        return "AAX_ePlugInCategory_Modulation";

    if (key == ExpansionType)
        return "Disabled";

    if (key == AutosaveInterval)
        return 5;

    if (key == CodeFontSize)
        return 17.0;

    if (key == CompileTimeout)
        return 5.0;

    // The hosts a script's Server asks whether the machine is online: plain HTTP on the first
    // (its "/generate_204" page), HTTPS on the second.
    if (key == OnlineCheckHost)
        return "connectivitycheck.gstatic.com";

    if (key == OnlineCheckSecureHost)
        return "www.google.com";

    if (key == GlobalSamplePath || key == DocRepository)
        return juce::String();

    if (key == GlobalScriptPath)
    {
        auto scripts = ProductInfo::getAppDataDirectory().getChildFile ("scripts");

        if (! scripts.isDirectory())
            scripts.createDirectory();

        return scripts.getFullPathName();
    }

    if (key == EnableDebugMode)
        return (mc != nullptr && mc->getDebugLogger().isLogging()) ? "Yes" : "No";

    if (key == BundleIdentifier)
        return ProductInfo::bundleIdentifier;

    if (key == Company)
        return ProductInfo::companyName;

    if (key == CompanyURL)
        return ProductInfo::companyUrl;

    if (key == CompanyCopyright)
        return "(c) 2024, Quarnwell";

    if (key == VisualStudioVersion)
        return "Visual Studio 2022";

    if (key == Driver)
        return deviceManager != nullptr ? juce::var (deviceManager->getCurrentAudioDeviceType()) : juce::var();

    if (key == Device)
        return device != nullptr ? device->getName() : juce::String ("No Device");

    if (key == Output)
        return device != nullptr ? getOutputPairName (*device) : juce::String();

    if (key == Samplerate)
        return (device != nullptr && driver->getAudioPlayer() != nullptr) ? juce::var (device->getCurrentSampleRate()) : juce::var();

    if (key == BufferSize)
        return (device != nullptr && driver->getAudioPlayer() != nullptr) ? juce::var (device->getCurrentBufferSizeSamples()) : juce::var();

    if (key == MidiInput)
    {
        juce::int64 mask = 0;

        if (deviceManager != nullptr)
        {
            const auto inputs = juce::MidiInput::getAvailableDevices();

            for (int i = 0; i < juce::jmin (64, inputs.size()); ++i)
                if (deviceManager->isMidiInputDeviceEnabled (inputs[i].identifier))
                    mask |= (juce::int64) 1 << i;
        }

        return mask;
    }

    if (auto address = getDefaultDocumentationAddress (key); address.isNotEmpty())
        return address;

    if (key == MidiChannels)
    {
        auto* settings = dynamic_cast<GlobalSettingManager*> (mc);

        if (settings == nullptr)
            return {};

        // Only bits 0 (all channels) to 16 name a list entry.
        const int highest = juce::BigInteger (settings->getMidiChannelMask() & 0x1ffff).getHighestBit();

        if (highest < 0)
            return juce::String();

        return highest == 0 ? juce::String ("All channels") : "Channel " + juce::String (highest);
    }

    return {};
}

} // namespace tovel::TovelSettings
