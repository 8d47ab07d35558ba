// Makes mulc fixtures for tests and the demo instrument.
//
//   velmora_mulc_fixture encode --out DIR [--monolith ID] [--map FILE] [--full-dynamics]
//                               [--root-key N] INPUT...
//   velmora_mulc_fixture decode INPUT OUTPUT.wav [--length N]
//
// INPUT is a WAV or FLAC file, or synthetic audio: synth:tone:FREQ:SECONDS, synth:noise:SECONDS,
// synth:silence:SECONDS (append :mono for one channel; default stereo, 44.1 kHz).
// Without --monolith every input becomes DIR/<name>.mulc; with it, all inputs go back to back
// into DIR/<ID with "/" as "_">.ch1 and --map writes the matching "samplemap" XML.
// 16-bit input is carried over exactly (decode gives back the same 16-bit WAV), except -32768,
// which the format's range (-32767 to 32767) cannot hold: it comes back as -32767, and encode
// says how many it met. A mulc file's length is whole blocks of 4096; --length cuts the decoded
// WAV to the material's true length.

#include "codec/MulcCodec.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>

namespace
{
// One input held in memory as float audio. The name is reused by encode and makeSampleMap, so the
// written file name and the map's FileName agree.
struct Sample
{
    juce::String name;
    juce::AudioBuffer<float> audio;
    double sampleRate = 44100.0;
};

// Returns the process exit code 1, so a caller can report and leave with a single return
// statement.
int fail (const juce::String& message)
{
    std::cerr << "velmora_mulc_fixture: " << message << std::endl;
    return 1;
}

// Builds audio from a spec such as synth:tone:440:2. The index goes into the name, which keeps two
// equal specs from overwriting each other, and also seeds the noise.
std::optional<Sample> synthesise (const juce::String& spec, int index)
{
    auto parts = juce::StringArray::fromTokens (spec, ":", "");
    const bool mono = parts[parts.size() - 1] == "mono";

    if (mono)
        parts.remove (parts.size() - 1);

    // An out-of-range index into a StringArray gives an empty string, which reads as 0.0, so a
    // spec with missing fields is rejected by the check below.
    const auto kind = parts[1];
    const double frequency = kind == "tone" ? parts[2].getDoubleValue() : 0.0;
    // A tone carries its frequency at index 2, which moves the seconds to index 3; noise and
    // silence have the seconds at index 2.
    const double seconds = parts[kind == "tone" ? 3 : 2].getDoubleValue();

    if (seconds <= 0.0 || (kind == "tone" && frequency <= 0.0) || (kind != "tone" && kind != "noise" && kind != "silence"))
        return std::nullopt;

    Sample s;
    s.name = "synth_" + juce::String (index) + "_" + kind;
    s.audio.setSize (mono ? 1 : 2, (int) (seconds * s.sampleRate));
    s.audio.clear();
    // A fixed seed makes the noise repeatable from run to run. The one generator runs on across
    // the channels, so left and right get different noise.
    juce::Random random (index + 1);

    for (int c = 0; c < s.audio.getNumChannels(); ++c)
    {
        for (int i = 0; i < s.audio.getNumSamples(); ++i)
        {
            const double t = i / s.sampleRate;
            double v = 0.0;

            // Six harmonics with amplitude 1/h, where higher ones decay faster (rates 2.5 to 7.5
            // per second). Adding c shifts the second channel by one radian, so swapped or
            // duplicated channels show up.
            if (kind == "tone")
                for (int h = 1; h <= 6; ++h)
                    v += std::sin (2.0 * juce::MathConstants<double>::pi * frequency * h * t + c) * std::exp (-t * (1.5 + h)) / h;
            else if (kind == "noise")
                v = (random.nextDouble() * 2.0 - 1.0) * std::exp (-t * 8.0);

            s.audio.setSample (c, i, (float) (0.5 * v));
        }
    }

    return s;
}

// Gives nullopt when no registered format can read the file or when it has more than two channels.
std::optional<Sample> load (juce::AudioFormatManager& formats, const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || reader->numChannels < 1 || reader->numChannels > 2)
        return std::nullopt;

    Sample s;
    s.name = file.getFileNameWithoutExtension();
    s.sampleRate = reader->sampleRate;
    const int n = (int) reader->lengthInSamples;
    s.audio.setSize ((int) reader->numChannels, n);

    // A count above zero is reported but is not an error; the sample is still used.
    if (const int outOfRange = mulc::readForLosslessWriting (*reader, s.audio, 0, 0, n); outOfRange > 0)
        std::cout << "note: " << file.getFileName() << ": " << outOfRange
                  << " samples at -32768 are stored as -32767 (the format holds -32767 to 32767)" << std::endl;

    return s;
}

