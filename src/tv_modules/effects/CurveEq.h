#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the parametric EQ is built: it reports its type and leaves the signal untouched.
/** A parametric EQ with a variable amount of filter bands. */
struct CurveEq : public ModulePlaceholder<MasterEffectProcessor>
{
    CurveEq (MainController* mc, const juce::String& id) : ModulePlaceholder ({ "CurveEq", "Parametriq EQ", "A parametric EQ with a variable amount of filter bands." }, mc, id) {}
};

} // namespace tovel
