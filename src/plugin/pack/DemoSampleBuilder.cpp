// Tooling, not part of the plug-in: makes the demo instrument's samples on the user's machine,
// so no audio is kept in the repository.
//
//   velmora_demo_samples map <output.xml>
//   velmora_demo_samples midi <map.xml> <output.mid>
//   velmora_demo_samples synth <map.xml> <output.wav>
//   velmora_demo_samples monolith <map.xml> <takes.wav> <output folder>
//
// "map" writes the demo's sample map (the plan: zones, velocity layers, round-robin takes and
// where each take lies in the monolith). Every take has the same fixed length, so the monolith
// offsets follow from the plan alone and the map can be kept in the repository.
// "midi" writes one MIDI file that plays every take of the map one after the other, one slot
// each, for a sound-font renderer; "synth" writes the same slots synthesised, for machines
// without one. "monolith" cuts the slots out of the rendered WAV, fades each take's end and
// encodes them back to back into the map's monolith file (<MonolithReference>.ch1), checking
// that every take lands where the map says. The monolith is written under a temporary name and
// renamed when complete, and its bytes depend only on the input. A 16-bit render goes into the
// monolith exactly, except -32768, which the format cannot hold (it becomes -32767; the tool
// says how many it met).

#include "codec/MulcCodec.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>

namespace
{
namespace demo
{
constexpr const char* mapId = "DemoPiano";
constexpr double sampleRate = 44100.0;
constexpr int numChannels = 2;

/** Each take lasts takeLength samples; in the rendered WAV it starts a slot of slotLength. */
constexpr int takeLength = 110250;      // 2.5 s
constexpr int slotLength = 132300;      // 3.0 s: the renderer's release ends inside the slot
constexpr int noteLength = 88200;       // 2.0 s held in the slot
constexpr int fadeLength = 11025;       // 0.25 s fade at the end of each take
constexpr int monolithBlockSize = 4096; // the monolith starts every sample on a block edge

constexpr int lowestRoot = 24;  // C1
constexpr int highestRoot = 96; // C7
constexpr int rootSpacing = 4;

struct Layer
{
    int loVel, hiVel, renderVelocity;
};

constexpr Layer layers[] = { { 1, 63, 48 }, { 64, 99, 84 }, { 100, 127, 116 } };
constexpr int numTakes = 2;

/** The second take is a slightly detuned repeat, so round robin is audible. */
constexpr double detuneCentsPerTake = 6.0;
} // namespace demo

int fail (const juce::String& message)
{
    std::cerr << "velmora_demo_samples: " << message << std::endl;
    return 1;
}

juce::int64 paddedLength (juce::int64 n)
{
    return (n + demo::monolithBlockSize - 1) / demo::monolithBlockSize * demo::monolithBlockSize;
}

/** What the renderers need of one take; it travels in the take's file name,
    "{PROJECT_FOLDER}DemoPiano/n060_v084_t2.wav". */
struct Take
{
    int note = 60, velocity = 100, take = 1;

    juce::String getFileName() const
    {
        return juce::String ("{PROJECT_FOLDER}") + demo::mapId + "/n" + juce::String (note).paddedLeft ('0', 3) + "_v" + juce::String (velocity).paddedLeft ('0', 3) + "_t" + juce::String (take) + ".wav";
    }

    static std::optional<Take> fromFileName (const juce::String& fileName)
    {
        const auto name = fileName.fromLastOccurrenceOf ("/", false, false).upToLastOccurrenceOf (".", false, false);
        const auto parts = juce::StringArray::fromTokens (name, "_", "");

        if (parts.size() != 3 || ! parts[0].startsWith ("n") || ! parts[1].startsWith ("v") || ! parts[2].startsWith ("t"))
            return std::nullopt;

        Take t { parts[0].substring (1).getIntValue(), parts[1].substring (1).getIntValue(), parts[2].substring (1).getIntValue() };

        if (! juce::isPositiveAndBelow (t.note, 128) || t.velocity < 1 || t.velocity > 127 || t.take < 1 || t.take > demo::numTakes)
            return std::nullopt;

        return t;
    }

