#pragma once

#include "core/processors/Processor.h"

#include <cmath>

namespace tovel
{

/** The state-tree form of a module's numeric attributes: each one a double under a property
    name, which may differ from the parameter id. [message or loading thread] May allocate. */
namespace AttributeState
{
/** Writes the attribute as a double under the key. */
inline void save (const Processor& p, juce::ValueTree& v, const juce::Identifier& key, int index)
{
    v.setProperty (key, (double) p.getAttribute (index), nullptr);
}

/** Sets the attribute from the key without notification, through the processor's sanitiser; a
    missing property sets missingValue. */
inline void load (Processor& p, const juce::ValueTree& v, const juce::Identifier& key, int index, float missingValue = 0.0f)
{
    p.restoreAttribute (v, key, index, (double) missingValue);
}

/** False for NaN and infinities: setters keep their current value then, so damaged presets or
    script arithmetic never reach a module's output. */
inline bool isUsable (float value) noexcept
{
    return std::isfinite (value);
}
} // namespace AttributeState

} // namespace tovel
