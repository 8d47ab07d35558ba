#pragma once

// An instrument for MIDI bytes from outside, shared by the MIDI byte table and the libFuzzer
// target: a plug-in processor whose sine generator has a controller, a wheel, a controller
// envelope on the wheel, a macro and an MPE modulator, with a learned controller on its gain
// and one on a macro, and MPE on. Feeding it bytes reads every value a byte can reach.

#include "core/modulation/ModulatorChain.h"
#include "core/processors/ProcessorIterator.h"
#include "core/synths/ModulatorSynthChain.h"
#include "plugin/FrontendProcessor.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"
#include "tv_modules/modulators/AhdsrEnvelope.h"
#include "tv_modules/modulators/CCEnvelope.h"
#include "tv_modules/modulators/ControlModulator.h"
#include "tv_modules/modulators/MPEModulator.h"
#include "tv_modules/modulators/MacroModulator.h"
#include "tv_modules/modulators/PitchwheelModulator.h"
#include "tv_modules/synths/SineSynth.h"

#include <cmath>
#include <memory>

namespace velmora::test
{

struct MidiByteInstrument
{
    /** The controller learned for the generator's gain (a data byte 0xc8 masks to it). */
    static constexpr int learnedController = 72;

    /** The controller learned for macro 0. */
    static constexpr int macroController = 73;

    static constexpr int blockSize = 256;

    /** [the thread that owns the processor; the message thread or one holding its lock] */
    MidiByteInstrument()
    {
        auto empty = [] { return new juce::MemoryInputStream (nullptr, 0, false); };
        processor = std::make_unique<tovel::FrontendProcessor> (juce::ValueTree ("Processor"), empty(), empty(), empty(), empty(), juce::ValueTree ("ExternalFiles"));

        auto* mc = processor.get();
        auto* master = processor->getMainSynthChain();
        master->setAttribute (tovel::ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);

        synth = new tovel::SineSynth (mc, "Sine", 16);
        master->getHandler()->add (synth, nullptr);

        auto* gain = chain (tovel::ModulatorSynth::GainModulation);
        auto* pitch = chain (tovel::ModulatorSynth::PitchModulation);

        auto* env = new tovel::AhdsrEnvelope (mc, "Envelope", 16, tovel::Modulation::GainMode);
        env->setAttribute (tovel::AhdsrEnvelope::Release, 10.0f, juce::dontSendNotification);
        gain->getHandler()->add (env, nullptr);

        controller = new tovel::ControlModulator (mc, "Controller", tovel::Modulation::GainMode);
        gain->getHandler()->add (controller, nullptr);

        ccEnvelope = new tovel::CCEnvelope (mc, "WheelEnvelope", 16, tovel::Modulation::GainMode);
        ccEnvelope->setAttribute (tovel::CCEnvelope::ControllerNumber, (float) tovel::CCEnvelope::pitchWheelController, juce::dontSendNotification);
        gain->getHandler()->add (ccEnvelope, nullptr);

        macro = new tovel::MacroModulator (mc, "Macro", tovel::Modulation::GainMode);
        gain->getHandler()->add (macro, nullptr);
        macro->setAttribute (tovel::MacroModulator::MacroIndex, 0.0f, juce::dontSendNotification);

        mpe = new tovel::MPEModulator (mc, "Mpe", 16, tovel::Modulation::GainMode);
        gain->getHandler()->add (mpe, nullptr);

        wheel = new tovel::PitchwheelModulator (mc, "Wheel", tovel::Modulation::PitchMode);
        pitch->getHandler()->add (wheel, nullptr);

        auto& learn = processor->getMidiControlAutomationHandler();
        learn.armLearning (synth, tovel::ModulatorSynth::Gain, { 0.0, 1.0 });
        learn.bindLearnedController (learnedController);
        learn.armLearning (master, -1, { 0.0, 1.0 }, 0);
        learn.bindLearnedController (macroController);

        auto& mpeData = learn.getMPEData();
        mpeData.setEnabled (true);
        mpeData.connectModulator (mpe);

        // Switching MPE on ends every note in the next block: that block is not the input's.
        processor->cancelPendingAllNotesOff();
        processor->prepareToPlay (44100.0, blockSize);
        output.setSize (2, blockSize);
        midi.ensureSize (8192);

        // The neutral timbre and wheel MPE puts into the next block go before any input.
        render();
    }