// Writes the samples back to back into one file and appends each start position to offsets. The
// writer takes its rate and channel count from the first sample, so the list must not be empty and
// the caller has to check that the channel counts match.
bool writeMulc (mulc::TovelLosslessAudioFormat& format, const juce::File& file, const std::vector<Sample>& samples,
                bool fullDynamics, std::vector<juce::int64>& offsets)
{
    // createOutputStream appends to an existing file, so an old fixture has to go first.
    file.deleteFile();
    auto out = file.createOutputStream();

    if (out == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (out.get(), samples.front().sampleRate,
                                                                             (unsigned int) samples.front().audio.getNumChannels(), 16, {}, 0));

    if (writer == nullptr)
        return false;

    // The writer owns the stream from here on. Releasing it before the null check would leak it
    // when no writer was created.
    out.release();

    auto& mulcWriter = static_cast<mulc::TovelLosslessAudioFormatWriter&> (*writer);
    auto options = mulc::MulcEncoder::CompressorOptions::getPreset();
    options.normalisationMode = fullDynamics ? 2 : 0;
    mulcWriter.setOptions (options);

    // Every write ends on a block edge, so each sample starts at a multiple of 4096.
    juce::int64 position = 0;

    for (const auto& s : samples)
    {
        offsets.push_back (position);

        if (! writer->writeFromAudioSampleBuffer (s.audio, 0, s.audio.getNumSamples()))
            return false;

        // Rounds up to whole blocks: 5000 samples give (5000 + 4095) / 4096 = 2 blocks, so the
        // next sample starts at 8192, while exactly 4096 samples stay one block.
        position += (s.audio.getNumSamples() + 4095) / 4096 * 4096;
    }

    return writer->flush();
}

// Expects offsets to run parallel to samples; they are read only for a monolith.
juce::XmlElement makeSampleMap (const juce::String& id, const std::vector<Sample>& samples, const std::vector<juce::int64>& offsets,
                                int rootKey, bool monolith)
{
    juce::XmlElement map ("samplemap");
    map.setAttribute ("ID", id);
    map.setAttribute ("SaveMode", monolith ? 2 : 0);
    map.setAttribute ("RRGroupAmount", 1);
    map.setAttribute ("MicPositions", ";");

    if (monolith)
        map.setAttribute ("MonolithReference", id);

    for (size_t i = 0; i < samples.size(); ++i)
    {
        auto* sample = map.createNewChildElement ("sample");
        // Each sample gets a single key, counted up from the root key. Keys stop at 127: a root of
        // 126 with three samples gives 126, 127 and 127.
        const int key = juce::jlimit (0, 127, rootKey + (int) i);
        sample->setAttribute ("ID", (int) i);
        sample->setAttribute ("FileName", "{PROJECT_FOLDER}" + samples[i].name + (monolith ? ".wav" : ".mulc"));
        sample->setAttribute ("Root", key);
        sample->setAttribute ("LoKey", key);
        sample->setAttribute ("HiKey", key);
        sample->setAttribute ("LoVel", 0);
        sample->setAttribute ("HiVel", 127);
        sample->setAttribute ("RRGroup", 1);

        if (monolith)
        {
            // Passed as text because setAttribute has no 64-bit integer overload. The offset is
            // block-aligned, whereas the length below is the true sample count without padding.
            sample->setAttribute ("MonolithOffset", juce::String (offsets[i]));
            sample->setAttribute ("MonolithLength", samples[i].audio.getNumSamples());
            sample->setAttribute ("SampleRate", samples[i].sampleRate);
        }
    }

    return map;
}

// Loads all inputs before writing anything, so an unreadable input ends the run before any audio
// file is replaced.
int encode (const juce::StringArray& args)
{
    juce::File outDir, mapFile;
    juce::String monolithId;
    bool fullDynamics = false;
    int rootKey = 60;
    juce::StringArray inputs;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];

        // An option that takes a value is recognised only when another argument follows; as the
        // last argument it drops through to the inputs. The ++i consumes the value.
        if (a == "--out" && i + 1 < args.size())
            outDir = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
        else if (a == "--map" && i + 1 < args.size())
            mapFile = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
        else if (a == "--monolith" && i + 1 < args.size())
            monolithId = args[++i];
        else if (a == "--root-key" && i + 1 < args.size())
            rootKey = args[++i].getIntValue();
        else if (a == "--full-dynamics")
            fullDynamics = true;
        else
            inputs.add (a);
    }

    if (outDir == juce::File() || inputs.isEmpty())
        return fail ("encode needs --out DIR and at least one input");

    outDir.createDirectory();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::vector<Sample> samples;

    for (int i = 0; i < inputs.size(); ++i)
    {
        auto sample = inputs[i].startsWith ("synth:") ? synthesise (inputs[i], i)
                                                      : load (formats, juce::File::getCurrentWorkingDirectory().getChildFile (inputs[i]));

        if (! sample)
            return fail ("cannot read input " + inputs[i]);

        samples.push_back (std::move (*sample));
    }

    mulc::TovelLosslessAudioFormat format;
    std::vector<juce::int64> offsets;

    if (monolithId.isNotEmpty())
    {
        // One writer with one channel count serves the whole monolith, so a mix of mono and stereo
        // is refused before the file is touched.
        for (const auto& s : samples)
            if (s.audio.getNumChannels() != samples.front().audio.getNumChannels())
                return fail ("all inputs of a monolith need the same channel count");

        const auto file = outDir.getChildFile (monolithId.replaceCharacter ('/', '_') + ".ch1");

        if (! writeMulc (format, file, samples, fullDynamics, offsets))
            return fail ("cannot write " + file.getFullPathName());

        std::cout << file.getFullPathName() << std::endl;
    }
    else
    {
        for (const auto& s : samples)
        {
            std::vector<juce::int64> ignored;
            const auto file = outDir.getChildFile (s.name + ".mulc");

            // The single-element list makes a file of its own for this sample, so its start
            // position is 0 and the list writeMulc fills can be dropped.
            if (! writeMulc (format, file, { s }, fullDynamics, ignored))
                return fail ("cannot write " + file.getFullPathName());

            offsets.push_back (0);
            std::cout << file.getFullPathName() << std::endl;
        }
    }

    // Comes last because the map needs the offsets collected while writing.
    if (mapFile != juce::File())
    {
        const auto id = monolithId.isNotEmpty() ? monolithId : mapFile.getFileNameWithoutExtension();

        if (! makeSampleMap (id, samples, offsets, rootKey, monolithId.isNotEmpty()).writeTo (mapFile))
            return fail ("cannot write " + mapFile.getFullPathName());

        std::cout << mapFile.getFullPathName() << std::endl;
    }

    return 0;
}

