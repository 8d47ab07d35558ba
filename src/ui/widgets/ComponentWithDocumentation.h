#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

// Least form until the documentation viewer is built: the link is its text only.
/** A component that can name the documentation page that explains it. [message thread] */
class ComponentWithDocumentation
{
public:
    virtual ~ComponentWithDocumentation() = default;

    /** The link to the component's documentation; empty for the default page. */
    virtual juce::String getDocumentationLink() const { return {}; }
};

} // namespace tovel
