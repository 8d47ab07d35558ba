#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace tovel
{

/** The conversions every sound generator and sampler uses for gain and pitch, in one place so
    they agree to the bit: levels in decibels floored at -100 dB, pitch from semitones, cents and
    an event's detune, and a note's frequency.

    [any thread] Pure arithmetic, wait-free.
*/
struct VoiceMaths
{
    /** 20 log10 of the gain in single precision, floored at -100 dB; a gain of 0 or less (or not
        a number) reads -100. */
    static float gainToDecibelsFloor100 (float gain) noexcept
    {
        if (! (gain > 0.0f))
            return -100.0f;

        const float db = 20.0f * std::log10 (gain);
        return db > -100.0f ? db : -100.0f;
    }

    /** The gain of a level in decibels; -100 dB and below is silence. */
    static float decibelsToGainFloor100 (float db) noexcept { return juce::Decibels::decibelsToGain (db, -100.0f); }

    /** The gain of an event's whole-decibel volume (volume fades); -100 dB and below is silence. */
    static float eventDecibelsToGain (int decibels) noexcept { return decibels > -100 ? std::pow (10.0f, (float) decibels / 20.0f) : 0.0f; }

    /** The pitch ratio of a distance in semitones (12 per octave). */
    static double semitonesToPitchRatio (double semitones) noexcept { return std::pow (2.0, semitones / 12.0); }

    /** The pitch factor of a detune in cents, in single precision as sounds store it. */
    static double centsToPitchFactor (float cents) noexcept { return (double) std::pow (2.0f, cents / 1200.0f); }

    /** The pitch factor of an event's coarse (semitones) and fine (cents) detune. */
    static double detuneToPitchFactor (int coarseSemitones, int fineCents) noexcept
    {
        return semitonesToPitchRatio ((double) coarseSemitones + (double) fineCents / 100.0);
    }

    /** The equal-tempered frequency of a note number (A4 = note 69 = 440 Hz); fractional notes
        allowed. */
    static double noteToFrequency (double noteNumber) noexcept { return 440.0 * std::pow (2.0, (noteNumber - 69.0) / 12.0); }
};

} // namespace tovel
