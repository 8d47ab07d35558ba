#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace tovel
{

/** An object whose settings are an indexed list of properties, each with an identifier and a
    default, read from and written to a JSON object (a DynamicObject inside a var). Writers leave
    out values equal to their default, so a saved layout holds only what differs.

    The base implementations serve objects that register their defaults at run time: the count
    is the number of registered defaults and index i maps to the i-th default and the i-th value.
    [message thread]
*/
class ObjectWithDefaultProperties
{
public:
    virtual ~ObjectWithDefaultProperties() = default;

    /** A new object holding the properties. May allocate. */
    virtual juce::var toDynamicObject() const;

    /** Reads the properties; keys that are missing take their defaults. */
    virtual void fromDynamicObject (const juce::var& object);

    virtual juce::var getDefaultProperty (int index) const;
    virtual int getNumDefaultableProperties() const;
    virtual juce::Identifier getDefaultablePropertyId (int index) const;

    /** Writes value under the id of index when the default is void or undefined or the value
        differs from it (var equality, which compares across types: 1 equals "1"); an existing key
        is left alone otherwise. object must hold a DynamicObject. */
    void storePropertyIfChanged (const juce::var& object, int index, const juce::var& value, const juce::var& defaultValue) const;

    /** The value of object under the id of index, or the default of index when object is no
        DynamicObject or lacks the key. */
    juce::var readPropertyOrDefault (const juce::var& object, int index) const;

    /** readPropertyOrDefault as an integer: numbers beyond the int range give its nearest end
        (a plain conversion would wrap or be undefined), NaN and non-numeric text give 0. */
    int readIntPropertyOrDefault (const juce::var& object, int index) const;

protected:
    /** The run-time registered defaults, in registration order, and the current values. */
    juce::NamedValueSet defaultValues;
    juce::Array<juce::Value> values;
};

} // namespace tovel