    tovel::ModulatorChain* chain (int index) const { return dynamic_cast<tovel::ModulatorChain*> (synth->getChildProcessor (index)); }

    /** [audio thread] One block of the buffer's MIDI. */
    void render()
    {
        output.clear();
        processor->processBlock (output, midi);
        midi.clear();
    }

    /** The values bytes reach, each in its range: the controls 0..1, the macro 0..127, the
        learned gain 0..1, every sample finite. Empty when all are; else what is not. */
    juce::String checkValues() const
    {
        juce::String problems;
        const auto expectIn = [&problems] (const char* what, double v, double low, double high) {
            if (! (v >= low && v <= high))
                problems << what << " " << v << " outside " << low << ".." << high << "; ";
        };

        expectIn ("wheel target", wheel->getTargetValue(), 0.0, 1.0);
        expectIn ("controller target", controller->getTargetValue(), 0.0, 1.0);
        expectIn ("wheel envelope input", ccEnvelope->getInputValue(), 0.0, 1.0);
        expectIn ("macro 0", processor->getMainSynthChain()->getMacroControlData (0)->getCurrentValue(), 0.0, 127.0);
        expectIn ("macro modulator target", macro->getTargetValue(), 0.0, 1.0);
        expectIn ("learned gain", synth->getAttribute (tovel::ModulatorSynth::Gain), 0.0, 1.0);

        for (int c = 0; c < output.getNumChannels(); ++c)
            for (int i = 0; i < output.getNumSamples(); ++i)
                if (! std::isfinite (output.getSample (c, i)))
                {
                    problems << "a sample that is not finite; ";
                    return problems;
                }

        return problems;
    }

    std::unique_ptr<tovel::FrontendProcessor> processor;
    tovel::SineSynth* synth = nullptr;
    tovel::ControlModulator* controller = nullptr;
    tovel::CCEnvelope* ccEnvelope = nullptr;
    tovel::MacroModulator* macro = nullptr;
    tovel::MPEModulator* mpe = nullptr;
    tovel::PitchwheelModulator* wheel = nullptr;
    juce::AudioSampleBuffer output;
    juce::MidiBuffer midi;
};

/** Bytes as a host may hand them in, into the buffer. Raw: each three bytes one event as they
    are (a first byte below 0x80 is refused by the buffer itself). Stream: a MIDI byte stream
    read with running status and system exclusive messages, as a device or a file delivers it.
    Positions climb through the block. Returns the number of events added. */
inline int addRawTriples (juce::MidiBuffer& midi, const uint8_t* data, size_t size, int blockSize)
{
    int n = 0;

    for (size_t i = 0; i + 3 <= size; i += 3)
        if (midi.addEvent (data + i, 3, (int) (i / 3) % blockSize))
            ++n;

    return n;
}

inline int addByteStream (juce::MidiBuffer& midi, const uint8_t* data, size_t size, int blockSize)
{
    int n = 0;
    juce::uint8 lastStatus = 0;

    for (size_t i = 0; i < size;)
    {
        int used = 0;
        const juce::MidiMessage m (data + i, (int) juce::jmin ((size_t) 65535, size - i), used, lastStatus, 0.0, false);

        // A data byte with no status before it: skipped, as a receiver does.
        if (used <= 0 || m.getRawDataSize() == 0)
        {
            ++i;
            continue;
        }

        if (m.getRawDataSize() > 0 && m.getRawData()[0] >= 0x80 && m.getRawData()[0] < 0xf0)
            lastStatus = m.getRawData()[0];

        midi.addEvent (m, n % blockSize);
        ++n;
        i += (size_t) used;
    }

    return n;
}

} // namespace velmora::test
