#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the routing effect is built: it reports its type and leaves the signal untouched.
/** A signal chain tool that allows to duplicate and send the signal to other channels to build AUX signal paths. */
struct RouteEffect : public ModulePlaceholder<MasterEffectProcessor>
{
    RouteEffect (MainController* mc, const juce::String& id) : ModulePlaceholder ({ "RouteFX", "Routing Matrix", "A signal chain tool that allows to duplicate and send the signal to other channels to build AUX signal paths." }, mc, id) {}
};

} // namespace tovel
