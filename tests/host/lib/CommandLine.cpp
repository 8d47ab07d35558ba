/*
 * Turns a list of argument strings into one command's work and an exit code. runCommandLine looks
 * the first word up in a table and calls the matching function, which has parseArguments split the
 * rest into positionals and options, and then drives plug-in instances, MIDI files, WAV files or
 * the editor capture. Results go to the output stream passed in. Mistakes travel as exceptions up
 * to runCommandLine, which alone writes to the error stream and picks the exit code for them. The
 * commands share no state with each other, but within a command the order of plug-in calls
 * matters.
 */
#include "CommandLine.h"

#include "EditorCapture.h"
#include "HostConstants.h"
#include "HostError.h"
#include "MidiFileWriter.h"
#include "MidiSchedule.h"
#include "PluginInstance.h"
#include "Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include <sys/resource.h>

namespace velmora::vsthost
{

namespace
{
// Goes to out when help is asked for and to err after a usage mistake. The defaults and exit codes
// in it are typed by hand, so a change to HostConstants.h, to ExitCode or to an option list below
// has to be repeated here.
constexpr const char* usageText = R"(usage: velmora-vsthost <command> [arguments]

A command-line VST2 host for testing plug-ins.

commands:
  info <plugin.so>
      Print the plug-in's magic, input/output, parameter and program counts, flags,
      unique ID, effect name, product, vendor and program name.

  render <plugin.so> <input.mid> <output.wav> [--rate R] [--block N] [--tail S]
         [--tempo BPM] [--channels C] [--chunk state.bin]
      Play a standard MIDI file (all tracks merged, tempo changes honoured) through
      the plug-in and write its output as a 32-bit float WAV, which keeps every sample
      exactly as the plug-in made it. Prints "channel <c> peak <p> rms <r> non-finite <n>
      denormals <d>" for each channel (peak and RMS of the finite samples). The same
      input always gives the same file. With --chunk, the file's bytes are set as the
      plug-in's state chunk first. Prints the host's peak resident memory
      ("peak resident <n> MB") at the end.

  chunk-roundtrip <plugin.so> [--rate R] [--block N] [--midi file.mid]
      Take the state chunk of one instance (after playing the MIDI file, if given), set
      it on a second instance and compare the second instance's chunk with it.

  compare <a.wav> <b.wav>
      Compare two WAV files sample by sample. Prints "identical", or the first frame
      that differs (and its time), the channel, both values and how many samples
      differ in all; exits 1 when they differ.

  editor <plugin.so> <out.png>
      Open the plug-in's editor in a window of its own on the X display, let it draw
      for a moment and write the window's pixels as a PNG.

  make-midi <out.mid> [--tempo BPM] <note:startBeat:lengthBeats:velocity>...
      Write a standard MIDI file with the given notes, e.g. 60:0:1:100 for middle C
      on the first beat, one beat long, velocity 100.

options:
  --rate R       sample rate in Hz (default 48000)
  --block N      block size in samples (default 512)
  --tail S       seconds to render after the end of the MIDI file (default 2)
  --tempo BPM    tempo until the MIDI file sets one, and the tempo make-midi writes
                 (default 120)
  --channels C   channels to write (default 2, or 1 for a mono plug-in)
  --chunk FILE   state chunk to set before rendering
  --midi FILE    MIDI file to play before taking the chunk

exit codes:
  0  success; for chunk-roundtrip, the chunks match; for compare, the files match
  1  failure (missing or broken plug-in, corrupt MIDI file, ...); chunks or files differ
  2  bad arguments
  3  chunk-roundtrip: the plug-in has no chunks
)";

/** A usage mistake: reported with the usage text and exit code 2. */
struct UsageError
{
    // Shown after the program's name and followed by the usage text, so it needs no newline of its
    // own. The struct doesn't derive from std::exception, which is why runCommandLine has a
    // separate handler for it.
    std::string message;
};

// One command's words after parseArguments has checked their names and number. Values are still
// raw text here; numbers are checked later, when numberOption reads them.
struct Arguments
{
    std::vector<std::string> positionals;
    // Keyed by the full option name with its dashes, e.g. "--rate" to "44100".
    std::map<std::string, std::string> options;

