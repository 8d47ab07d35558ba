/*
 * Plays a MIDI schedule through a plug-in into an audio buffer, measures such a buffer and saves
 * it as WAV. render checks the request, prepares host and plug-in, then for each block sets the
 * position, sends the events and processes. The plug-in must already be open, and its host object
 * is shared with the callbacks it makes while rendering. measureLevels and writeFloatWav need only
 * the finished audio.
 */
#include "Renderer.h"

#include "HostError.h"
#include "VstEventList.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace velmora::vsthost
{

juce::AudioBuffer<float> render (PluginInstance& plugin, const MidiSchedule& schedule, const RenderOptions& options)
{
    const int numOutputs = plugin.getEffect().numOutputs;
    const int numInputs = plugin.getEffect().numInputs;
    // Zero asks for the default: a mono plug-in gives one channel, one with eight outputs gives
    // defaultOutputChannels.
    const int numChannels = options.numChannels > 0 ? options.numChannels : std::min (defaultOutputChannels, numOutputs);

    if (numOutputs <= 0)
        throw HostError ("the plug-in has no audio outputs");

    if (numChannels > numOutputs)
        throw HostError ("cannot write " + std::to_string (numChannels) + " channels: the plug-in has " + std::to_string (numOutputs) + " output(s)");

    if (options.blockSize <= 0)
        throw HostError ("the block size must be positive");

    // A 2 s tail at 48 kHz adds 96,000 samples after the last MIDI event.
    const auto tailSamples = static_cast<std::int64_t> (std::llround (options.tailSeconds * schedule.sampleRate));
    const auto totalSamples = schedule.endSample + tailSamples;

    // A test render is seconds long; hours mean a broken or hostile MIDI file, not a job to try.
    constexpr double maxRenderSeconds = 3600.0;

    // At 48 kHz the hour is the tighter limit, 172,800,000 samples. The int maximum takes over
    // only above roughly 596 kHz and keeps the later casts to int in range.
    if (totalSamples > std::min<double> (maxRenderSeconds * schedule.sampleRate, std::numeric_limits<int>::max()))
    {
        char message[128];
        std::snprintf (message, sizeof (message), "the MIDI file plus tail lasts %.1f s; renders are limited to %.0f s",
                       (double) totalSamples / schedule.sampleRate, maxRenderSeconds);
        throw HostError (message);
    }

    // Every channel the plug-in has gets a buffer, even those not written: it may write them all.
    // Plain vectors rather than AudioBuffers: an AudioBuffer marked clear would ignore what the
    // plug-in wrote through the raw pointers.
    std::vector<std::vector<float>> inputs (static_cast<size_t> (std::max (numInputs, 1)), std::vector<float> (static_cast<size_t> (options.blockSize)));
    std::vector<std::vector<float>> outputs (static_cast<size_t> (numOutputs), std::vector<float> (static_cast<size_t> (options.blockSize)));
    // These point into the vectors above, which must not be resized while the plug-in uses them.
    std::vector<float*> inputPointers, outputPointers;

    for (auto& channel : inputs)
        inputPointers.push_back (channel.data());

    for (auto& channel : outputs)
        outputPointers.push_back (channel.data());

    juce::AudioBuffer<float> result (numChannels, static_cast<int> (totalSamples));
    result.clear();

    // Tempo map and position are in place before the plug-in resumes, because it may ask the host
    // for the time from then on.
    auto& host = plugin.getHost();
    host.setTempoMap (schedule.tempoMap);
    host.setSamplePosition (0);

    plugin.setSampleRate (schedule.sampleRate);
    plugin.setBlockSize (options.blockSize);
    plugin.resume();
    plugin.startProcessing();

    BlockEventCursor cursor (schedule.events);
    std::vector<BlockMidiEvent> blockEvents;
    // Lives outside the loop because the list passed to processEvents has to stay valid until
    // processReplacing returns.
    VstEventList eventList;
    const juce::ScopedNoDenormals noDenormals;

    for (std::int64_t blockStart = 0; blockStart < totalSamples; blockStart += options.blockSize)
    {
        host.setSamplePosition (blockStart);
        cursor.collect (blockStart, options.blockSize, blockEvents);

        if (! blockEvents.empty())
            plugin.processEvents (eventList.fill (blockEvents));

        // Cleared for every block: inputs stay silent even if the plug-in wrote to them, and an
        // output it leaves untouched does not repeat the previous block.
        for (auto* channels : { &inputs, &outputs })
            for (auto& channel : *channels)
                std::fill (channel.begin(), channel.end(), 0.0f);

        plugin.processReplacing (inputPointers.data(), outputPointers.data(), options.blockSize);

        // The plug-in is always given a full block and only the copy is shortened. With 1000
        // samples in blocks of 512, the second block starts at 512 and contributes 488.
        const int toCopy = static_cast<int> (std::min<std::int64_t> (options.blockSize, totalSamples - blockStart));

        for (int c = 0; c < numChannels; ++c)
            result.copyFrom (c, static_cast<int> (blockStart), outputs[static_cast<size_t> (c)].data(), toCopy);
    }

    // If processing throws, these two calls are skipped and the PluginInstance destructor does the
    // same work.
    plugin.stopProcessing();
    plugin.suspend();
    return result;
}

// Gives one entry per channel. Samples 0.6 and -0.8 have a peak of 0.8, a mean square of 0.5 and
// an RMS of about 0.707. Denormals are counted but still take part in both figures. The sum is
// kept in double so that small squares are not lost in a long render.
std::vector<ChannelLevels> measureLevels (const juce::AudioBuffer<float>& audio)
{
    std::vector<ChannelLevels> levels;

    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const float* samples = audio.getReadPointer (c);
        ChannelLevels channel;
        double sumOfSquares = 0.0;

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto kind = std::fpclassify (samples[i]);

            // A NaN would slip through the maximum unseen: it is counted instead.
            if (kind == FP_NAN || kind == FP_INFINITE)
            {
                ++channel.numNonFinite;
                continue;
            }

            if (kind == FP_SUBNORMAL)
                ++channel.numDenormals;

            channel.peak = std::max (channel.peak, std::abs (samples[i]));
            sumOfSquares += static_cast<double> (samples[i]) * samples[i];
        }

        // The guard avoids dividing by zero for an empty buffer, which reports zero levels.
        const double meanSquare = audio.getNumSamples() > 0 ? sumOfSquares / audio.getNumSamples() : 0.0;
        channel.rms = static_cast<float> (std::sqrt (meanSquare));
        levels.push_back (channel);
    }

    return levels;
}

void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const auto path = file.getFullPathName().toStdString();

    if (! file.getParentDirectory().isDirectory())
        throw HostError ("cannot write " + path + ": the folder does not exist");

    // FileOutputStream appends to an existing file.
    if (file.exists() && ! file.deleteFile())
        throw HostError ("cannot replace " + path);

    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (! stream->openedOk())
        throw HostError ("cannot write " + path + ": " + stream->getStatus().getErrorMessage().toStdString());

    juce::WavAudioFormat wav;
    // At 32 bits JUCE's WAV writer stores floats. It returns null for a format it cannot write, in
    // which case the stream still belongs to the unique_ptr here.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                          static_cast<unsigned int> (audio.getNumChannels()),
                                                                          32, {}, 0));

    if (writer == nullptr)
        throw HostError ("cannot write a WAV file with " + std::to_string (audio.getNumChannels()) + " channels to " + path);

    stream.release(); // the writer owns it now

    // The result is kept until the writer is gone, so the file is closed before a failure is
    // thrown.
    const bool written = writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    writer.reset(); // finishes the header

    if (! written)
        throw HostError ("cannot write " + path);
}

} // namespace velmora::vsthost
