// The interface code finds the global modulator container below a processor with one walk: the
// first one in depth-first order, or none.

#include "core/processors/ProcessorIterator.h"
#include "support/TestProcessors.h"
#include "tv_modules/synths/GlobalModulatorContainer.h"

using namespace tovel;
using namespace velmora::test;

TEST (GlobalContainerWalk, TheFirstContainerAtOrBelowAProcessorIsFound)
{
    TestMainController mc;
    TestChain root (&mc, "root");
    auto* leaf = new TestProcessor (&mc, "leaf");
    auto* group = new TestChain (&mc, "group");
    auto* nested = new GlobalModulatorContainer (&mc, "nested", 1);
    auto* later = new GlobalModulatorContainer (&mc, "later", 1);

    root.getHandler()->add (leaf, nullptr);
    root.getHandler()->add (group, nullptr);
    group->getHandler()->add (nested, nullptr);
    root.getHandler()->add (later, nullptr);

    EXPECT_EQ (ProcessorIterator<GlobalModulatorContainer>::getFirst (&root), nested) << "depth first, children in order";
    EXPECT_EQ (ProcessorIterator<GlobalModulatorContainer>::getFirst (later), later) << "the processor itself counts";
    EXPECT_EQ (ProcessorIterator<GlobalModulatorContainer>::getFirst (leaf), nullptr);
}