    bool has (const std::string& name) const { return options.count (name) != 0; }
};

// Splits the words after the command name, which stays in args[0] and is used in the messages.
// Options and positionals may be mixed in any order. Throws UsageError on an unknown option, an
// option without a value or a wrong number of positionals, so callers can index positionals below
// minPositionals without checking.
Arguments parseArguments (const std::vector<std::string>& args, const std::set<std::string>& allowedOptions,
                          size_t minPositionals, size_t maxPositionals)
{
    Arguments parsed;

    for (size_t i = 1; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // Two dashes make an option, so a word such as "-5" counts as a positional.
        if (arg.rfind ("--", 0) == 0)
        {
            if (allowedOptions.count (arg) == 0)
                throw UsageError { "unknown option for " + args[0] + ": " + arg };

            if (i + 1 >= args.size())
                throw UsageError { arg + " needs a value" };

            // Steps past the value so that the loop doesn't read it as a word of its own. Whatever
            // follows is taken, even if it starts with dashes, and when an option is repeated the
            // last value wins.
            parsed.options[arg] = args[++i];
        }
        else
        {
            parsed.positionals.push_back (arg);
        }
    }

    if (parsed.positionals.size() < minPositionals)
        throw UsageError { args[0] + ": missing arguments" };

    // With at most 2 positionals allowed and 3 given, index 2 is the first one too many, and the
    // message names it.
    if (parsed.positionals.size() > maxPositionals)
        throw UsageError { args[0] + ": unexpected argument " + parsed.positionals[maxPositionals] };

    return parsed;
}

// Returns the fallback as it is when the option is absent, without checking it against the range.
// A given value must lie between minimum and maximum, both included, or UsageError is thrown.
double numberOption (const Arguments& args, const std::string& name, double fallback, double minimum, double maximum)
{
    const auto it = args.options.find (name);

    if (it == args.options.end())
        return fallback;

    char* end = nullptr;
    const double value = std::strtod (it->second.c_str(), &end);

    // The end pointer must reach the end of the text, so "48k" fails because strtod stops after
    // "48". An empty string needs its own test: strtod gives 0 and stops at the end, which would
    // pass for a range that includes 0, such as that of --tail. The isfinite test turns away
    // "nan", which the two range comparisons would let through.
    if (it->second.empty() || end != it->second.c_str() + it->second.size() || ! std::isfinite (value) || value < minimum || value > maximum)
    {
        char range[96];
        std::snprintf (range, sizeof (range), "a number from %g to %g", minimum, maximum);
        throw UsageError { name + " must be " + range + ", not '" + it->second + "'" };
    }

    return value;
}

// Reads the value as a double first, so "512.0" and "5.12e2" are accepted as 512 while "512.5" is
// refused.
int integerOption (const Arguments& args, const std::string& name, int fallback, int minimum, int maximum)
{
    const double value = numberOption (args, name, fallback, minimum, maximum);

    // The fallback is an int and passes this test, so the message is built just when the option
    // was given and at() finds it.
    if (value != std::floor (value))
        throw UsageError { name + " must be a whole number, not '" + args.options.at (name) + "'" };

    // The cast can't overflow, as the value is either the int fallback or within int limits.
    return static_cast<int> (value);
}

// These three keep the range and default of an option the same in each command that takes it.
double rateOption (const Arguments& args) { return numberOption (args, "--rate", defaultSampleRate, 8000.0, 768000.0); }
int blockOption (const Arguments& args) { return integerOption (args, "--block", defaultBlockSize, 1, 65536); }
double tempoOption (const Arguments& args) { return numberOption (args, "--tempo", defaultTempoBpm, 1.0, 1000.0); }

const char* yesNo (bool value) { return value ? "yes" : "no"; }

int runInfo (const std::vector<std::string>& argv, std::ostream& out)
{
    const auto args = parseArguments (argv, {}, 1, 1);
    PluginInstance plugin (args.positionals[0]);
    plugin.open();

    const auto& effect = plugin.getEffect();
    // Ten characters and the terminator: "0x" and eight hex digits.
    char flags[16];
    std::snprintf (flags, sizeof (flags), "0x%08x", getEffectFlags (effect));

    out << "magic: " << fourCharCodeToString (effect.magic) << "\n"
        << "numInputs: " << effect.numInputs << "\n"
        << "numOutputs: " << effect.numOutputs << "\n"
        << "numParams: " << effect.numParams << "\n"
        << "numPrograms: " << effect.numPrograms << "\n"
        << "flags: " << flags << "\n"
        << "isSynth: " << yesNo (plugin.isSynth()) << "\n"
        << "hasChunks: " << yesNo (plugin.hasChunks()) << "\n"
        << "canReplacing: " << yesNo (plugin.canReplace()) << "\n"
        << "uniqueID: " << effect.uniqueID << " ('" << fourCharCodeToString (effect.uniqueID) << "')\n"
        << "effectName: " << plugin.getEffectName() << "\n"
        << "productString: " << plugin.getProductString() << "\n"
        << "vendorString: " << plugin.getVendorString() << "\n"
        << "programName: " << plugin.getProgramName() << "\n";

    for (int i = 0; i < effect.numParams; ++i)
        out << "param " << i << ": " << plugin.getParameterName (i) << "\n";

    return exitSuccess;
}

int runRender (const std::vector<std::string>& argv, std::ostream& out)
{
    const auto args = parseArguments (argv, { "--rate", "--block", "--tail", "--tempo", "--channels", "--chunk" }, 3, 3);
    const double rate = rateOption (args);

    RenderOptions options;
    options.blockSize = blockOption (args);
    options.tailSeconds = numberOption (args, "--tail", defaultTailSeconds, 0.0, 3600.0);
    // 0 lies outside the accepted range of 1 to 64, so it can't be typed and stands for "no
    // --channels given". The usage text gives the channel count used then.
    options.numChannels = integerOption (args, "--channels", 0, 1, 64);

    // Read the MIDI file first: a broken one should not cost a plug-in load.
    const auto schedule = loadMidiSchedule (juce::File::getCurrentWorkingDirectory().getChildFile (args.positionals[1]),
                                            rate, tempoOption (args));
    const auto outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (args.positionals[2]);

    std::vector<std::uint8_t> chunk;

    // Read before the plug-in is loaded, for the same reason as the MIDI file.
    if (args.has ("--chunk"))
    {
        juce::MemoryBlock bytes;

        if (! juce::File::getCurrentWorkingDirectory().getChildFile (args.options.at ("--chunk")).loadFileAsData (bytes))
            throw HostError ("can't read the chunk file " + args.options.at ("--chunk"));

        chunk.assign (static_cast<const std::uint8_t*> (bytes.getData()), static_cast<const std::uint8_t*> (bytes.getData()) + bytes.getSize());
    }

    PluginInstance plugin (args.positionals[0]);
    plugin.open();

    // Tests the option rather than the vector, so an empty chunk file is still handed to the
    // plug-in. The state has to be in place before the first block is rendered.
    if (args.has ("--chunk"))
        plugin.setChunk (chunk);

    const auto audio = render (plugin, schedule, options);
    writeFloatWav (outputFile, audio, rate);

    char line[128];
    // 96000 samples at 48000 Hz print as 2.000 s. The path is streamed separately because its
    // length has no bound that would fit the buffer.
    std::snprintf (line, sizeof (line), "rendered %d samples (%.3f s), %d channel(s) at %g Hz, 32-bit float, to ",
                   audio.getNumSamples(), audio.getNumSamples() / rate, audio.getNumChannels(), rate);
    out << line << outputFile.getFullPathName() << "\n";

    const auto levels = measureLevels (audio);

    for (size_t c = 0; c < levels.size(); ++c)
    {
        std::snprintf (line, sizeof (line), "channel %d peak %.6f rms %.6f non-finite %d denormals %d", static_cast<int> (c), levels[c].peak, levels[c].rms,
                       levels[c].numNonFinite, levels[c].numDenormals);
        out << line << "\n";
    }

    // ru_maxrss is in kilobytes on Linux, and the division rounds down to whole megabytes. It is
    // the highest value of the whole process, so it includes the plug-in and the rendered audio.
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    out << "peak resident " << usage.ru_maxrss / 1024 << " MB\n";
    return exitSuccess;
}

// The second instance never plays the MIDI file, so what the first one learned from it can reach
// the second through the chunk alone.
int runChunkRoundTrip (const std::vector<std::string>& argv, std::ostream& out)
{
    const auto args = parseArguments (argv, { "--rate", "--block", "--midi" }, 1, 1);
    const double rate = rateOption (args);
    const int blockSize = blockOption (args);
    const auto& path = args.positionals[0];

    std::optional<MidiSchedule> schedule;

    if (args.has ("--midi"))
        schedule = loadMidiSchedule (juce::File::getCurrentWorkingDirectory().getChildFile (args.options.at ("--midi")), rate);

    PluginInstance first (path);

    // Asked before open(), so a plug-in without chunks is reported with its own exit code and
    // isn't opened at all.
    if (! first.hasChunks())
    {
        out << "the plug-in has no chunks (effFlagsProgramChunks is not set)\n";
        return exitNoChunks;
    }

    first.open();
    first.setSampleRate (rate);
    first.setBlockSize (blockSize);

    // Plays with no tail, as the audio is thrown away and just the state left behind counts.
    if (schedule)
        render (first, *schedule, { blockSize, 0.0, 0 });

    const auto chunk = first.getChunk();

    // Without this, two empty chunks would compare equal and be reported as a match.
    if (chunk.empty())
        throw HostError ("the plug-in sets effFlagsProgramChunks but returned an empty chunk");

    // The first instance stays alive until the function returns, so both exist at once. The second
    // gets the same rate and block size, to keep those from causing a difference.
    PluginInstance second (path);
    second.open();
    second.setSampleRate (rate);
    second.setBlockSize (blockSize);
    second.setChunk (chunk);
    const auto chunkBack = second.getChunk();

    out << "chunk A: " << chunk.size() << " bytes\n"
        << "chunk B: " << chunkBack.size() << " bytes\n";

    if (chunk == chunkBack)
    {
        out << "chunks match\n";
        return exitSuccess;
    }

    size_t firstDifference = 0;

    // Stops at the shorter length as well. If 100 bytes are followed by 4 more in one chunk and
    // the first 100 agree, the difference is reported at byte 100.
    while (firstDifference < chunk.size() && firstDifference < chunkBack.size() && chunk[firstDifference] == chunkBack[firstDifference])
        ++firstDifference;

    out << "chunks differ (first difference at byte " << firstDifference << ")\n";
    return exitFailure;
}

int runCompare (const std::vector<std::string>& argv, std::ostream& out)
{
    const auto args = parseArguments (argv, {}, 2, 2);
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    double rate = 0.0, secondRate = 0.0;
    const auto a = readWav (cwd.getChildFile (args.positionals[0]), rate);
    const auto b = readWav (cwd.getChildFile (args.positionals[1]), secondRate);

    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples() || rate != secondRate)
        out << "shapes differ: " << a.getNumChannels() << " x " << a.getNumSamples() << " at " << rate << " Hz, "
            << b.getNumChannels() << " x " << b.getNumSamples() << " at " << secondRate << " Hz\n";

