/*
 * Loads a purpose-built plug-in and takes it through loading, description, rendering and state
 * saving, partly through PluginInstance and render and partly through whole commands with run.
 * ScopedPluginMode makes that plug-in misbehave by way of an environment variable, so it must be
 * alive before the plug-in is loaded. The plug-in turns note-ons into single nonzero samples and
 * reports in its chunk what it was given, which lets the tests check the host's work exactly.
 */
#include "CommandLine.h"
#include "HostError.h"
#include "MidiFileWriter.h"
#include "PluginInstance.h"
#include "Renderer.h"
#include "RunCommand.h"

#include "support/AudioFixtures.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <sstream>

namespace velmora::vsthost
{
namespace
{
const std::string testPlugin = VELMORA_HOST_TEST_PLUGIN;

/** Selects how the test plug-in misbehaves for plug-ins loaded while it lives. */
class ScopedPluginMode
{
public:
    // The variable belongs to the whole process and the destructor removes it rather than
    // restoring an older value, so these objects must not be nested.
    explicit ScopedPluginMode (const char* mode) { setenv ("VELMORA_TEST_PLUGIN_MODE", mode, 1); }
    ~ScopedPluginMode() { unsetenv ("VELMORA_TEST_PLUGIN_MODE"); }
};

using test::CommandResult;
using test::run;

// Only construction is tried, without open, so these errors must come from the constructor. The
// "(loaded)" result matches none of the expected messages and makes a wrongly accepted file fail.
std::string loadError (const std::string& path)
{
    try
    {
        PluginInstance plugin (path);
    }
    catch (const HostError& e)
    {
        return e.what();
    }

    return "(loaded)";
}

/** A shared library that is certainly no plug-in: the one holding the C maths functions. */
std::string mathLibraryPath()
{
    // The cast picks the double overload of cbrt, and dladdr then names the library that holds it.
    // The zeroed info leaves a null name if the lookup fails, which gives an empty path.
    Dl_info info {};
    dladdr (reinterpret_cast<void*> (static_cast<double (*) (double)> (&::cbrt)), &info);
    return info.dli_fname != nullptr ? info.dli_fname : "";
}
} // namespace

TEST (PluginInstance, RefusesWhatIsNotAPlugIn)
{
    velmora::test::ScopedTemporaryFolder folder;
    const auto textFile = folder.getChildFile ("text.so");
    textFile.replaceWithText ("not an ELF file");

    // The rows go one step further into loading each time: no file, a folder, a file the loader
    // refuses, a library without an entry point, an entry point that returns nothing, and an
    // effect with the wrong magic.
    const struct
    {
        std::string path;
        const char* mode;
        const char* message;
    } cases[] = {
        { folder.getChildFile ("missing.so").getFullPathName().toStdString(), "", "plug-in not found" },
        { folder.getFolder().getFullPathName().toStdString(), "", "not a plug-in file" },
        { textFile.getFullPathName().toStdString(), "", "cannot load plug-in" },
        { mathLibraryPath(), "", "exports neither VSTPluginMain nor main" },
        { testPlugin, "no-effect", "returned no effect" },
        { testPlugin, "bad-magic", "magic 'Nope'" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path + " " + c.mode);
        ScopedPluginMode mode (c.mode);
        const auto message = loadError (c.path);
        EXPECT_NE (message.find (c.message), std::string::npos) << message;
        EXPECT_NE (message.find (c.path), std::string::npos) << "names the file: " << message;
    }

    // The same failure through the command line must become exit code 1 and an error line, not an
    // escaping exception.
    const auto result = run ({ "info", textFile.getFullPathName().toStdString() });
    EXPECT_EQ (result.exitCode, exitFailure);
    EXPECT_NE (result.err.find ("error: cannot load plug-in"), std::string::npos) << result.err;
}

TEST (PluginInstance, LoadsTheEffectAndReadsItsDescription)
{
    PluginInstance plugin (testPlugin);
    plugin.open();

    EXPECT_EQ (plugin.getEffect().numOutputs, 2);
    EXPECT_TRUE (plugin.isSynth());
    EXPECT_TRUE (plugin.hasChunks());
    EXPECT_TRUE (plugin.canReplace());
    EXPECT_EQ (plugin.getEffectName(), "Velmora Host Test Plugin");
    EXPECT_EQ (plugin.getVendorString(), "Velmora Tests");
    EXPECT_EQ (plugin.getProgramName(), "Impulses");
    // The value is the host's own answer to audioMasterVersion, handed back by the plug-in, so the
    // callback already worked before the host had an effect.
    EXPECT_EQ (plugin.dispatch (effGetVendorVersion), 2400) << "the host answers during the entry point";

    const auto info = run ({ "info", testPlugin });
    ASSERT_EQ (info.exitCode, exitSuccess) << info.err;

    // The flags 0x130 are 0x100 for a synth, 0x20 for chunks and 0x10 for replacing, which must
    // agree with the three "yes" lines.
    for (const auto* line : { "magic: VstP\n", "numInputs: 0\n", "numOutputs: 2\n", "numPrograms: 1\n", "flags: 0x00000130\n",
                              "isSynth: yes\n", "hasChunks: yes\n", "canReplacing: yes\n", "('Vhtp')\n",
                              "effectName: Velmora Host Test Plugin\n", "productString: HostTestPlugin\n",
                              "vendorString: Velmora Tests\n", "programName: Impulses\n" })
        EXPECT_NE (info.out.find (line), std::string::npos) << line << " missing from\n"
                                                            << info.out;
}

TEST (Render, EveryNoteOnSoundsOnItsOwnSample)
{
    // The test plug-in writes velocity / 127 at each note-on's delta frame; the tempo change at
    // beat 2 moves the later notes.
    const auto midi = makeMidiFile ({ { 60, 0.0, 0.5, 127 }, { 62, 0.5, 1.0, 64 }, { 64, 1.0 - 1.0 / 960, 1.0, 32 }, { 65, 2.5, 0.5, 100 } },
                                    { { 2.0, 60.0 } });
    const auto schedule = scheduleMidiFile (midi, 48000.0);
    // Pairs of sample and velocity. Beat 2 is at 48000 and the last note starts half a beat later
    // at 60 bpm, so 48000 + 24000 = 72000.
    const std::vector<std::pair<int, int>> expected { { 0, 127 }, { 12000, 64 }, { 23975, 32 }, { 72000, 100 } };

    for (const int blockSize : { 64, 500 })
    {
        SCOPED_TRACE ("block size " + std::to_string (blockSize));
        PluginInstance plugin (testPlugin);
        plugin.open();
        const auto audio = render (plugin, schedule, { blockSize, 0.25, 0 });

        ASSERT_EQ (audio.getNumChannels(), 2);
        // The last note ends at beat 3, sample 96000, and the 0.25 s tail makes 108000. That is
        // 1687.5 blocks of 64, so the final block must not round the length up.
        EXPECT_EQ (audio.getNumSamples(), schedule.endSample + 12000) << "whole MIDI plus the tail, whatever the block size";

        std::vector<std::pair<int, int>> sounding;

        // Every nonzero sample is collected, so a doubled or stray impulse fails as surely as a
        // missing one. Multiplying by 127 and rounding gives the velocity back.
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (audio.getSample (0, i) != 0.0f)
                sounding.emplace_back (i, (int) std::lround (audio.getSample (0, i) * 127.0f));

        EXPECT_EQ (sounding, expected);

        const auto chunk = plugin.getChunk();
        ASSERT_EQ (chunk.size(), 16u);
        EXPECT_EQ (chunk[12], 0) << "no delta frame fell outside its block";
        // The numbers are stored low byte first. Two bytes are enough, since 48000 and both block
        // sizes are below 65536.
        EXPECT_EQ (chunk[4] | chunk[5] << 8, 48000) << "sample rate reached the plug-in";
        EXPECT_EQ (chunk[8] | chunk[9] << 8, blockSize);
    }
}

TEST (Render, WritesTheSameExactFloatWavEveryTime)
{
    velmora::test::ScopedTemporaryFolder folder;
    const auto midiPath = folder.getChildFile ("in.mid").getFullPathName().toStdString();
    const auto first = folder.getChildFile ("first.wav");
    const auto second = folder.getChildFile ("second.wav");

    // At 60 bpm a beat is one second, so the second note falls on sample 48000.
    ASSERT_EQ (run ({ "make-midi", midiPath, "--tempo", "60", "60:0:1:127", "67:1:1:64" }).exitCode, exitSuccess);

    for (const auto& wav : { first, second })
    {
        const auto result = run ({ "render", testPlugin, midiPath, wav.getFullPathName().toStdString(), "--block", "100", "--tail", "0.5" });
        ASSERT_EQ (result.exitCode, exitSuccess) << result.err;
        // Channel 0 carries velocity / 127, so its peak is 127 / 127. Channel 1 carries note /
        // 127, and the higher note gives 67 / 127 = 0.527559.
        EXPECT_NE (result.out.find ("channel 0 peak 1.000000 rms "), std::string::npos) << result.out;
        EXPECT_NE (result.out.find ("channel 1 peak 0.527559 rms "), std::string::npos) << result.out;
    }

    juce::MemoryBlock a, b;
    ASSERT_TRUE (first.loadFileAsData (a) && second.loadFileAsData (b));
    // Whole files are compared, header included, so anything that varies from run to run, such as
    // a time stamp, would break this.
    EXPECT_TRUE (a == b) << "rendering is deterministic";

    const auto wav = velmora::test::readWav (first);
    ASSERT_TRUE (wav.has_value());
    EXPECT_EQ (wav->bitsPerSample, 32);
    EXPECT_EQ (wav->sampleRate, 48000.0);
    // Two beats of one second each plus the 0.5 s tail.
    ASSERT_EQ (wav->buffer.getNumSamples(), 2 * 48000 + 24000);
    EXPECT_EQ (wav->buffer.getSample (0, 0), 1.0f);
    // Compared without a tolerance: a 32-bit float file must give back exactly the value the
    // plug-in wrote.
    EXPECT_EQ (wav->buffer.getSample (0, 48000), 64.0f / 127.0f) << "stored bit for bit";
    EXPECT_EQ (wav->buffer.getSample (1, 48000), 67.0f / 127.0f);
}

TEST (ChunkRoundTrip, ReportsWhetherTheStateSurvives)
{
    velmora::test::ScopedTemporaryFolder folder;
    const auto midiPath = folder.getChildFile ("in.mid").getFullPathName().toStdString();
    writeMidiFile (folder.getChildFile ("in.mid"), makeMidiFile ({ { 60, 0.0, 0.5, 100 }, { 62, 0.5, 0.5, 100 } }));

    // Each mode leads to its own exit code, and the verdict is expected on out even when the
    // command fails.
    const struct
    {
        const char* mode;
        int exitCode;
        const char* verdict;
    } cases[] = {
        { "", exitSuccess, "chunks match" },
        { "forgetful", exitFailure, "chunks differ" },
        { "no-chunks", exitNoChunks, "has no chunks" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        // Set before run, which loads the plug-in, and cleared at the end of each pass so that no
        // mode reaches the next row.
        ScopedPluginMode mode (c.mode);
        const auto result = run ({ "chunk-roundtrip", testPlugin, "--midi", midiPath, "--block", "128" });

        EXPECT_EQ (result.exitCode, c.exitCode) << result.err;
        EXPECT_NE (result.out.find (c.verdict), std::string::npos) << result.out;
    }

    // The MIDI file is optional. With the modes gone the plug-in behaves normally, and the sizes
    // and verdict must appear together in this order.
    const auto result = run ({ "chunk-roundtrip", testPlugin });
    EXPECT_EQ (result.exitCode, exitSuccess);
    EXPECT_NE (result.out.find ("chunk A: 16 bytes\nchunk B: 16 bytes\nchunks match\n"), std::string::npos) << result.out;
}

} // namespace velmora::vsthost
