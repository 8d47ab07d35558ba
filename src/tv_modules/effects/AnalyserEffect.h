#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the analyser is built: it reports its type and leaves the signal untouched.
/** A audio analysis module */
struct AnalyserEffect : public ModulePlaceholder<MasterEffectProcessor>
{
    AnalyserEffect (MainController* mc, const juce::String& id) : ModulePlaceholder ({ "Analyser", "Analyser", "A audio analysis module" }, mc, id) {}
};

} // namespace tovel
