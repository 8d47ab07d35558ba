// Every XML the engine reads: the bytes go through the one parse function, into value trees, and
// as the settings files and an expansion info through their readers; the first byte picks which.
#include "FuzzSupport.h"
#include "core/controller/GlobalSettingManager.h"
#include "core/controller/ProductInfo.h"
#include "core/controller/TovelSettingsData.h"
#include "tools/SafeXml.h"

using namespace velmora;
using namespace tovel;

namespace
{
std::vector<juce::MemoryBlock> makeSeeds()
{
    std::vector<juce::MemoryBlock> seeds;

    auto add = [&seeds] (char selector, const juce::XmlElement& xml) {
        const auto text = xml.toString();
        juce::MemoryBlock seed (&selector, 1);
        seed.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
        seeds.push_back (seed);
    };

    // The settings file as the engine writes it.
    struct Settings : public GlobalSettingManager
    {
    } settings;
    add (1, *settings.createGeneralSettingsXml());

    // A sample map and a preset as value trees write them.
    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", "Seed", nullptr);
    map.setProperty ("SaveMode", 2, nullptr);
    juce::ValueTree sample ("sample");
    sample.setProperty ("FileName", "{PROJECT_FOLDER}a & b <c>.wav", nullptr);
    sample.setProperty ("Root", 60, nullptr);
    map.appendChild (sample, nullptr);
    add (0, *map.createXml());

    juce::ValueTree preset ("Preset");
    preset.appendChild (juce::ValueTree ("Modules"), nullptr);
    preset.appendChild (juce::ValueTree ("MidiAutomation"), nullptr);
    add (2, *preset.createXml());

    juce::XmlElement info ("ExpansionInfo");
    info.setAttribute ("Name", "Expansion \xc3\xa9t\xc3\xa9");
    info.setAttribute ("Version", "1.0.0");
    add (3, info);
    return seeds;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::getEnvironment();
    fuzz::writeSeedsIfAsked (makeSeeds);
    ProductInfo::getAppDataDirectory().createDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;

    switch (data[0] % 4)
    {
        case 0:
        {
            if (auto parsed = SafeXml::parse (data + 1, size - 1))
            {
                const auto tree = juce::ValueTree::fromXml (*parsed.xml);
                tree.createXml();
            }

            break;
        }
        case 1:
        case 2:
        {
            // The settings files through the settings manager and the settings model.
            const auto file = ProductInfo::getAppDataDirectory().getChildFile (data[0] % 4 == 1 ? "GeneralSettings.xml" : "DeviceSettings.xml");
            file.replaceWithData (data + 1, size - 1);

            struct Settings : public GlobalSettingManager
            {
            } settings;
            settings.restoreGlobalSettings();
            juce::String error;
            GlobalSettingManager::parseSettingsFile (file, &error);
            break;
        }
        default:
        {
            const auto text = SafeXml::parse (data + 1, size - 1);

            if (text.xml != nullptr)
                text.xml->getStringAttribute ("Name");

            break;
        }
    }

    return 0;
}
