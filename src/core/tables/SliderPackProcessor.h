#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

class SliderPackData;

/** The way editors and scripts reach the slider packs of a module without knowing its type.
    Modules with slider packs derive from it and hand them out by index. */
class SliderPackProcessor
{
public:
    SliderPackProcessor() = default;
    virtual ~SliderPackProcessor() { masterReference.clear(); }

    /** The slider pack at the index, or null. */
    virtual SliderPackData* getSliderPackData (int index) = 0;
    virtual const SliderPackData* getSliderPackData (int index) const = 0;

    virtual int getNumSliderPacks() const { return 1; }

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (SliderPackProcessor)
    JUCE_DECLARE_NON_COPYABLE (SliderPackProcessor)
};

} // namespace tovel
