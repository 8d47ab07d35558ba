#pragma once

#include "tools/ApiProviderBase.h"

namespace xova::jit
{

/** What the language playground's variable table and editors ask of the code stopped at a
    breakpoint: a list of debug rows, the type colours of the compiled code, and the answers of
    its own holder (it is its own provider, with no API tree and a code font of 15 points).
    [message thread] */
class BreakpointDataProvider : public tovel::ApiProviderBase,
                               public tovel::ApiProviderBase::Holder
{
public:
    BreakpointDataProvider() = default;
    ~BreakpointDataProvider() override = default;

    int getNumDebugObjects() const override { return entries.size(); }

    /** The row at the index; null outside 0 .. count - 1. */
    tovel::DebugInformationBase::Ptr getDebugInformation (int index) override { return entries[index]; }

    /** The same colours and letters as the compiled code's own provider. */
    void getColourAndLetterForType (int type, juce::Colour& colour, char& letter) const override;

    tovel::ApiProviderBase* getProviderBase() override { return this; }
    int getCodeFontSize() const override { return 15; }
    juce::ValueTree getApiTree() override { return {}; }

private:
    // Least form until the playground's breakpoint view is built: it fills the list at a stop.
    juce::ReferenceCountedArray<tovel::SettableDebugInfo> entries;
};

} // namespace xova::jit
