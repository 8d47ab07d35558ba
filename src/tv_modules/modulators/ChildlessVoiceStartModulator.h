#pragma once

#include "core/modulation/VoiceStartModulator.h"

namespace tovel
{

/** The base of the voice-start modulators that own no chains: no child processors, and every
    attribute's default is 1.0. Subclasses initialise the virtual Modulation base with their
    mode, as every modulator does. */
class ChildlessVoiceStartModulator : public VoiceStartModulator
{
public:
    using VoiceStartModulator::VoiceStartModulator;

    float getDefaultValue (int) const override { return 1.0f; }

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
};

} // namespace tovel
