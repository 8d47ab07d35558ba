#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the macro modulator is built: it reports its type and modulates nothing.
/** A Modulator that enhances the macro control system. */
struct MacroModulator : public ModulePlaceholder<TimeVariantModulator>
{
    MacroModulator (MainController* mc, const juce::String& id, Modulation::Mode m) : Modulation (m), ModulePlaceholder ({ "MacroModulator", "Macro Control Modulator", "A Modulator that enhances the macro control system." }, mc, id, m) {}
};

} // namespace tovel
