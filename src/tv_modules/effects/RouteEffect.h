#pragma once

#include "core/effects/MasterEffectProcessor.h"

namespace tovel
{

/** "Routing Matrix": adds channels into their send channels (the routing matrix's sends) to build
    auxiliary signal paths. It has no attributes and no chains. [audio thread] for rendering. */
class RouteEffect : public MasterEffectProcessor
{
public:
    /** [message or loading thread] May allocate. */
    RouteEffect (MainController* mc, const juce::String& id);
    ~RouteEffect() override;

    const juce::Identifier getTypeId() const override { return "RouteFX"; }
    juce::String getName() const override { return "Routing Matrix"; }
    juce::String getDescription() const override { return "A signal chain tool that allows to duplicate and send the signal to other channels to build AUX signal paths."; }

    float getAttribute (int) const override { return 1.0f; }
    void setInternalAttribute (int, float) override {}

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    bool hasTail() const override { return false; }

    /** The sends do all the work: see renderWholeBuffer. */
    void applyEffect (juce::AudioSampleBuffer&, int, int) override {}

    /** [audio thread] Adds every source channel that has a send below the destination count into
        that channel (whole buffer), with meter values before and after when they are wanted. No
        allocation. */
    void renderWholeBuffer (juce::AudioSampleBuffer& buffer) override;

    JUCE_DECLARE_NON_COPYABLE (RouteEffect)
};

} // namespace tovel
