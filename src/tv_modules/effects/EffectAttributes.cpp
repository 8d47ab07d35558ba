/*
 * Saves and restores a processor's attributes in index order; both directions take the property
 * name from getParameterId, so an exported tree finds its values again.
 */
#include "EffectAttributes.h"

#include "core/processors/Processor.h"

namespace tovel
{

void EffectAttributes::exportAll (const Processor& p, juce::ValueTree& v)
{
    for (int i = 0; i < p.getNumAttributes(); ++i)
        v.setProperty (p.getParameterId (i), (double) p.getAttribute (i), nullptr);
}

void EffectAttributes::restoreAll (Processor& p, const juce::ValueTree& v)
{
    for (int i = 0; i < p.getNumAttributes(); ++i)
        p.restoreAttribute (v, p.getParameterId (i), i, 0.0);
}

} // namespace tovel
