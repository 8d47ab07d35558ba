#include "ValueTreeListenerBase.h"

namespace tovel::valuetree
{

IterationProtector::IterationProtector (juce::ValueTree t) : tree (std::move (t))
{
    tree.addListener (this);
}

IterationProtector::~IterationProtector()
{
    cancelPendingUpdate();
    tree.removeListener (this);
}

void IterationProtector::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    // The callback that is being told about the existing children added one to this parent.
    jassert (parent != tree);
    juce::ignoreUnused (parent);
}

void IterationProtector::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    // The callback that is being told about the existing children removed one from this parent.
    jassert (parent != tree);
    juce::ignoreUnused (parent);
}

} // namespace tovel::valuetree