    const auto d = findFirstDifference (a, b);

    // A negative frame means that no differing sample was found.
    if (d.frame < 0)
    {
        out << "identical\n";
        return exitSuccess;
    }

    char line[256];
    // Nine significant digits are enough to tell any two different floats apart, so unequal values
    // never print alike. Frame 24000 at 48000 Hz is shown as 0.500000 s.
    std::snprintf (line, sizeof (line), "first difference at frame %lld (%.6f s), channel %d: %.9g vs %.9g; %lld sample(s) differ\n",
                   static_cast<long long> (d.frame), rate > 0.0 ? static_cast<double> (d.frame) / rate : 0.0, d.channel,
                   static_cast<double> (d.first), static_cast<double> (d.second), static_cast<long long> (d.numDiffering));
    out << line;
    return exitFailure;
}

int runMakeMidi (const std::vector<std::string>& argv, std::ostream& out)
{
    // The minimum of 2 is the output file and one note; the number of notes has no upper limit.
    const auto args = parseArguments (argv, { "--tempo" }, 2, std::numeric_limits<size_t>::max());

    std::vector<MidiNote> notes;

    // Starts at 1 because positional 0 is the output file. All notes are parsed before anything is
    // written, so a bad one leaves no file behind.
    for (size_t i = 1; i < args.positionals.size(); ++i)
    {
        const auto note = parseMidiNote (args.positionals[i]);

        if (! note)
            throw UsageError { "bad note '" + args.positionals[i] + "': expected note:startBeat:lengthBeats:velocity "
                                                                    "(note 0-127, start >= 0, length > 0, velocity 1-127)" };

        notes.push_back (*note);
    }

    std::vector<TempoChange> tempo;

    // Without --tempo the list stays empty and no tempo is passed on. With it, the tempo applies
    // from beat 0.
    if (args.has ("--tempo"))
        tempo.push_back ({ 0.0, tempoOption (args) });

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (args.positionals[0]);
    writeMidiFile (file, makeMidiFile (notes, tempo));
    out << "wrote " << notes.size() << " note(s) to " << file.getFullPathName() << "\n";
    return exitSuccess;
}
} // namespace

