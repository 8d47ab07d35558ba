// Attribute writes from another thread (the message or scripting thread) while the audio thread
// plays the LFO and the array modulator: the setters are plain atomic stores (or the slider
// pack's lock), the audio thread picks them up at its next value, and every value stays finite.
// Meant for the ThreadSanitizer build.

#include "core/events/TovelEvent.h"
#include "support/TestProcessors.h"
#include "tv_modules/modulators/ArrayModulator.h"
#include "tv_modules/modulators/LfoModulator.h"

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

    std::atomic<bool> done { false };

    std::thread writer ([&] {
        int i = 0;

        while (! done.load())
        {
            for (int index = 0; index < LfoModulator::numParameters; ++index)
                lfo.setAttribute (index, (float) ((i * 7 + index * 13) % 40) * 0.25f - 1.0f, juce::dontSendNotification);

            lfo.getSliderPackData (0)->setValue (i % 4, (float) (i % 10) * 0.1f, juce::dontSendNotification);
            array.setAttribute (i % 128, (float) (i % 10) * 0.1f, juce::dontSendNotification);
            ++i;
        }
    });

    std::array<float, 32> scratch {};
    bool finite = true;

    for (int block = 0; block < 4000; ++block)
    {
        const auto type = block % 50 == 0 ? TovelEvent::Type::NoteOn : block % 50 == 25 ? TovelEvent::Type::NoteOff
                                                                                        : TovelEvent::Type::Empty;

        if (type != TovelEvent::Type::Empty)
        {
            const TovelEvent e (type, 1, block % 128, 100);
            lfo.handleEvent (e);
            array.handleEvent (e);
            finite = finite && std::isfinite (array.startVoice (block % 4));
        }

        lfo.setScratchBuffer (scratch.data(), (int) scratch.size());
        lfo.calculateBlock (0, (int) scratch.size());

        for (float v : scratch)
            finite = finite && std::isfinite (v);
    }

    done = true;
    writer.join();

    EXPECT_TRUE (finite);
}
