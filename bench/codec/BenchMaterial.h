#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace velmora::bench
{

/** Instrument-like stereo material at 44.1 kHz, the same on every run: decaying harmonic tones
    (slightly inharmonic partials, faster decay for higher partials, a short noise attack), noise
    bursts with exponential decay, stretches of digital silence, and a noise floor at about
    -90 dBFS under the notes as real recordings have. When VELMORA_CODEC_BENCH_WAV names a
    16-bit WAV file, that file is used instead. */
const juce::AudioBuffer<float>& getInstrumentMaterial();

/** Describes the material in use (for the benchmark label). */
juce::String getMaterialDescription();

} // namespace velmora::bench