    double getDetuneCents() const { return (take - 1) * demo::detuneCentsPerTake; }
};

std::unique_ptr<juce::XmlElement> makeMap()
{
    auto map = std::make_unique<juce::XmlElement> ("samplemap");
    map->setAttribute ("ID", demo::mapId);
    map->setAttribute ("SaveMode", 2);
    map->setAttribute ("RRGroupAmount", demo::numTakes);
    map->setAttribute ("MicPositions", ";");
    map->setAttribute ("MonolithReference", demo::mapId);

    int index = 0;

    for (int root = demo::lowestRoot; root <= demo::highestRoot; root += demo::rootSpacing)
    {
        // Each zone reaches two semitones down and one up from its root; the outer zones cover
        // the rest of the keyboard.
        const int loKey = root == demo::lowestRoot ? 0 : root - 2;
        const int hiKey = root == demo::highestRoot ? 127 : root + 1;

        for (const auto& layer : demo::layers)
        {
            for (int take = 1; take <= demo::numTakes; ++take)
            {
                auto* s = map->createNewChildElement ("sample");
                s->setAttribute ("ID", index);
                s->setAttribute ("FileName", Take { root, layer.renderVelocity, take }.getFileName());
                s->setAttribute ("Root", root);
                s->setAttribute ("LoKey", loKey);
                s->setAttribute ("HiKey", hiKey);
                s->setAttribute ("LoVel", layer.loVel);
                s->setAttribute ("HiVel", layer.hiVel);
                s->setAttribute ("RRGroup", take);
                s->setAttribute ("SampleStart", 0);
                s->setAttribute ("SampleEnd", demo::takeLength);
                s->setAttribute ("MonolithOffset", juce::String (index * paddedLength (demo::takeLength)));
                s->setAttribute ("MonolithLength", demo::takeLength);
                s->setAttribute ("SampleRate", demo::sampleRate);
                ++index;
            }
        }
    }

    return map;
}

/** The takes of a map in map order; empty (with an error) when the map is not a demo map. */
std::vector<Take> readTakes (const juce::File& mapFile, juce::XmlElement& map, juce::String& error)
{
    std::vector<Take> takes;

    for (auto* s : map.getChildWithTagNameIterator ("sample"))
    {
        auto take = Take::fromFileName (s->getStringAttribute ("FileName"));

        if (! take)
        {
            error = mapFile.getFullPathName() + ": sample " + juce::String ((int) takes.size()) + " has no demo take name";
            return {};
        }

        takes.push_back (*take);
    }

    if (takes.empty())
        error = mapFile.getFullPathName() + " has no samples";

    return takes;
}

std::unique_ptr<juce::XmlElement> parseMap (const juce::File& file, juce::String& error)
{
    auto xml = juce::parseXML (file);

    if (xml == nullptr || ! xml->hasTagName ("samplemap"))
        error = file.getFullPathName() + " is no sample map";

    return xml;
}

int writeMidi (const std::vector<Take>& takes, const juce::File& output)
{
    // Seconds as ticks: 1000 ticks per quarter at the default 120 bpm make 2000 ticks a second.
    constexpr double ticksPerSecond = 2000.0;
    juce::MidiMessageSequence track;

    track.addEvent (juce::MidiMessage::programChange (1, 0), 0.0);
    track.addEvent (juce::MidiMessage::controllerEvent (1, 91, 0), 0.0); // no reverb send
    track.addEvent (juce::MidiMessage::controllerEvent (1, 93, 0), 0.0); // no chorus send

    for (size_t i = 0; i < takes.size(); ++i)
    {
        const double start = (double) i * demo::slotLength / demo::sampleRate * ticksPerSecond;
        const double end = start + demo::noteLength / demo::sampleRate * ticksPerSecond;
        const auto& t = takes[i];

        // The default bend range is two semitones either way.
        const int bend = juce::jlimit (0, 16383, 8192 + juce::roundToInt (8192.0 * t.getDetuneCents() / 200.0));
        track.addEvent (juce::MidiMessage::pitchWheel (1, bend), start);
        track.addEvent (juce::MidiMessage::noteOn (1, t.note, (juce::uint8) t.velocity), start);
        track.addEvent (juce::MidiMessage::noteOff (1, t.note), end);
    }

    track.addEvent (juce::MidiMessage::pitchWheel (1, 8192), (double) takes.size() * demo::slotLength / demo::sampleRate * ticksPerSecond);
    track.updateMatchedPairs();

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (1000);
    midi.addTrack (track);

    output.deleteFile();
    juce::FileOutputStream out (output);

    if (! out.openedOk() || ! midi.writeTo (out, 0))
        return fail ("can't write " + output.getFullPathName());

    return 0;
}

/** A struck-string tone: slightly stretched partials that decay faster the higher they are,
    brighter and louder with velocity, a short hammer click; the right channel a little later.
    Each partial is a rotating phasor with a decaying radius, so a take costs a few multiplies
    per partial and sample. */
void synthesiseTake (const Take& t, juce::AudioBuffer<float>& slots, int offset)
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    const double f0 = 440.0 * std::pow (2.0, (t.note - 69 + t.getDetuneCents() / 100.0) / 12.0);
    const double v = t.velocity / 127.0;
    const double amplitude = 0.08 + 0.3 * v * v;
    const int numPartials = juce::jlimit (1, 24, (int) (8000.0 / f0));
    juce::Random random (t.note * 131 + t.velocity * 7 + t.take);

