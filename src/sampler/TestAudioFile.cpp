#include "sampler/TestAudioFile.h"

#include "tools/FileTools.h"

namespace tovel
{

juce::Result TestAudioFile::loadTestAudioFile (const juce::File& file, juce::AudioBuffer<float>& destination, double& speed)
{
    destination.setSize (0, 0);
    speed = 0.0;

    if (! file.existsAsFile())
        return juce::Result::fail ("File " + file.getFullPathName() + " does not exist");

    const auto cannotOpen = juce::Result::fail ("File " + file.getFileName() + " can not be opened");

    // A FIFO would block the open and a device would never end: only a regular file is read.
    auto stream = openRegularFile (file);

    if (stream == nullptr)
        return cannotOpen;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));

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

    // The whole file is made in memory first: a file stream reports no error for the bytes it
    // only writes when it is closed, so a full disk would leave a cut-off file in place.
    juce::MemoryBlock data;

    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> stream (new juce::MemoryOutputStream (data, false));
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, (unsigned int) buffer.getNumChannels(), 16, {}, 0));

        if (writer == nullptr)
            return cannotWrite;

        // The writer owns the stream from here on.
        stream.release();

        if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
            return cannotWrite;
    }

    juce::TemporaryFile temporary (file);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk() || ! out.write (data.getData(), data.getSize()))
            return cannotWrite;

        out.flush();

        if (out.getStatus().failed())
            return cannotWrite;
    }

    // A short write is no error of the stream: the size on disk tells.
    if (temporary.getFile().getSize() != (juce::int64) data.getSize())
        return cannotWrite;

    return temporary.overwriteTargetFileWithTemporary() ? juce::Result::ok() : cannotWrite;
}

} // namespace tovel
