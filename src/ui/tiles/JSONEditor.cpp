#include "ui/tiles/JSONEditor.h"

#include "core/controller/UserInteraction.h"
#include "resources/FileHandlerBase.h"
#include "tools/SafeJson.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/tiles/ObjectWithDefaultProperties.h"
#include "ui/widgets/SharedFontSet.h"

namespace tovel
{

JSONEditor::JSONEditor (juce::Component* editedComponent) : edited (editedComponent)
{
    juce::String text;

    if (auto* o = dynamic_cast<ObjectWithDefaultProperties*> (editedComponent))
        text = juce::JSON::toString (o->toDynamicObject(), false);

    setUp (text);
}

JSONEditor::JSONEditor (const juce::String& text, Callback c) : callback (std::move (c))
{
    setUp (text);
}

void JSONEditor::setUp (const juce::String& text)
{
    setName ("Edit JSON");

    doc = std::make_unique<juce::CodeDocument>();
    doc->replaceAllContent (text);
    doc->clearUndoHistory();
    tokeniser = std::make_unique<JavascriptTokeniser>();
    editor = std::make_unique<juce::CodeEditorComponent> (*doc, tokeniser.get());
    editor->setFont (SharedFontSet::copyMonospaceFont().withHeight (16.0f));
    addAndMakeVisible (*editor);

    hint.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (hint);
    applyButton.addListener (this);
    addAndMakeVisible (applyButton);

    constrainer.setMinimumSize (200, 100);
    resizer = std::make_unique<juce::ResizableCornerComponent> (this, &constrainer);
    addAndMakeVisible (*resizer);

    // Listening starts after the text is in: filling the editor is no edit.
    doc->addListener (this);
    setWantsKeyboardFocus (true);
    setSize (600, 500);
}

JSONEditor::~JSONEditor()
{
    doc->removeListener (this);
    applyButton.removeListener (this);

    // The editor uses the document and the tokeniser, so it goes first.
    editor = nullptr;
    doc = nullptr;
    tokeniser = nullptr;
    resizer = nullptr;
}

void JSONEditor::executeCallback()
{
    if (callback)
    {
        lastApplyTime = juce::Time::getMillisecondCounter();
        callback (doc->getAllContent());
    }
}

bool JSONEditor::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::F5Key)
        return false;

    apply();
    return true;
}

void JSONEditor::apply()
{
    if (callback)
        executeCallback();
    else
        applyToEditedComponent();
}

void JSONEditor::applyToEditedComponent()
{
    auto* component = edited.getComponent();
    auto* object = dynamic_cast<ObjectWithDefaultProperties*> (component);

    if (object == nullptr)
        return;

    // The text is the user's: nesting deep enough to exhaust the stack is refused as an error.
    juce::var parsed;
    auto result = SafeJson::parse (doc->getAllContent(), parsed);

    // Valid JSON that is no object (an array, a number) holds no property: read as properties it
    // would reset every one of them to its default.
    if (result.wasOk() && parsed.getDynamicObject() == nullptr)
        result = juce::Result::fail ("The JSON text is not an object");

    if (result.failed())
    {
        showMessageWindow ("JSON Parser Error", result.getErrorMessage(), UserInteraction::Error);
        return;
    }

    object->fromDynamicObject (parsed);
    lastApplyTime = juce::Time::getMillisecondCounter();

    if (auto* tile = component->findParentComponentOfClass<FloatingTile>())
    {
        tile->refreshRootLayout();
        tile->refreshMouseClickTarget();
        tile->resized();
        tile->repaint();
    }

    component->repaint();
}

void JSONEditor::buttonClicked (juce::Button* b)
{
    // The hint promises that the button applies too, also without a callback.
    if (b == &applyButton)
        apply();
}

void JSONEditor::codeDocumentTextInserted (const juce::String&, int)
{
    showHintIfDue();
}

void JSONEditor::codeDocumentTextDeleted (int, int)
{
    showHintIfDue();
}

void JSONEditor::showHintIfDue()
{
    if (juce::Time::getMillisecondCounter() - lastApplyTime < hintDelayMs)
        return;

    hint.setColour (juce::Label::backgroundColourId, juce::Colour (0x22ff0000));
    hint.setText ("Press F5 or Apply to apply the changes", juce::dontSendNotification);
}

void JSONEditor::resized()
{
    auto area = getLocalBounds();
    auto top = area.removeFromTop (24);
    applyButton.setBounds (top.removeFromRight (50));
    hint.setBounds (top);
    editor->setBounds (area);
    resizer->setBounds (getWidth() - 12, getHeight() - 12, 12, 12);
}

} // namespace tovel
