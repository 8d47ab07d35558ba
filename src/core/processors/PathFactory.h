#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tovel
{

/** A factory of named vector icons: createPath gives the outline of an id (an empty path for one
    it does not know) and lists every id it knows in ids.
    [message thread] or wherever the icon is drawn; may allocate */
class PathFactory
{
public:
    /** The factory's name, shown where its icons are listed. */
    virtual juce::String getId() const = 0;

    virtual ~PathFactory() = default;

    virtual juce::Path createPath (const juce::String& id) const = 0;

    /** The ids the factory knows, each once, filled by createPath. */
    const juce::StringArray& getIds() const noexcept { return ids; }

protected:
    mutable juce::StringArray ids;
};

} // namespace tovel