// Takes its arguments by value because it removes --length and its number, which leaves the two
// paths in order wherever the option stood.
int decode (juce::StringArray args)
{
    // Negative means no length was asked for; 0 counts as a real request.
    int requestedLength = -1;

    if (const int i = args.indexOf ("--length"); i >= 0 && i + 1 < args.size())
    {
        requestedLength = args[i + 1].getIntValue();
        args.removeRange (i, 2);
    }

    if (args.size() != 2)
        return fail ("decode needs INPUT and OUTPUT.wav");

    const auto inputFile = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    const auto outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);

    mulc::TovelLosslessAudioFormat format;
    std::unique_ptr<mulc::TovelLosslessAudioFormatReader> reader;

    // The reader takes over the stream, and the true flag has it deleted if opening fails. A file
    // that cannot be opened leaves the reader null for the check below.
    if (auto in = inputFile.createInputStream())
        reader.reset (static_cast<mulc::TovelLosslessAudioFormatReader*> (format.createReaderFor (in.release(), true)));

    if (reader == nullptr || reader->numChannels < 1 || reader->numChannels > 2)
        return fail ("not a readable mulc file: " + inputFile.getFullPathName());

    const int channels = (int) reader->numChannels;
    // The length can only shorten: with 8192 samples in the file, a request for 5000 gives 5000
    // and one for 9000 gives 8192.
    const int n = requestedLength >= 0 ? std::min (requestedLength, (int) reader->lengthInSamples) : (int) reader->lengthInSamples;
    tovel::HybridSampleBuffer decoded (false, channels, n);

    if (reader->getReaderState().isHeaderless())
        reader->readRawIntoSampleBuffer (decoded, 0, channels, 0, channels, n);
    else if (! reader->getReaderState().readIntoSampleBuffer (decoded, channels, 0, 0, n))
        return fail (reader->getLastError().getErrorMessage());

    decoded.flushNormalisationInfo();

    std::vector<int> ints ((size_t) n * (size_t) channels);
    // The writer expects a null-terminated list of channel pointers. Channel 0 fills the first n
    // values and channel 1 the next n; for mono the list ends after one entry.
    const int* pointers[] = { ints.data(), channels > 1 ? ints.data() + n : nullptr, nullptr };

    // The writer takes full-scale 32-bit integers and keeps the upper 16 bits, so 1000 becomes
    // 65536000 and is stored as 1000 again. Even -32767 * 65536 still fits an int.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            ints[(size_t) (c * n + i)] = (int) *static_cast<const int16_t*> (decoded.getReadPointer (c, i)) * 65536;

    outputFile.deleteFile();
    auto out = outputFile.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (out != nullptr ? wav.createWriterFor (out.get(), reader->sampleRate, (unsigned int) channels, 16, {}, 0) : nullptr);

    if (writer == nullptr)
        return fail ("cannot write " + outputFile.getFullPathName());

    // As in writeMulc, ownership passes only once a writer exists. Destroying the writer on return
    // completes the WAV header.
    out.release();
    return writer->write (pointers, n) ? 0 : fail ("cannot write " + outputFile.getFullPathName());
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;

    // Starts at 2 because argv[1] is the command.
    for (int i = 2; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const juce::String command = argc > 1 ? juce::String::fromUTF8 (argv[1]) : juce::String();

    if (command == "encode")
        return encode (args);

    if (command == "decode")
        return decode (args);

    // Reached with no command as well as with an unknown one, since a missing command becomes an
    // empty string.
    return fail ("usage: velmora_mulc_fixture encode|decode ... (see the comment at the top of MulcFixtureTool.cpp)");
}
