// Attribute writes from another thread (the message or scripting thread) while the audio thread
// plays the LFO and the array modulator: the setters are plain atomic stores (or the slider
// pack's lock), the audio thread picks them up at its next value, and every value stays finite.
// Meant for the ThreadSanitizer build.

#include "core/events/TovelEvent.h"
#include "support/AudioFixtures.h"
#include "support/TemporaryHome.h"
#include "support/TestProcessors.h"
#include "tv_modules/modulators/ArrayModulator.h"
#include "tv_modules/modulators/AudioFileEnvelope.h"
#include "tv_modules/modulators/CCDucker.h"
#include "tv_modules/modulators/LfoModulator.h"

#include "ControlValues.h"

#include <array>
#include <atomic>
#include <cmath>
#include <thread>

using namespace tovel;
using namespace velmora::test;

TEST (ModulatorThreads, AttributeWritesWhileTheAudioThreadPlaysStayFinite)
{
    TestMainController mc;
    LfoModulator lfo (&mc, "lfo", Modulation::GainMode);
    ArrayModulator array (&mc, "array", 4, Modulation::GainMode);
    lfo.prepareToPlay (48000.0, 256);
    array.prepareToPlay (48000.0, 256);

    // Atomic because both threads use it; a plain bool would itself be a data race.
    std::atomic<bool> done { false };

    std::thread writer ([&] {
        int i = 0;

        while (! done.load())
        {
            // Every parameter gets values from -1 to 8.75 whatever its meaning, so values outside
            // its useful range occur too. Pass 1, index 2: (7 + 26) % 40 = 33, which gives 7.25.
            for (int index = 0; index < LfoModulator::numParameters; ++index)
                lfo.setAttribute (index, (float) ((i * 7 + index * 13) % 40) * 0.25f - 1.0f, juce::dontSendNotification);

            lfo.getSliderPackData (0)->setValue (i % 4, (float) (i % 10) * 0.1f, juce::dontSendNotification);
            array.setAttribute (i % 128, (float) (i % 10) * 0.1f, juce::dontSendNotification);
            ++i;
        }
    });

    std::array<float, 32> scratch {};
    // Only this thread touches the flag, so it needs no atomic. Once it is false it stays false,
    // and the && below then skips the remaining checks.
    bool finite = true;

    for (int block = 0; block < 4000; ++block)
    {
        // Each run of 50 blocks has a note-on at 0 and a note-off at 25; the other blocks only
        // calculate the LFO.
        const auto type = block % 50 == 0 ? TovelEvent::Type::NoteOn : block % 50 == 25 ? TovelEvent::Type::NoteOff
                                                                                        : TovelEvent::Type::Empty;

        if (type != TovelEvent::Type::Empty)
        {
            const TovelEvent e (type, 1, block % 128, 100);
            lfo.handleEvent (e);
            array.handleEvent (e);
            finite = finite && std::isfinite (array.startVoice (block % 4));
        }

        // The LFO writes its values into this buffer, so it is set before calculateBlock and read
        // afterwards.
        lfo.setScratchBuffer (scratch.data(), (int) scratch.size());
        lfo.calculateBlock (0, (int) scratch.size());

        for (float v : scratch)
            finite = finite && std::isfinite (v);
    }

    // The flag has to be set before join(), or the writer would loop forever. The result is
    // checked only after the join: an ASSERT inside the loop would return while the thread is
    // still joinable, and its destructor would then call std::terminate.
    done = true;
    writer.join();

    EXPECT_TRUE (finite);
}

TEST (ModulatorThreads, FilesRangesAndAttributesChangeWhileTheFileEnvelopeAndDuckerPlay)
{
    TestMainController mc;
    ScopedTemporaryFolder folder { "velmora-envelope-threads" };
    // This first entry takes index 0, so the files written below land at 1 (300 samples) and 2
    // (5000 samples).
    juce::StringArray files { juce::String() };

    for (int length : { 300, 5000 })
    {
        juce::AudioBuffer<float> b (1, length);

        for (int i = 0; i < length; ++i)
            b.setSample (0, i, std::sin ((float) i * 0.03f));

        const auto f = folder.getChildFile ("f" + juce::String (length) + ".wav");
        ASSERT_TRUE (writeWav (f, b, 44100.0));
        files.add (f.getFullPathName());
    }

    AudioFileEnvelope env (&mc, "env", Modulation::GainMode);
    CCDucker ducker (&mc, "ducker", Modulation::GainMode);
    env.prepareToPlay (48000.0, 256);
    ducker.prepareToPlay (48000.0, 256);
    // The longer file is loaded before the writer starts. From then on only the writer uses the
    // list.
    env.setLoadedFile (files[2]);

    std::atomic<bool> done { false };

    // The message thread: new files and ranges (under the file lock), attributes (plain stores,
    // a new ramp window under the file lock).
    std::thread writer ([&] {
        int i = 0;

        while (! done.load())
        {
            // Passes 0, 16, 32 and 48 load entries 0, 1, 2 and 0 again.
            if (i % 16 == 0)
                env.setLoadedFile (files[(i / 16) % files.size()]);

            // The start is at most 199 and the end at least 200, so the range is never empty; the
            // end is at most 296 and fits the shorter file as well.
            env.setRange ({ i % 200, 200 + i % 97 });

            for (int index = 0; index < AudioFileEnvelope::numParameters; ++index)
                env.setAttribute (index, (float) ((i * 7 + index * 13) % 40) * 0.25f, juce::dontSendNotification);

            ducker.setAttribute (i % CCDucker::numParameters, (float) (i % 50) * 3.0f, juce::dontSendNotification);
            ++i;
        }
    });

    bool usable = true;

    for (int block = 0; block < 3000; ++block)
    {
        if (block % 40 == 0)
        {
            env.handleEvent (TovelEvent (TovelEvent::Type::NoteOn, 1, 60, 100));
            // The writer keeps changing the controller number, so it is read again for each event.
            ducker.handleEvent (TovelEvent (TovelEvent::Type::Controller, 1, (int) ducker.getAttribute (CCDucker::ControllerNumber), 64));
        }

        if (block % 40 == 20)
            env.handleEvent (TovelEvent (TovelEvent::Type::NoteOff, 1, 60, 0));

        usable = usable && allWithin (controlValues (env, 32), 0.0f, 1.0f);
        // The ducker's bounds are deliberately wide: its parameters are set to anything from 0 to
        // 147, so only runaway values count as a failure.
        usable = usable && allWithin (controlValues (ducker, 32), -1.0e6f, 1.0e6f);
    }

    done = true;
    writer.join();

    EXPECT_TRUE (usable);
}
