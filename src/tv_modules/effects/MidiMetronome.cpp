/*
 * Adds a click to the stereo signal on each new beat of a connected MidiPlayer. applyEffect turns
 * the playback position into a beat number, restarts a decaying envelope when that number changes,
 * and mixes a blend of sine and noise into both channels. Envelope, phase and last beat persist
 * between calls, so a click can ring on across chunks. The player is set directly or found again
 * by its ID when a state is restored.
 */
#include "MidiMetronome.h"

#include "core/controller/MainController.h"
#include "core/synths/VoiceMaths.h"
#include "tv_modules/midi/MidiPlayer.h"

#include <cmath>

namespace tovel
{

namespace
{
// Applied per sample, so the click falls to about 0.30 of its level after 1000 samples.
constexpr float envelopeDecay = 0.9988f;
// Radians per sample, so the pitch follows the sample rate: at 44100 Hz, 0.1 is about 702 Hz, and
// the accent is an octave higher.
constexpr double beatIncrement = 0.1, accentIncrement = 0.2;
} // namespace

MidiMetronome::MidiMetronome (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    completeModulationChainSetup();
}

MidiMetronome::~MidiMetronome() = default;

float MidiMetronome::getAttribute (int index) const
{
    switch (index)
    {
        case Enabled: return enabled ? 1.0f : 0.0f;
        // The gain is held as a linear factor and converted to decibels only for the outside.
        case Volume: return VoiceMaths::gainToDecibelsFloor100 (gain);
        case NoiseAmount: return noiseAmount;
        default: return 0.0f;
    }
}

float MidiMetronome::getDefaultValue (int index) const
{
    switch (index)
    {
        case Volume: return -12.0f;
        case NoiseAmount: return 0.5f;
        default: return 0.0f;
    }
}

juce::Range<float> MidiMetronome::getAttributeRange (int index) const
{
    switch (index)
    {
        case Enabled:
        case NoiseAmount: return { 0.0f, 1.0f };
        case Volume: return { -100.0f, 0.0f };
        default: return Processor::getAttributeRange (index);
    }
}

void MidiMetronome::setInternalAttribute (int index, float newValue)
{
    // Values that are not numbers never reach the click.
    if (newValue != newValue)
        return;

    switch (index)
    {
        case Enabled: enabled = newValue > 0.5f; break;
        // -20 dB becomes 0.1, and -100 dB or less becomes true silence. Limiting the input to 120
        // dB keeps the power finite.
        case Volume: gain = newValue > -100.0f ? juce::jmin (1.0e6f, std::pow (10.0f, juce::jmin (120.0f, newValue) / 20.0f)) : 0.0f; break;
        case NoiseAmount: noiseAmount = juce::jlimit (0.0f, 1.0f, newValue); break;
        default: break;
    }
}

void MidiMetronome::setPlayer (MidiPlayer* newPlayer)
{
    player = newPlayer;
    sendChangeMessage();
}

MidiPlayer* MidiMetronome::getPlayer() const
{
    return dynamic_cast<MidiPlayer*> (player.get());
}

void MidiMetronome::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    // setPlayer and restoreFromValueTree store either a MidiPlayer or null, which this static cast
    // relies on.
    auto* p = static_cast<MidiPlayer*> (player.get());

    if (! enabled || p == nullptr || buffer.getNumChannels() < 2)
        return;

    auto seq = p->getCurrentSequence();

    if (seq != nullptr)
    {
        const auto& sig = seq->getTimeSignature();
        // The lower limit of 1 also keeps the modulo below from dividing by zero.
        nominator = (int) juce::jlimit (1.0, 64.0, sig.nominator);
        denominator = (int) juce::jlimit (1.0, 64.0, sig.denominator);
    }

    // Forgetting the last beat lets playback that resumes on the same beat click again.
    auto silence = [this] {
        lastBeat = -1;
        phaseIncrement = 0.0;
    };

    if (p->getPlayState() == MidiPlayer::Stop || seq == nullptr)
    {
        silence();
        return;
    }

    // Quarters elapsed, converted to beats of the time signature. In a sequence of 16 quarters at
    // fraction 0.25 with denominator 8, that is 4 quarters times 2, or beat 8.
    beatPosition = seq->getLengthInQuarters() * p->getPlaybackPositionFraction() * (denominator * 0.25);
    // Rounding down puts a position just before the start at -1 rather than 0, and the limits keep
    // the result within the range of an int.
    const int beat = (int) std::floor (juce::jlimit (-2.0, 1.0e9, beatPosition));

    if (beat == -1)
    {
        silence();
        return;
    }

    // Testing for a different beat, not a later one, means a jump back at a loop also clicks.
    if (beat != lastBeat && beat >= 0)
    {
        envelope = 1.0f;
        phase = 0.0;
        // With a nominator of 4, beats 0, 4 and 8 get the accent.
        phaseIncrement = beat % nominator == 0 ? accentIncrement : beatIncrement;
        lastBeat = beat;
    }
    else if (envelope == 0.0f)
        return;

    buffer.setNotClear();
    auto* left = buffer.getWritePointer (0, startSample);
    auto* right = buffer.getWritePointer (1, startSample);

    for (int i = 0; i < numSamples; ++i)
    {
        envelope *= envelopeDecay;
        const float noise = random.nextFloat();
        const float s = (float) std::sin (phase);
        phase += phaseIncrement;

        // The noise term spans -0.5 to 0 before scaling. A noise amount of 0 leaves the pure sine,
        // and 1 leaves noise alone.
        const float value = ((noise * 0.5f - 0.5f) * envelope * noiseAmount + (1.0f - noiseAmount) * envelope * s) * gain;
        left[i] += value;
        right[i] += value;
    }

    // The phase stays small so the sine keeps its precision over long clicks.
    phase = std::fmod (phase, juce::MathConstants<double>::twoPi);
}

juce::ValueTree MidiMetronome::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    v.setProperty ("PlayerID", player != nullptr ? player->getId() : juce::String(), nullptr);
    v.setProperty ("Enabled", (double) getAttribute (Enabled), nullptr);
    // Saved in decibels, as getAttribute reports it, not as the linear gain.
    v.setProperty ("Volume", (double) getAttribute (Volume), nullptr);
    v.setProperty ("NoiseAmount", (double) getAttribute (NoiseAmount), nullptr);
    return v;
}

void MidiMetronome::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    const juce::String playerId = v.getProperty ("PlayerID", "");

    auto* root = getMainController()->getMainSynthChainProcessor();
    // An empty ID, or one that does not lead to a MidiPlayer, leaves no player, and applyEffect
    // then adds nothing.
    player = playerId.isNotEmpty() && root != nullptr ? dynamic_cast<MidiPlayer*> (findProcessorWithId (root, playerId)) : nullptr;

    sendChangeMessage();

    restoreAttribute (v, "Enabled", Enabled, 0.0);
    restoreAttribute (v, "Volume", Volume, 0.0);
    restoreAttribute (v, "NoiseAmount", NoiseAmount, 0.0);
}

} // namespace tovel
