#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the controller ducker is built: it reports its type and modulates nothing.
/** The controller ducker, kept for the presets that use it. */
struct CCDucker : public ModulePlaceholder<TimeVariantModulator>
{
    CCDucker (MainController* mc, const juce::String& id, Modulation::Mode m) : Modulation (m), ModulePlaceholder ({ "CCDucker", "CC Ducker", "deprecated" }, mc, id, m) {}
};

} // namespace tovel
