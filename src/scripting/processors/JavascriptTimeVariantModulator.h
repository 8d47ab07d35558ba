#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the script time-variant modulator is built: it reports its type and modulates nothing.
/** Creates a scriptable monophonic modulation signal. */
struct JavascriptTimeVariantModulator : public CompilableScript, public ModulePlaceholder<TimeVariantModulator>
{
    JavascriptTimeVariantModulator (MainController* mc, const juce::String& id, Modulation::Mode m) : Modulation (m), ModulePlaceholder ({ "ScriptTimeVariantModulator", "Script Time Variant Modulator", "Creates a scriptable monophonic modulation signal." }, mc, id, m) {}
};

} // namespace tovel
