#pragma once

#include "tools/DebugInformationBase.h"

namespace tovel
{

/** What inspection views (watch table, value hovers, autocompletion, the breakpoint view) ask
    of something that runs script code: a flat list of debug rows and a few look-ups by source
    text. The interpreter engine is the one provider; a script module hands out its engine's.
*/
class ApiProviderBase
{
public:
    /** A module whose script can be inspected. */
    class Holder
    {
    public:
        virtual ~Holder() = default;

        /** The provider of the last compilation, or null. */
        virtual ApiProviderBase* getProviderBase() = 0;
    };

    virtual ~ApiProviderBase() = default;

    /** [message thread] The number of rows, and the row at an index (null past the end).
        Takes the provider's debug lock. */
    virtual int getNumDebugObjects() const = 0;
    virtual DebugInformationBase::Ptr getDebugInformation (int index) = 0;

    /** The letter and colour that views show for a row kind. */
    virtual void getColourAndLetterForType (int type, juce::Colour& colour, char& letter) const = 0;

    /** The text a hover over that source text shows; empty when there is nothing to say. */
    virtual juce::String getHoverString (const juce::String& token)
    {
        juce::ignoreUnused (token);
        return {};
    }

    /** The object the source text names, or null. */
    virtual DebugableObjectBase* getDebugObject (const juce::String& token)
    {
        juce::ignoreUnused (token);
        return nullptr;
    }
};

} // namespace tovel
