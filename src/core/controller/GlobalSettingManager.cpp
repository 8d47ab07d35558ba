/*
 * Loads, holds and saves the per-user settings in "GeneralSettings.xml". Reading goes through
 * readSettingsFile, which tries to keep a copy of a file that can't be parsed and remembers the
 * reason; the values then land in the fields, with defaults for missing attributes. The destructor
 * writes the fields back, so changes made in between need no separate save. The scale factor also
 * has listeners, held as weak references and told only by setGlobalScaleFactor.
 */
#include "core/controller/GlobalSettingManager.h"

#include "core/controller/PresetFileHelpers.h"
#include "core/controller/ProductInfo.h"
#include "core/controller/TovelSettingsData.h"
#include "tools/SafeXml.h"

#include <cmath>

namespace tovel
{

namespace
{
// These names are the file format. Restoring and creating the XML share them, so after a rename
// the value in an existing file is no longer found and the default is used.
const juce::Identifier globalSettingsTag ("GLOBAL_SETTINGS");
const juce::Identifier diskModeId ("DISK_MODE");
const juce::Identifier scaleFactorId ("SCALE_FACTOR");
const juce::Identifier voiceAmountMultiplierId ("VOICE_AMOUNT_MULTIPLIER");
const juce::Identifier midiChannelsId ("MIDI_CHANNELS");
const juce::Identifier samplesFoundId ("SAMPLES_FOUND");
const juce::Identifier openGlId ("OPEN_GL");

// A zero, negative or non-numeric factor from a damaged file would make every editor unusable.
double sanitisedScaleFactor (double factor)
{
    // Text such as "abc" reads as 0 and becomes 1.0, as do -2 and infinity; 0.5 passes unchanged.
    return (std::isfinite (factor) && factor > 0.0) ? factor : 1.0;
}
} // namespace

GlobalSettingManager::GlobalSettingManager() = default;

GlobalSettingManager::~GlobalSettingManager()
{
    saveGeneralSettings();
    scaleFactorListeners.clear();
    settingsData.reset();
}

juce::File GlobalSettingManager::getSettingDirectory()
{
    return ProductInfo::getAppDataDirectory();
}

juce::File GlobalSettingManager::getGeneralSettingsFile()
{
    return getSettingDirectory().getChildFile ("GeneralSettings.xml");
}

std::unique_ptr<juce::XmlElement> GlobalSettingManager::parseSettingsFile (const juce::File& file, juce::String* error)
{
    if (! file.existsAsFile())
        return {};

    auto parsed = SafeXml::parse (file);

    // A missing file has already returned without an error text, so a caller that passes error can
    // tell a first start from a damaged file.
    if (parsed.xml == nullptr && error != nullptr)
        *error = "The settings file " + file.getFullPathName() + " can't be read (" + parsed.error + "); the defaults are used";

    return std::move (parsed.xml);
}

std::unique_ptr<juce::XmlElement> GlobalSettingManager::readSettingsFile (const juce::File& file)
{
    juce::String error;
    auto xml = parseSettingsFile (file, &error);

    if (error.isNotEmpty())
    {
        // The file is replaced by the defaults when the plug-in closes: its content stays beside.
        const auto kept = file.getSiblingFile (file.getFileName() + ".unreadable");

        if (file.copyFileTo (kept))
            error << " (the file is kept as " << kept.getFileName() << ")";

        unreadableSettingsFiles.addIfNotAlreadyThere (error);
    }

    return xml;
}

bool GlobalSettingManager::restoreGlobalSettings()
{
    auto xml = readSettingsFile (getGeneralSettingsFile());

    if (xml == nullptr)
        return false;

    diskMode = xml->getIntAttribute (diskModeId, 0);
    // Stored directly: a restored factor reaches no scale-factor listener, so code that needs it
    // has to ask getGlobalScaleFactor.
    scaleFactor = sanitisedScaleFactor (xml->getDoubleAttribute (scaleFactorId, 1.0));
    midiChannels = xml->getIntAttribute (midiChannelsId, 1);
    voiceAmountMultiplier.store (xml->getIntAttribute (voiceAmountMultiplierId, 2));
    useOpenGL = xml->getBoolAttribute (openGlId, false);
    samplesFound = xml->getBoolAttribute (samplesFoundId, false);
    return true;
}

// The fixed tempo is left out here and in restoreGlobalSettings, so this file does not carry it
// over to the next start.
std::unique_ptr<juce::XmlElement> GlobalSettingManager::createGeneralSettingsXml() const
{
    auto xml = std::make_unique<juce::XmlElement> (globalSettingsTag);

    xml->setAttribute (diskModeId, diskMode);
    xml->setAttribute (scaleFactorId, scaleFactor);
    xml->setAttribute (voiceAmountMultiplierId, voiceAmountMultiplier.load());
    xml->setAttribute (midiChannelsId, midiChannels);
    xml->setAttribute (samplesFoundId, samplesFound ? 1 : 0);
    xml->setAttribute (openGlId, useOpenGL ? 1 : 0);
    return xml;
}

bool GlobalSettingManager::saveGeneralSettings() const
{
    const auto file = getGeneralSettingsFile();

    if (! file.getParentDirectory().isDirectory())
        return false;

    // The toolkit's own writer takes a short write (a full disk) for success and moves the cut
    // file over the old one: write the same text through the checked, size-verified path.
    const auto text = createGeneralSettingsXml()->toString ({}).toStdString();
    return PresetFileHelpers::writeDataReplacing (text.data(), text.size(), file).wasOk();
}

void GlobalSettingManager::setGlobalScaleFactor (double newScaleFactor)
{
    if (newScaleFactor == scaleFactor)
        return;

    // Stored before anyone is told: a listener that asks getGlobalScaleFactor gets the new value,
    // and one that sets the same factor again returns at the check above instead of starting
    // another round.
    scaleFactor = newScaleFactor;

    // A listener may remove itself while it is told: call a snapshot.
    const auto snapshot = scaleFactorListeners;

    // The snapshot copies weak references, so a listener deleted by an earlier one in this round
    // reads as null and is skipped.
    for (const auto& l : snapshot)
        if (auto* listener = l.get())
            listener->scaleFactorChanged ((float) newScaleFactor);
}

void GlobalSettingManager::addScaleFactorListener (ScaleFactorListener* l)
{
    for (const auto& r : scaleFactorListeners)
        if (r.get() == l)
            return;

    scaleFactorListeners.add (l);
}

void GlobalSettingManager::removeScaleFactorListener (ScaleFactorListener* l)
{
    // Counts down because a removal shifts the later entries. Entries whose listener is gone are
    // cleared out on the way.
    for (int i = scaleFactorListeners.size(); --i >= 0;)
    {
        auto* existing = scaleFactorListeners.getReference (i).get();

        if (existing == nullptr || existing == l)
            scaleFactorListeners.remove (i);
    }
}

void GlobalSettingManager::setSettingsData (std::unique_ptr<TovelSettings::Data> newData)
{
    settingsData = std::move (newData);
}

void GlobalSettingManager::readScaleFactorAndOpenGL (const juce::XmlElement& e)
{
    scaleFactor = sanitisedScaleFactor (e.getDoubleAttribute (scaleFactorId, 1.0));
    useOpenGL = e.getBoolAttribute (openGlId, false);
}

bool GlobalSettingManager::isCallstackEnabled() const
{
    // The null check must come first; the setting itself is looked up again on each call, not
    // cached here.
    return settingsData != nullptr && (bool) settingsData->getSetting (TovelSettings::KeyIds::EnableCallstack);
}

} // namespace tovel
