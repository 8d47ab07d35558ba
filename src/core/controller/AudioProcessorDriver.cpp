/*
 * Reads display settings at start-up, saves the device state on destruction and applies device
 * choices in between. The sample rate, block size, device name and output pair setters share one
 * read-change-apply helper, while the device type goes straight to the device manager. Each of
 * these paths checks for a missing device manager first.
 */
#include "core/controller/AudioProcessorDriver.h"

namespace tovel
{

AudioProcessorDriver::AudioProcessorDriver()
{
    if (auto xml = readSettingsFile (getDeviceSettingsFile()))
        readScaleFactorAndOpenGL (*xml);
}

AudioProcessorDriver::~AudioProcessorDriver()
{
    if (deviceManager != nullptr)
    {
        // The manager returns null when it has no explicit settings to store, and then the file is
        // left as it is.
        if (auto state = deviceManager->createStateXml())
            state->writeTo (getDeviceSettingsFile(), {});
    }

    callback.reset();
    deviceManager.reset();
}

juce::File AudioProcessorDriver::getDeviceSettingsFile()
{
    return getSettingDirectory().getChildFile ("DeviceSettings.xml");
}

juce::BigInteger AudioProcessorDriver::getMidiInputState() const
{
    juce::BigInteger state;

    if (deviceManager == nullptr)
        return state;

    const auto inputs = juce::MidiInput::getAvailableDevices();

    // Bits follow the order of the list fetched just above: with inputs 0 and 2 enabled the result
    // is binary 101, or 5.
    for (int i = 0; i < inputs.size(); ++i)
        state.setBit (i, deviceManager->isMidiInputDeviceEnabled (inputs[i].identifier));

    return state;
}

juce::StringArray AudioProcessorDriver::getChannelPairs (juce::AudioIODevice* device)
{
    juce::StringArray pairs;

    if (device == nullptr)
        return pairs;

    const auto names = device->getOutputChannelNames();

    for (int i = 0; i < names.size(); i += 2)
    {
        if (i + 1 >= names.size())
        {
            pairs.add (names[i].trim());
            break;
        }

        const auto& a = names[i];
        const auto& b = names[i + 1];
        int common = 0;

        // Finds the shared prefix, ignoring case. "Output 1" and "Output 2" share seven
        // characters, giving "Output 1 + 2". "In 11" and "In 12" share four, and the step back to
        // the space leaves three, giving "In 11 + 12". With no shared whitespace the prefix drops
        // to zero and both names appear in full.
        while (common < a.length() - 1 && common < b.length() && juce::CharacterFunctions::toLowerCase (a[common]) == juce::CharacterFunctions::toLowerCase (b[common]))
            ++common;

        // The split falls only after whitespace, so "In 11" and "In 12" keep their tens.
        while (common > 0 && ! juce::CharacterFunctions::isWhitespace (a[common - 1]))
            --common;

        pairs.add (a.trim() + " + " + b.substring (common).trim());
    }

    return pairs;
}

void AudioProcessorDriver::setAudioDeviceType (const juce::String& typeName)
{
    if (deviceManager != nullptr)
        deviceManager->setCurrentAudioDeviceType (typeName, true);
}

void AudioProcessorDriver::setAudioDevice (const juce::String& deviceName)
{
    changeSetup ([&] (juce::AudioDeviceManager::AudioDeviceSetup& s) { s.outputDeviceName = deviceName; });
}

void AudioProcessorDriver::setOutputChannelPair (int pairIndex)
{
    if (pairIndex < 0)
        return;

    changeSetup ([pairIndex] (juce::AudioDeviceManager::AudioDeviceSetup& s) {
        // While the default flag is set, the device manager picks the channels itself and ignores
        // the mask below. Pair 1 sets bits 2 and 3.
        s.useDefaultOutputChannels = false;
        s.outputChannels.clear();
        s.outputChannels.setRange (pairIndex * 2, 2, true); });
}

void AudioProcessorDriver::setCurrentSampleRate (double newSampleRate)
{
    changeSetup ([newSampleRate] (juce::AudioDeviceManager::AudioDeviceSetup& s) { s.sampleRate = newSampleRate; });
}

void AudioProcessorDriver::setCurrentBlockSize (int newBlockSize)
{
    changeSetup ([newBlockSize] (juce::AudioDeviceManager::AudioDeviceSetup& s) { s.bufferSize = newBlockSize; });
}

void AudioProcessorDriver::changeSetup (const std::function<void (juce::AudioDeviceManager::AudioDeviceSetup&)>& change)
{
    if (deviceManager == nullptr)
        return;

    // Starting from the current setup keeps every field the change does not touch. Passing true
    // marks the result as an explicit choice, which the manager then includes in its saved state.
    auto setup = deviceManager->getAudioDeviceSetup();
    change (setup);
    deviceManager->setAudioDeviceSetup (setup, true);
}

} // namespace tovel
