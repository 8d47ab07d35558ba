/*
 * Creates each listed modulator type by name through a gain chain's factory and compares its
 * symbol with one of two family icons, envelope or time-variant. A table pairs type names with
 * expected icons, and one loop does the checks.
 */
#include "core/factories/ModulatorChainFactoryType.h"
#include "core/processors/ChainBarPathFactory.h"
#include "support/TestProcessors.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tovel;
using namespace velmora::test;

TEST (ModulatorSymbols, EnvelopesAndTimeVariantModulatorsShowTheirFamilyIcon)
{
    TestMainController mc;
    TestProcessor owner (&mc, "owner");
    ModulatorChainFactoryType registry (4, Modulation::GainMode, &owner);

    const auto envelope = ChainBarPathFactory().createPath ("envelope");
    const auto timeVariant = ChainBarPathFactory().createPath ("time-variant-modulator");
    // If both names gave the same path, the comparisons below could not tell the families apart.
    ASSERT_FALSE (envelope == timeVariant);

    const struct
    {
        const char* type;
        // Refers to one of the two local paths above, which have to outlive the table.
        const juce::Path& icon;
    } cases[] = {
        { "AHDSR", envelope },
        { "CCEnvelope", envelope },
        { "MPEModulator", envelope },
        { "SimpleEnvelope", envelope },
        { "TableEnvelope", envelope },
        { "AudioFileEnvelope", timeVariant },
        { "CCDucker", timeVariant },
        { "MidiController", timeVariant },
        { "GlobalTimeVariantModulator", timeVariant },
        { "LFO", timeVariant },
        { "MacroModulator", timeVariant },
        { "PitchWheel", timeVariant },
    };

    for (const auto& c : cases)
    {
        std::unique_ptr<Processor> p (registry.createProcessorByType (c.type, "m"));
        ASSERT_NE (p, nullptr) << c.type;
        EXPECT_TRUE (p->getSymbolPath() == c.icon) << c.type;
    }
}
