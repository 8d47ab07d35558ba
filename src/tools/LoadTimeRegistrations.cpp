// Everything the tools register before the host calls the plug-in: the compound node types of the
// process-wide meta-node factory and the tools' self-tests, in this order (the JIT language's
// self-test registers itself in src/jit).
//
// Nothing refers to this file by name, so a linker taking members from the tools archive on demand
// would drop it; every binary that links the tools asks for the symbol below (see
// src/CMakeLists.txt), which pulls it in.

#include "FloatSanitizers.h"
#include "MetaNodeFactory.h"
#include "ZStdUnitTests.h"

extern "C"
{
    int velmora_tools_load_time_registrations = 0;
}

namespace
{
// Each id getter keeps its identifier from the first call to the end of the process.
juce::Identifier widthBandpassId()
{
    static const juce::Identifier id ("width_bandpass");
    return id;
}

juce::Identifier filterDelayId()
{
    static const juce::Identifier id ("filter_delay");
    return id;
}

juce::Identifier tremoloId()
{
    static const juce::Identifier id ("tremolo");
    return id;
}

juce::Identifier transientDesignerId()
{
    static const juce::Identifier id ("transient_designer");
    return id;
}

// The node classes arrive with the node graph; until then the entries create nothing.
plexa::NodeBase* noNodeYet (plexa::DspNetwork*, juce::ValueTree)
{
    return nullptr;
}

struct CompoundNodeRegistrations
{
    CompoundNodeRegistrations()
    {
        auto& factory = plexa::meta::Factory::getInstance();

        for (auto* idFunction : { widthBandpassId, filterDelayId, tremoloId, transientDesignerId })
            factory.registerMonoNodeItem (noNodeYet, idFunction);
    }
};

CompoundNodeRegistrations compoundNodeRegistrations;

zstd::ZStdUnitTests zstdUnitTests;
tovel::FloatSanitizers::Test floatSanitizerTest;
} // namespace