    struct Partial
    {
        double re, im, stepRe, stepIm;
    };

    std::vector<double> phases ((size_t) numPartials);

    for (auto& p : phases)
        p = random.nextDouble() * twoPi;

    std::vector<Partial> partials ((size_t) numPartials);

    for (int c = 0; c < demo::numChannels; ++c)
    {
        const int delay = c == 0 ? 0 : 8 + (t.note % 5);
        auto* out = slots.getWritePointer (c, offset);

        for (int h = 1; h <= numPartials; ++h)
        {
            const double frequency = f0 * h * (1.0 + 0.0004 * h * h);
            const double weight = std::pow ((double) h, -(2.2 - 1.2 * v));
            const double decayPerSecond = 0.6 + 0.35 * h + f0 / 600.0;
            const double phase = phases[(size_t) h - 1];
            const double step = twoPi * frequency / demo::sampleRate;
            const double radius = std::exp (-decayPerSecond / demo::sampleRate);
            partials[(size_t) h - 1] = { weight * std::cos (phase), weight * std::sin (phase),
                                         radius * std::cos (step), radius * std::sin (step) };
        }

        for (int i = delay; i < demo::slotLength; ++i)
        {
            const double time = (i - delay) / demo::sampleRate;
            double sum = 0.0;

            for (auto& p : partials)
            {
                sum += p.im;
                const double re = p.re * p.stepRe - p.im * p.stepIm;
                p.im = p.re * p.stepIm + p.im * p.stepRe;
                p.re = re;
            }

            const double release = i < demo::noteLength ? 1.0 : std::exp (-(i - demo::noteLength) / (0.08 * demo::sampleRate));
            const double attack = juce::jmin (1.0, time / 0.002);
            const double click = time < 0.004 ? (random.nextDouble() * 2.0 - 1.0) * (1.0 - time / 0.004) * 0.3 * v : 0.0;
            out[i] = (float) (amplitude * (attack * sum + click) * release);
        }
    }
}

int writeSynth (const std::vector<Take>& takes, const juce::File& output)
{
    output.deleteFile();
    auto out = output.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (out != nullptr ? wav.createWriterFor (out.get(), demo::sampleRate, (unsigned int) demo::numChannels, 16, {}, 0) : nullptr);

    if (writer == nullptr)
        return fail ("can't write " + output.getFullPathName());

    out.release();
    juce::AudioBuffer<float> slot (demo::numChannels, demo::slotLength);

    for (const auto& take : takes)
    {
        slot.clear();
        synthesiseTake (take, slot, 0);

        if (! writer->writeFromAudioSampleBuffer (slot, 0, demo::slotLength))
            return fail ("can't write " + output.getFullPathName());
    }

    return 0;
}

