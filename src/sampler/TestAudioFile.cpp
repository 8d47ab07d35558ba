#include "sampler/TestAudioFile.h"

namespace tovel
{

juce::Result TestAudioFile::loadTestAudioFile (const juce::File& file, juce::AudioBuffer<float>& destination, double& speed)
{
    destination.setSize (0, 0);
    speed = 0.0;

    if (! file.existsAsFile())
        return juce::Result::fail ("File " + file.getFullPathName() + " does not exist");

    const auto cannotOpen = juce::Result::fail ("File " + file.getFileName() + " can not be opened");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || reader->numChannels == 0 || reader->lengthInSamples < 0 || reader->sampleRate <= 0.0)
        return cannotOpen;

    // The header's length and channel count come from the file: a lying header must not make
    // us allocate gigabytes.
    if (reader->lengthInSamples > maxSamples / (juce::int64) reader->numChannels)
        return juce::Result::fail ("File " + file.getFileName() + " is too long");

    const auto numSamples = (int) reader->lengthInSamples;
    destination.setSize ((int) reader->numChannels, numSamples);
    destination.clear();

    const auto start = juce::Time::getMillisecondCounterHiRes();

    if (! reader->read (&destination, 0, numSamples, 0, true, true))
    {
        destination.setSize (0, 0);
        return cannotOpen;
    }

    const auto elapsedSeconds = juce::jmax (1.0e-6, (juce::Time::getMillisecondCounterHiRes() - start) * 0.001);
    speed = ((double) numSamples / reader->sampleRate) / elapsedSeconds;
    juce::Logger::writeToLog ("PCM Decoding Performance: " + juce::String (speed, 1) + "x realtime");
    return juce::Result::ok();
}

juce::Result dumpBufferAsWav (const juce::AudioBuffer<float>& buffer, const juce::File& file)
{
    const auto cannotWrite = juce::Result::fail ("Can't write " + file.getFullPathName());

    if (buffer.getNumChannels() <= 0)
        return cannotWrite;

    juce::TemporaryFile temporary (file);

    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> stream (temporary.getFile().createOutputStream());

        if (stream == nullptr)
            return cannotWrite;

        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, (unsigned int) buffer.getNumChannels(), 16, {}, 0));

        if (writer == nullptr)
            return cannotWrite;

        // The writer owns the stream from here on.
        stream.release();

        if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
            return cannotWrite;
    }

    return temporary.overwriteTargetFileWithTemporary() ? juce::Result::ok() : cannotWrite;
}

} // namespace tovel
