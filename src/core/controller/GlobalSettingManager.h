#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace tovel
{

namespace TovelSettings
{
class Data;
}

/** The plug-in's per-user settings: a base of the plug-in processor, beside its main controller.

    Holds the disk mode, the sample-check result, the fixed tempo, the voice amount multiplier,
    the MIDI channel mask, the OpenGL wish and the interface scale factor, plus the general
    settings model (TovelSettings::Data). "GeneralSettings.xml" in the per-user folder is read
    once after start-up (restoreGlobalSettings) and written once by the destructor, so two
    instances in one process overwrite each other's file in the order they close.

    Threads: the fields are set on the message thread; the voice amount multiplier is atomic
    because sound generators read it from the loading thread too, and the fixed tempo is read by
    the engine block through getFixedTempoSource().
*/
class GlobalSettingManager
{
public:
    /** Told when the interface scale factor changes. */
    class ScaleFactorListener
    {
    public:
        virtual ~ScaleFactorListener() = default;

        /** [message thread] */
        virtual void scaleFactorChanged (float newScaleFactor) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (ScaleFactorListener)
    };

    /** Start values: disk mode 0, samples not found, no fixed tempo (-1), voice amount
        multiplier 2, MIDI channel mask 1 (all channels), no OpenGL, no settings data, scale
        factor 1. Reads nothing. */
    GlobalSettingManager();

    /** [message thread] Writes "GeneralSettings.xml" (a failed write is ignored), empties the
        listener list and deletes the settings data. */
    virtual ~GlobalSettingManager();

    //==============================================================================
    /** [any thread] The per-user application-data folder (created when missing). */
    static juce::File getSettingDirectory();

    /** [any thread] "GeneralSettings.xml" in the per-user folder. */
    static juce::File getGeneralSettingsFile();

    /** [any thread] The file's document element, or null when the file is missing or is no
        well-formed XML (SafeXml: malformed files are refused in bounded time). For a file that
        exists but can't be used, the reason goes into error when given. Reads the file;
        allocates. */
    static std::unique_ptr<juce::XmlElement> parseSettingsFile (const juce::File& file, juce::String* error = nullptr);

    /** The settings files this object found unreadable while reading them (one text each, file
        and reason), for the start-up to report; the defaults stood in. */
    const juce::StringArray& getUnreadableSettingsFiles() const noexcept { return unreadableSettingsFiles; }

    /** [message thread] Reads "GeneralSettings.xml" into the fields: "DISK_MODE",
        "SCALE_FACTOR", "MIDI_CHANNELS", "VOICE_AMOUNT_MULTIPLIER", "OPEN_GL" and
        "SAMPLES_FOUND", each with its start value when absent. Returns false, changing nothing,
        when the file is missing or does not parse. Applying the values (disk mode, channel
        filter, sample check) is the caller's start-up step. Reads a file; allocates. */
    bool restoreGlobalSettings();

    /** The "GLOBAL_SETTINGS" element of the current fields, attributes in the file's order.
        [any thread] allocates */
    std::unique_ptr<juce::XmlElement> createGeneralSettingsXml() const;

    /** [message thread] Writes "GeneralSettings.xml" (UTF-8, no DTD); false when the folder or
        the file cannot be written. */
    bool saveGeneralSettings() const;

    //==============================================================================
    int getDiskMode() const noexcept { return diskMode; }

    /** Stores the mode only: the settings window then calls
        MainController::SampleManager::setDiskMode. */
    void setDiskMode (int newDiskMode) noexcept { diskMode = newDiskMode; }

    bool getSamplesFound() const noexcept { return samplesFound; }
    void setSamplesFound (bool found) noexcept { samplesFound = found; }

    /** Beats per minute that override the host tempo when above 0; -1 follows the host. */
    double getFixedTempo() const noexcept { return fixedTempo.load(); }
    void setFixedTempo (double newTempo) noexcept { fixedTempo.store (newTempo); }

    /** Where the engine block reads the fixed tempo (MainController::setFixedTempoSource); atomic
        because a state restore writes it while the audio thread reads it. */
    const std::atomic<double>* getFixedTempoSource() const noexcept { return &fixedTempo; }

    /** [any thread, wait-free] */
    int getVoiceAmountMultiplier() const noexcept { return voiceAmountMultiplier.load(); }

    /** [any thread, wait-free] Stores the value; sound generators pick it up the next time
        their voice limit is set. */
    void setVoiceAmountMultiplier (int newMultiplier) noexcept { voiceAmountMultiplier.store (newMultiplier); }

    /** The MIDI channel filter mask: bit 0 all channels, bits 1 to 16 channels 1 to 16. */
    int getMidiChannelMask() const noexcept { return midiChannels; }
    void setMidiChannelMask (int newMask) noexcept { midiChannels = newMask; }

    bool useOpenGLRenderer() const noexcept { return useOpenGL; }
    void setUseOpenGLRenderer (bool shouldUseOpenGL) noexcept { useOpenGL = shouldUseOpenGL; }

    double getGlobalScaleFactor() const noexcept { return scaleFactor; }

    /** [message thread] Stores the factor and, when it changed, tells every live scale-factor
        listener (as a float). */
    void setGlobalScaleFactor (double newScaleFactor);

    /** [message thread] Adds the listener once. */
    void addScaleFactorListener (ScaleFactorListener* l);
    void removeScaleFactorListener (ScaleFactorListener* l);

    //==============================================================================
    /** The general settings model; null until the plug-in processor installs it. */
    TovelSettings::Data* getSettingsData() const noexcept { return settingsData.get(); }

    /** The "EnableCallstack" setting (false while there is no settings data); script processors
        ask it when they are created. [any thread] May allocate. */
    bool isCallstackEnabled() const;

    /** [message thread] Takes ownership (deleting any previous data). */
    void setSettingsData (std::unique_ptr<TovelSettings::Data> newData);

protected:
    /** Sets the scale factor and the OpenGL wish from an element's "SCALE_FACTOR" and
        "OPEN_GL" attributes (1.0 and false when absent). */
    void readScaleFactorAndOpenGL (const juce::XmlElement& e);

    /** parseSettingsFile, remembering an unreadable file for getUnreadableSettingsFiles. */
    std::unique_ptr<juce::XmlElement> readSettingsFile (const juce::File& file);

private:
    /** The settings as the file holds them (empty when there is no readable file): closing
        writes the file only when the fields differ. */
    mutable juce::String settingsOnDisk;

    juce::StringArray unreadableSettingsFiles;
    int diskMode = 0;
    bool samplesFound = false;
    std::atomic<double> fixedTempo { -1.0 };
    std::atomic<int> voiceAmountMultiplier { 2 };
    int midiChannels = 1;
    bool useOpenGL = false;
    std::unique_ptr<TovelSettings::Data> settingsData;
    double scaleFactor = 1.0;
    juce::Array<juce::WeakReference<ScaleFactorListener>> scaleFactorListeners;

    JUCE_DECLARE_NON_COPYABLE (GlobalSettingManager)
};

} // namespace tovel