int writeMonolith (juce::XmlElement& map, int numTakes, const juce::File& input, const juce::File& folder)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));

    if (reader == nullptr)
        return fail ("can't read " + input.getFullPathName());

    if (reader->sampleRate != demo::sampleRate || reader->numChannels < 1 || reader->numChannels > 2)
        return fail (input.getFullPathName() + " must be mono or stereo at 44100 Hz");

    // The last slot may end early: a renderer stops when the release has died away.
    const auto needed = (juce::int64) (numTakes - 1) * demo::slotLength + demo::takeLength;

    // A file cut short (a full disk) still declares its whole length: count its bytes too.
    const auto bytesNeeded = needed * (juce::int64) reader->numChannels * (juce::int64) reader->bitsPerSample / 8;

    if (reader->lengthInSamples < needed || input.getSize() < bytesNeeded)
        return fail (input.getFullPathName() + " is too short: the map needs " + juce::String (needed) + " samples");

    const auto monolithName = map.getStringAttribute ("MonolithReference", map.getStringAttribute ("ID")).replaceCharacter ('/', '_');

    if (monolithName.isEmpty() || ! folder.createDirectory().wasOk())
        return fail ("can't write the monolith into " + folder.getFullPathName());

    const auto target = folder.getChildFile (monolithName + ".ch1");
    const auto partial = folder.getChildFile (monolithName + ".ch1.partial");
    partial.deleteFile();

    mulc::TovelLosslessAudioFormat format;

    // The file's check word comes from this source: a fixed one gives the same bytes every time.
    format.setRandomSource ([] { return (uint32_t) 0x5eed; });

    auto out = partial.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (out != nullptr ? format.createWriterFor (out.get(), demo::sampleRate, (unsigned int) demo::numChannels, 16, {}, 0) : nullptr);

    if (writer == nullptr)
        return fail ("can't write " + partial.getFullPathName());

    out.release();
    static_cast<mulc::TovelLosslessAudioFormatWriter&> (*writer).setOptions (mulc::MulcEncoder::CompressorOptions::getPreset());

    juce::AudioBuffer<float> take (demo::numChannels, demo::takeLength);
    juce::int64 position = 0;
    int index = 0;
    int outOfRange = 0;

    for (auto* s : map.getChildWithTagNameIterator ("sample"))
    {
        if (s->getStringAttribute ("MonolithOffset").getLargeIntValue() != position || s->getIntAttribute ("MonolithLength") != demo::takeLength)
        {
            writer.reset();
            partial.deleteFile();
            return fail ("sample " + juce::String (index) + " of the map does not lie where the monolith puts it; write the map again with \"velmora_demo_samples map\"");
        }

        outOfRange += mulc::readForLosslessWriting (*reader, take, 0, (juce::int64) index * demo::slotLength, demo::takeLength);
        take.applyGainRamp (demo::takeLength - demo::fadeLength, demo::fadeLength, 1.0f, 0.0f);

        if (! writer->writeFromAudioSampleBuffer (take, 0, demo::takeLength))
        {
            writer.reset();
            partial.deleteFile();
            return fail ("can't encode sample " + juce::String (index));
        }

        position += paddedLength (demo::takeLength);
        ++index;
    }

    const bool written = writer->flush();
    writer.reset();

    if (! written || ! partial.moveFileTo (target))
    {
        partial.deleteFile();
        return fail ("can't write " + target.getFullPathName());
    }

    std::cout << target.getFullPathName() << " (" << index << " samples, " << target.getSize() / 1024 << " kB)" << std::endl;

    if (outOfRange > 0)
        std::cout << "note: " << outOfRange << " samples at -32768 are stored as -32767 (the format holds -32767 to 32767)" << std::endl;

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto usage = "usage: velmora_demo_samples map <output.xml> | midi <map.xml> <output.mid> | synth <map.xml> <output.wav> "
                       "| monolith <map.xml> <takes.wav> <output folder>";
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    if (args.size() == 2 && args[0] == "map")
    {
        const auto output = cwd.getChildFile (args[1]);

        if (! output.getParentDirectory().createDirectory().wasOk() || ! makeMap()->writeTo (output))
            return fail ("can't write " + output.getFullPathName());

        return 0;
    }

    if (args.size() < 3 || ! (args[0] == "midi" || args[0] == "synth" || args[0] == "monolith"))
        return fail (usage);

    juce::String error;
    const auto mapFile = cwd.getChildFile (args[1]);
    auto map = parseMap (mapFile, error);
    const auto takes = error.isEmpty() ? readTakes (mapFile, *map, error) : std::vector<Take>();

    if (error.isNotEmpty())
        return fail (error);

    if (args.size() == 3 && args[0] == "midi")
        return writeMidi (takes, cwd.getChildFile (args[2]));

    if (args.size() == 3 && args[0] == "synth")
        return writeSynth (takes, cwd.getChildFile (args[2]));

    if (args.size() == 4 && args[0] == "monolith")
        return writeMonolith (*map, (int) takes.size(), cwd.getChildFile (args[2]), cwd.getChildFile (args[3]));

    return fail (usage);
}
