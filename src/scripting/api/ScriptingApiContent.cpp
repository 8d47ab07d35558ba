#include "ScriptingApiContent.h"

#include "core/processors/Processor.h"

#include <functional>

namespace tovel
{

ScriptingApi::Content::ScriptComponent::ScriptComponent (Content* p, const juce::Identifier& n) : parent (p), name (n) {}

juce::var ScriptingApi::Content::ScriptComponent::getScriptObjectProperty (const juce::Identifier& id) const
{
    if (properties.hasProperty (id))
        return properties.getProperty (id);

    return getDefaultProperty (id);
}

void ScriptingApi::Content::ScriptComponent::setScriptObjectProperty (const juce::Identifier& id, const juce::var& v)
{
    properties.setProperty (id, v, nullptr);
}

juce::var ScriptingApi::Content::ScriptComponent::getDefaultProperty (const juce::Identifier& id) const
{
    static const juce::Identifier minId ("min"), maxId ("max"), isPluginParameter ("isPluginParameter"),
        pluginParameterName ("pluginParameterName"), isMetaParameter ("isMetaParameter"), stepSize ("stepSize");

    if (id == minId)
        return 0.0;

    if (id == maxId)
        return 1.0;

    if (id == isPluginParameter || id == isMetaParameter)
        return false;

    if (id == pluginParameterName)
        return juce::String();

    if (id == juce::Identifier ("macroControl"))
        return -1;

    if (id == stepSize)
        return 0.0;

    return {};
}

juce::var ScriptingApi::Content::ScriptSlider::getDefaultProperty (const juce::Identifier& id) const
{
    if (id == juce::Identifier ("stepSize"))
        return 0.01;

    if (id == juce::Identifier ("middlePosition"))
        return -1.0;

    if (id == juce::Identifier ("suffix"))
        return juce::String();

    return ScriptComponent::getDefaultProperty (id);
}

juce::var ScriptingApi::Content::ScriptButton::getDefaultProperty (const juce::Identifier& id) const
{
    if (id == juce::Identifier ("radioGroup"))
        return 0;

    return ScriptComponent::getDefaultProperty (id);
}

juce::var ScriptingApi::Content::ScriptComboBox::getDefaultProperty (const juce::Identifier& id) const
{
    if (id == juce::Identifier ("min"))
        return 1.0;

    return ScriptComponent::getDefaultProperty (id);
}

juce::StringArray ScriptingApi::Content::ScriptComboBox::getItemList() const
{
    return juce::StringArray::fromLines (getScriptObjectProperty ("items").toString());
}

ScriptingApi::Content::ScriptComponent* ScriptingApi::Content::addComponent (ScriptComponent* c)
{
    components.add (c);
    return c;
}

juce::ValueTree ScriptingApi::Content::exportAsValueTree() const
{
    juce::ValueTree v ("Content");

    for (auto* c : components)
    {
        juce::ValueTree control ("Control");
        control.setProperty ("id", c->getName().toString(), nullptr);
        control.setProperty ("value", c->getValue(), nullptr);
        v.addChild (control, -1, nullptr);
    }

    return v;
}

void ScriptingApi::Content::restoreFromValueTree (const juce::ValueTree& v)
{
    for (const auto& control : v)
        for (auto* c : components)
            if (c->getName().toString() == control.getProperty ("id").toString())
                c->setValue (control.getProperty ("value"));
}

// Least form until the Content object is built.
void ScriptingApi::Content::releaseScriptCallbacks()
{
    initialised = false;

    for (auto* c : components)
        c->customControlCallback = juce::var();
}

void ScriptingApi::Content::clearComponents()
{
    releaseScriptCallbacks();
    components.clear();
}

void ScriptingApi::Content::rebuildComponentListFromValueTree()
{
    const auto values = exportAsValueTree();
    clearComponents();

    // Depth-first, node before children, as the component tree nests them.
    std::function<void (const juce::ValueTree&)> create = [&] (const juce::ValueTree& node) {
        if (node.hasType ("Component"))
        {
            const auto type = node.getProperty ("type").toString();
            const juce::Identifier id (node.getProperty ("id").toString().isNotEmpty() ? node.getProperty ("id").toString() : juce::String ("unnamed"));
            ScriptComponent* c = nullptr;

            if (type == "ScriptSlider")
                c = new ScriptSlider (this, id);
            else if (type == "ScriptButton")
                c = new ScriptButton (this, id);
            else if (type == "ScriptComboBox")
                c = new ScriptComboBox (this, id);
            else if (type == "ScriptPanel")
                c = new ScriptPanel (this, id);
            else if (type == "ScriptLabel")
                c = new ScriptLabel (this, id);

            if (c == nullptr)
                return;

            for (int i = 0; i < node.getNumProperties(); ++i)
                c->setScriptObjectProperty (node.getPropertyName (i), node.getProperty (node.getPropertyName (i)));

            addComponent (c);
        }

        for (const auto& child : node)
            create (child);
    };

    create (contentProperties);
    restoreFromValueTree (values);
}

} // namespace tovel
