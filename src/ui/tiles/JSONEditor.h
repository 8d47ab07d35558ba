#pragma once

#include "ui/widgets/JavascriptTokeniser.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>

namespace tovel
{

/** A small resizable window that shows a JSON text in a code editor and applies it on F5 or with
    its "Apply" button: to the callback it was given, or else to the properties of the
    floating-tile content it was opened for. A hint line above the editor asks for an apply once
    the text is edited a while after the last one. [message thread] */
class JSONEditor : public juce::Component,
                   private juce::Button::Listener,
                   private juce::CodeDocument::Listener
{
public:
    /** Receives the editor's text when the user applies it. */
    using Callback = std::function<void (const juce::String& text)>;

    /** Edits the properties of a component that is an ObjectWithDefaultProperties (a tile's
        panel); the editor starts with its current properties. */
    explicit JSONEditor (juce::Component* editedComponent);

    /** Shows text and hands it to callback on apply. */
    JSONEditor (const juce::String& text, Callback callback);

    ~JSONEditor() override;

    /** An edit this soon after the last apply (or the creation) shows no hint. */
    static constexpr juce::uint32 hintDelayMs = 1000;

    /** Hands the text to the callback, when there is one. */
    void executeCallback();

    /** Only F5 is taken: it applies the text. */
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    juce::CodeDocument& getDocument() noexcept { return *doc; }
    juce::CodeEditorComponent& getEditor() noexcept { return *editor; }
    juce::Label& getHintLabel() noexcept { return hint; }
    juce::TextButton& getApplyButton() noexcept { return applyButton; }
    juce::Component& getResizer() noexcept { return *resizer; }

private:
    void buttonClicked (juce::Button* b) override;
    void codeDocumentTextInserted (const juce::String& newText, int insertIndex) override;
    void codeDocumentTextDeleted (int startIndex, int endIndex) override;

    void apply();
    void applyToEditedComponent();
    void showHintIfDue();
    void setUp (const juce::String& text);

    juce::uint32 lastApplyTime = juce::Time::getMillisecondCounter();
    Callback callback;
    juce::Component::SafePointer<juce::Component> edited;
    juce::ComponentBoundsConstrainer constrainer;
    std::unique_ptr<juce::ResizableCornerComponent> resizer;
    std::unique_ptr<juce::CodeDocument> doc;
    std::unique_ptr<JavascriptTokeniser> tokeniser;
    std::unique_ptr<juce::CodeEditorComponent> editor;
    juce::Label hint;
    juce::TextButton applyButton { "Apply" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JSONEditor)
};

} // namespace tovel