int runEditor (const std::vector<std::string>& argv, std::ostream& out)
{
    const auto args = parseArguments (argv, {}, 2, 2);
    const auto outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (args.positionals[1]);

    PluginInstance plugin (args.positionals[0]);
    plugin.open();
    plugin.setSampleRate (defaultSampleRate);
    plugin.setBlockSize (defaultBlockSize);
    // The plug-in is running while its editor is captured, and is suspended again before the
    // picture is written.
    plugin.resume();

    const auto image = captureEditor (plugin);
    plugin.suspend();

    // A juce::FileOutputStream appends to an existing file, so an old picture has to go first.
    // This comes after the capture, so a failed capture leaves the old file alone.
    outputFile.deleteFile();
    juce::FileOutputStream stream (outputFile);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        throw HostError ("can't write " + outputFile.getFullPathName().toStdString());

    out << "editor " << image.getWidth() << " x " << image.getHeight() << " to " << outputFile.getFullPathName() << "\n";
    return exitSuccess;
}

// UsageError gives exit code 2 with the usage text; a std::exception gives 1 with its message
// alone.
int runCommandLine (const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    using Command = int (*) (const std::vector<std::string>&, std::ostream&);
    static const std::map<std::string, Command> commands = {
        { "info", runInfo },
        { "render", runRender },
        { "chunk-roundtrip", runChunkRoundTrip },
        { "compare", runCompare },
        { "make-midi", runMakeMidi },
        { "editor", runEditor },
    };

    const auto asksForHelp = [] (const std::string& arg) { return arg == "--help" || arg == "-h"; };

    // Checked before anything else, so "--help" or "-h" anywhere wins over an unknown command or
    // bad arguments. The bare word "help" counts in first place alone, which leaves it usable as a
    // file name.
    if (std::any_of (args.begin(), args.end(), asksForHelp) || (! args.empty() && args[0] == "help"))
    {
        out << usageText;
        return exitSuccess;
    }

    try
    {
        if (args.empty())
            throw UsageError { "no command given" };

        const auto command = commands.find (args[0]);

        if (command == commands.end())
            throw UsageError { "unknown command: " + args[0] };

        // Passes the list on with the command name still in front, as parseArguments starts
        // reading at index 1.
        return command->second (args, out);
    }
    catch (const UsageError& e)
    {
        err << "velmora-vsthost: " << e.message << "\n\n"
            << usageText;
        return exitBadArguments;
    }
    catch (const std::exception& e)
    {
        err << "velmora-vsthost: error: " << e.what() << "\n";
        return exitFailure;
    }
}

} // namespace velmora::vsthost
