// velmora-winhost: the Windows deliverable's test host (Wine in CI), over the toolkit's VST3
// hosting. Loads a VST3 plug-in, reports its name and outputs, plays a MIDI file through it into
// a 32-bit float WAV and round-trips its state chunk:
//   velmora-winhost <plug-in DLL> <MIDI file> <WAV file> [--tail seconds] [--block samples]
// The plug-in DLL is the file inside the bundle (Contents/x86_64-win/<name>.vst3). Exits with 1
// when the plug-in does not load, renders silence or a non-finite sample, or its state does not
// survive the round trip.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
// The Linux test host's rate, so that the two deliverables' renders of one piece compare.
constexpr double sampleRate = 48000.0;

struct Options
{
    juce::File plugin, midi, wav;
    double tailSeconds = 3.0;
    int blockSize = 512;
};

[[noreturn]] void fail (const juce::String& message)
{
    std::fprintf (stderr, "velmora-winhost: %s\n", message.toRawUTF8());
    std::fflush (stderr);
    std::exit (1);
}

Options parse (const juce::StringArray& args)
{
    if (args.size() < 3)
        fail ("usage: velmora-winhost <plug-in DLL> <MIDI file> <WAV file> [--tail seconds] [--block samples]");

    Options o;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    o.plugin = cwd.getChildFile (args[0]);
    o.midi = cwd.getChildFile (args[1]);
    o.wav = cwd.getChildFile (args[2]);

    for (int i = 3; i + 1 < args.size(); i += 2)
    {
        if (args[i] == "--tail")
            o.tailSeconds = args[i + 1].getDoubleValue();
        else if (args[i] == "--block")
            o.blockSize = args[i + 1].getIntValue();
        else
            fail ("unknown option " + args[i]);
    }

    if (o.blockSize <= 0 || o.blockSize > 8192 || o.tailSeconds < 0.0 || o.tailSeconds > 60.0)
        fail ("block size must be 1..8192 and tail 0..60 s");

    return o;
}

// Every track of the file on one time line, in seconds.
juce::MidiMessageSequence readMidi (const juce::File& file)
{
    juce::FileInputStream in (file);
    juce::MidiFile midiFile;
    if (! in.openedOk() || ! midiFile.readFrom (in))
        fail ("cannot read the MIDI file " + file.getFullPathName());

    midiFile.convertTimestampTicksToSeconds();
    juce::MidiMessageSequence all;
    for (int t = 0; t < midiFile.getNumTracks(); ++t)
        all.addSequence (*midiFile.getTrack (t), 0.0);
    all.updateMatchedPairs();
    return all;
}

std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& plugin, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, plugin.getFullPathName());
    if (types.isEmpty())
        fail ("no VST3 plug-in in " + plugin.getFullPathName());

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    if (instance == nullptr)
        fail ("cannot create " + types[0]->name + ": " + error);
    return instance;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        fail ("cannot write " + file.getFullPathName());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        fail ("cannot write a WAV file to " + file.getFullPathName());
    stream.release(); // the writer owns it now

    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        fail ("cannot write " + file.getFullPathName());
}

int run (const Options& options)
{
    const auto midi = readMidi (options.midi);
    auto plugin = load (options.plugin, options.blockSize);

    plugin->enableAllBuses();
    plugin->setNonRealtime (true);
    plugin->prepareToPlay (sampleRate, options.blockSize);

    const int numOutputs = plugin->getTotalNumOutputChannels();
    std::printf ("name: %s\noutputs: %d\n", plugin->getName().toRawUTF8(), numOutputs);
    if (numOutputs < 1)
        fail ("the plug-in has no outputs");

    const double endSeconds = midi.getEndTime() + options.tailSeconds;
    const int totalSamples = (int) std::ceil (endSeconds * sampleRate);
    juce::AudioBuffer<float> result (numOutputs, totalSamples);
    result.clear();

    juce::AudioBuffer<float> block (juce::jmax (numOutputs, plugin->getTotalNumInputChannels()), options.blockSize);
    juce::MidiBuffer events;
    int next = 0;

    for (int start = 0; start < totalSamples; start += options.blockSize)
    {
        events.clear();
        for (; next < midi.getNumEvents(); ++next)
        {
            const auto& message = midi.getEventPointer (next)->message;
            const auto at = (int) std::llround (message.getTimeStamp() * sampleRate);
            if (at >= start + options.blockSize)
                break;
            if (! message.isMetaEvent())
                events.addEvent (message, juce::jmax (0, at - start));
        }

        block.clear();
        plugin->processBlock (block, events);
        const int n = juce::jmin (options.blockSize, totalSamples - start);
        for (int c = 0; c < numOutputs; ++c)
            result.copyFrom (c, start, block, c, 0, n);
    }

    int nonFinite = 0;
    for (int c = 0; c < numOutputs; ++c)
        for (int i = 0; i < totalSamples; ++i)
            nonFinite += std::isfinite (result.getSample (c, i)) ? 0 : 1;

    const float peak = result.getMagnitude (0, totalSamples);
    std::printf ("rendered %d samples (%.2f s) peak %.4f rms %.4f non-finite %d\n", totalSamples, endSeconds, peak,
                 result.getRMSLevel (0, 0, totalSamples), nonFinite);
    writeWav (options.wav, result);

    // The host's project stores the chunk and hands it back on load: it must come back the same.
    juce::MemoryBlock saved, restored;
    plugin->getStateInformation (saved);
    plugin->setStateInformation (saved.getData(), (int) saved.getSize());
    plugin->getStateInformation (restored);
    const bool sameState = saved.getSize() > 0 && saved == restored;
    std::printf ("state: %d bytes, %s\n", (int) saved.getSize(), sameState ? "round trip identical" : "round trip differs");

    plugin->releaseResources();
    plugin.reset();
    std::fflush (stdout);

    if (nonFinite > 0)
        fail ("the render holds non-finite samples");
    if (peak <= 0.0f)
        fail ("the render is silent");
    if (! sameState)
        fail ("the state chunk did not survive a round trip");
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const juce::ScopedJuceInitialiser_GUI toolkit;
    return run (parse (args));
}
