/*
 * Connects two script components, a table and a slider pack, to the editors that show their data.
 * Each constructor builds its editor around the data in use, registers as its listener and then
 * applies the stored properties; each destructor deregisters again. As a script can exchange the
 * data at any time, applyValue() compares the data in use with what the editor shows and
 * reconnects only when they differ. Edits come back through the listener callbacks: the table's
 * drive the value popup, the slider pack's set the component's value.
 */
#include "ui/scripted/DataEditorWrappers.h"

#include "core/controller/MainController.h"
#include "core/threading/LockHelpers.h"
#include "scripting/api/ScriptedLookAndFeel.h"
#include "scripting/engine/TovelJavascriptEngine.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"
#include "ui/scripted/ScriptContentComponent.h"
#include "ui/scripted/ScriptedLookAndFeelLaf.h"

namespace tovel
{

namespace
{
// Null when the content's processor is no Processor, so callers have to check the result before
// they use the controller.
MainController* dataEditorControllerOf (ScriptContentComponent& content)
{
    auto* p = dynamic_cast<Processor*> (content.getContentProcessor());
    return p != nullptr ? p->getMainController() : nullptr;
}
} // namespace

using TableWrapper = ScriptCreatedComponentWrappers::TableWrapper;
using SliderPackWrapper = ScriptCreatedComponentWrappers::SliderPackWrapper;
using Component = ScriptingApi::Content::ScriptComponent;

//==============================================================================
TableWrapper::TableWrapper (ScriptContentComponent& content, int i) : ScriptCreatedComponentWrapper (content, i)
{
    auto* st = getScriptTable();

    if (st == nullptr)
        return;

    auto* mc = dataEditorControllerOf (content);
    auto editor = std::make_unique<TableEditor> (mc != nullptr ? mc->getControlUndoManager() : nullptr, st->getTableInUse());
    editor->setName (st->getName().toString());
    // The lambda holds a bare this, so the editor must not ask for point texts after this wrapper
    // is gone.
    editor->pointTextConverter = [this] (float x, float y) { return getTextForTablePopup (x, y); };

    // Two casts have to succeed: the main look and feel must offer the table drawing methods and
    // also be the scripted one. Otherwise the editor keeps its own drawing.
    if (mc != nullptr)
        if (auto* methods = dynamic_cast<TableEditor::LookAndFeelMethods*> (mc->getMainLookAndFeel()); methods != nullptr && dynamic_cast<ScriptingObjects::ScriptedLookAndFeel::Laf*> (mc->getMainLookAndFeel()) != nullptr)
            editor->setCustomDrawInterface (methods);

    // The broadcaster belongs to the script table and is given a plain pointer to the editor,
    // which is why the destructor takes the editor off its list again.
    st->getTableChangeBroadcaster().addChangeListener (editor.get());
    editor->addListener (this);
    setWidget (std::move (editor));

    applyConnection();
    applyStoredProperties();
}

TableWrapper::~TableWrapper()
{
    if (auto* editor = getEditor())
    {
        if (auto* st = getScriptTable())
            st->getTableChangeBroadcaster().removeChangeListener (editor);

        editor->removeListener (this);
    }
}

ScriptingApi::Content::ScriptTable* TableWrapper::getScriptTable() const noexcept
{
    return dynamic_cast<ScriptingApi::Content::ScriptTable*> (getScriptComponent());
}

TableEditor* TableWrapper::getEditor() const noexcept
{
    return dynamic_cast<TableEditor*> (getComponent());
}

void TableWrapper::applyProperty (int index, const juce::var& value)
{
    applyCommonProperty (index);

    auto* editor = getEditor();

    if (editor == nullptr)
        return;

    switch (index)
    {
        case Component::tooltip: editor->setTooltip (value.toString()); break;
        case Component::bgColour:
            editor->setColour (TableEditor::bgColour, juce::Colour (colourFromVar (value)));
            editor->repaint();
            break;
        case Component::itemColour:
            editor->setColour (TableEditor::fillColour, juce::Colour (colourFromVar (value)));
            editor->repaint();
            break;
        case Component::itemColour2:
            editor->setColour (TableEditor::lineColour, juce::Colour (colourFromVar (value)));
            editor->repaint();
            break;
        // Both properties can change which table is in use, so the whole connection is made again.
        // It ends with the snap values, which parameterId refreshes alone.
        case Component::processorId:
        case ScriptingApi::Content::ScriptTable::tableIndex: applyConnection(); break;
        case Component::parameterId: applySnapValues(); break;
        case ScriptingApi::Content::ScriptTable::customColours: editor->setUseFlatDesign ((bool) value); break;
        default: break;
    }
}

void TableWrapper::applyConnection()
{
    auto* st = getScriptTable();
    auto* editor = getEditor();

    if (st == nullptr || editor == nullptr)
        return;

    // A connected processor comes first. Without one, a table that refers to data uses the
    // script's own processor, and if neither applies the editor is connected to null.
    Processor* source = st->getConnectedTableProcessor();

    if (source == nullptr && st->refersToData())
        source = dynamic_cast<Processor*> (getContent().getContentProcessor());

    editor->connectToLookupTableProcessor (dynamic_cast<LookupTableProcessor*> (source));
    applySnapValues();

    // Runs after the connection, so the script table's choice has the last word on what is edited.
    // The comparison spares the editor a reset when it already shows that table.
    if (auto* t = st->getTableInUse(); t != editor->getEditedTable())
        editor->setEditedTable (t);
}

void TableWrapper::applyValue (const juce::var&)
{
    auto* st = getScriptTable();
    auto* editor = getEditor();

    // A read of the table sets the value too: only a new table in use connects again.
    if (st != nullptr && editor != nullptr && st->getTableInUse() != editor->getEditedTable())
        applyConnection();
}

void TableWrapper::applySnapValues()
{
    auto* st = getScriptTable();
    auto* editor = getEditor();

    if (st == nullptr || editor == nullptr)
        return;

    const auto snaps = st->getSnapValues();

    // A result that is no array leaves the previous snap positions in place, whereas an empty
    // array replaces them with an empty list.
    if (auto* list = snaps.getArray())
    {
        juce::Array<float> positions;

        for (const auto& v : *list)
            positions.add ((float) (double) v);

        editor->setSnapValues (positions);
    }
}

juce::String TableWrapper::getTextForTablePopup (float x, float y)
{
    auto* st = getScriptTable();
    auto* editor = getEditor();

    if (st != nullptr)
    {
        const auto function = st->getTablePopupFunction();
        auto* jp = dynamic_cast<JavascriptProcessor*> (getContent().getContentProcessor());
        auto* mc = dataEditorControllerOf (getContent());

        // The scripting thread replaces or deletes the engine only under the script lock; the
        // message thread does not wait for it (a compile may hold it for long), a busy lock
        // shows the default text this time.
        const auto* scriptLock = mc != nullptr ? mc->getLockForType (LockHelpers::Type::ScriptLock) : nullptr;

        // tryEnter() stands last in the condition, so the lock is taken only when the call can go
        // ahead. Once it succeeds, the block below is entered and has to release the lock.
        if (isCallableScriptObject (function) != nullptr && jp != nullptr && scriptLock != nullptr && scriptLock->tryEnter())
        {
            struct ScopedExit
            {
                // Releases the lock on each way out of the block, including the early return with
                // the script's text.
                ~ScopedExit() { m->exit(); }
                const LockHelpers::EngineMutex* m;
            } exitLock { scriptLock };

            // Fetched only now that the lock is held, because before that the pointer could be
            // replaced or deleted. It must not be kept beyond this block.
            if (auto* engine = jp->getScriptEngine())
            {
                const juce::var args[2] = { (double) x, (double) y };
                const juce::var thisObject (st);
                const juce::var::NativeFunctionArgs callArgs (thisObject, args, 2);
                // The engine has one timeout for all its calls, so the short popup limit is set
                // for this call only. The old value is put back before the lock is released, and
                // also when the function failed.
                const double previousTimeout = engine->getRootObject()->timeoutSeconds.load();
                engine->setTimeout (popupFunctionTimeout);

                auto result = juce::Result::ok();
                const auto text = engine->callScriptFunction (function, callArgs, &result);
                engine->setTimeout (previousTimeout);

                if (result.wasOk())
                    return text.toString();
            }
        }
    }

    if (editor != nullptr)
        return editor->getPointText (x, y);

    // Without an editor the numbers are shown plainly: x = 0.5 and y = 0.25 give "0.50 | 0.25".
    return juce::String (x, 2) + " | " + juce::String (y, 2);
}

// The anchor is relative to the widget. With the widget at (100, 50) and a drag start at (30, 40),
// the anchor is (30, 20) and the popup goes to (130, 70).
juce::Point<int> TableWrapper::getPopupPosition (juce::Rectangle<int> widgetBounds)
{
    return { widgetBounds.getX() + anchorX, widgetBounds.getY() + anchorY };
}

void TableWrapper::pointDragStarted (juce::Point<int> position, float x, float y)
{
    // Anchor and text are set before the popup opens, because getPopupPosition() and
    // getPopupText() hand out these members. The 20 pixels lift the popup above the dragged point.
    anchorX = position.x;
    anchorY = position.y - 20;
    popupText = getTextForTablePopup (x, y);
    openValuePopup();
}

void TableWrapper::pointDragged (juce::Point<int> position, float x, float y)
{
    popupText = getTextForTablePopup (x, y);
    openValuePopup();
    anchorX = position.x;
    anchorY = position.y - 20;

    // The anchor has changed since openValuePopup(), so an open popup must be placed again to
    // follow the point.
    if (getValuePopup() != nullptr)
        updatePopupPosition();
}

void TableWrapper::pointDragEnded()
{
    getPopupHandlerTimer().startTimer (200);
}

void TableWrapper::curveChanged (juce::Point<int> position, float curve)
{
    anchorX = position.x;
    anchorY = position.y;
    // The curve is shown as a whole percentage: 0.256 becomes "26%". Unlike for a dragged point,
    // the anchor is not lifted by 20 pixels.
    popupText = juce::String (juce::roundToInt (curve * 100.0f)) + "%";
    openValuePopup();
    // pointDragEnded() belongs to point drags, so a curve change starts the same 200 ms timer
    // itself.
    getPopupHandlerTimer().startTimer (200);
}

//==============================================================================
SliderPackWrapper::SliderPackWrapper (ScriptContentComponent& content, int i) : ScriptCreatedComponentWrapper (content, i)
{
    auto* sp = getScriptPack();

    if (sp == nullptr)
        return;

    // The holder is stored before the pack gets the raw data pointer, so the data stays alive even
    // if the script drops it while the editor is being built.
    auto inUse = sp->getDataInUse();
    shownDataHolder = inUse.holder;
    auto pack = std::make_unique<SliderPack> (inUse.data);
    pack->addListener (this);
    pack->setName (sp->getName().toString());
    pack->setSliderWidths (sp->getWidthArray());
    setWidget (std::move (pack));
    applyStoredProperties();
}

SliderPackWrapper::~SliderPackWrapper()
{
    if (auto* pack = getPack())
        pack->removeListener (this);
}

ScriptingApi::Content::ScriptSliderPack* SliderPackWrapper::getScriptPack() const noexcept
{
    return dynamic_cast<ScriptingApi::Content::ScriptSliderPack*> (getScriptComponent());
}

SliderPack* SliderPackWrapper::getPack() const noexcept
{
    return dynamic_cast<SliderPack*> (getComponent());
}

void SliderPackWrapper::applyProperty (int index, const juce::var& value)
{
    applyCommonProperty (index);

    auto* sp = getScriptPack();
    auto* pack = getPack();

    if (sp == nullptr || pack == nullptr)
        return;

    // The value is not needed: the cases below either refresh the bars from the data or read the
    // colours back from the component.
    juce::ignoreUnused (value);

    switch (index)
    {
        // The component shaped its data already (not the data of a module or a data object,
        // which keeps its own range and flags): the bars take it over.
        case Component::min:
        case Component::max:
        case ScriptingApi::Content::ScriptSliderPack::stepSize:
        case ScriptingApi::Content::ScriptSliderPack::flashActive:
        case ScriptingApi::Content::ScriptSliderPack::showValueOverlay:
            pack->updateSliders();
            pack->repaint();
            break;
        case Component::bgColour:
        case Component::itemColour:
        case Component::itemColour2:
        case Component::textColour: applyColours(); break;
        default: break;
    }
}

void SliderPackWrapper::applyColours()
{
    auto* sp = getScriptPack();
    auto* pack = getPack();

    if (sp == nullptr || pack == nullptr)
        return;

    const auto colourOf = [sp] (int index) { return juce::Colour (colourFromVar (sp->getScriptObjectPropertyAt (index))); };
    const auto thumb = colourOf (Component::itemColour);
    const auto track = colourOf (Component::textColour);

    pack->setColour (juce::Slider::thumbColourId, thumb);
    pack->setColour (juce::Slider::textBoxOutlineColourId, colourOf (Component::itemColour2));
    pack->setColour (juce::Slider::backgroundColourId, colourOf (Component::bgColour));
    pack->setColour (juce::Slider::trackColourId, track);

    // The bars need thumb and track colours of their own, since a juce component does not search
    // its parent for a colour unless asked to.
    for (int i = 0; i < pack->getNumSliders(); ++i)
    {
        pack->getSlider (i)->setColour (juce::Slider::thumbColourId, thumb);
        pack->getSlider (i)->setColour (juce::Slider::trackColourId, track);
    }

    pack->repaint();
}

void SliderPackWrapper::applyValue (const juce::var&)
{
    auto* sp = getScriptPack();
    auto* pack = getPack();

    if (sp == nullptr || pack == nullptr)
        return;

    // The widths go first, so that neither of the early returns below skips them.
    pack->setSliderWidths (sp->getWidthArray());

    // The script may connect the pack to other data (or lose it) while it is shown.
    if (auto inUse = sp->getDataInUse(); inUse.data != pack->getData())
    {
        // The data given up goes after the editor left it.
        pack->setData (inUse.data);
        // After the swap inUse.holder carries the previous holder, which is released when inUse
        // goes out of scope at the return. By then setData() has already moved the editor to the
        // new data.
        std::swap (shownDataHolder, inUse.holder);
        return;
    }

    // The size of the data the editor shows: the script may have swapped the data in use since,
    // and the editor follows it without writing it.
    if (pack->getData() != nullptr && pack->getNumSliders() != pack->getData()->getNumSliders())
    {
        pack->followDataSize();
        return;
    }

    pack->updateSliders();
    pack->repaint();
}

void SliderPackWrapper::sliderPackChanged (SliderPack*, int index)
{
    // Passes on which bar changed, not its new level, so the component's value is an index.
    pushValueToComponent (index);
}

} // namespace tovel
