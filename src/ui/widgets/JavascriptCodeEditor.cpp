/*
 * Extends the JUCE code editor for scripts with completion, block indentation, bracket pairing,
 * line comments, marked occurrences edited together, hover text, bookmarks and drag and drop. A
 * key press runs through a fixed order: bracket pairs, the open completion popup, the holder, the
 * editor's own shortcuts and last the toolkit; a step that consumes the key ends the chain. The
 * popup builds its rows from the provider's debug objects and the holder's API tree, narrows them
 * by the token at the caret and hands the chosen text to the editor, which deletes the popup
 * before inserting. Marked occurrences are plain character ranges, so they are checked against the
 * text before an edit is mirrored into them.
 */
#include "JavascriptCodeEditor.h"

#include "core/processors/ControlledObject.h"
#include "tools/MarkdownLinkPath.h"
#include "tools/RegexTools.h"
#include "ui/InterfaceSetup.h"
#include "ui/widgets/SharedFontSet.h"

namespace tovel
{

namespace
{
// Dots, square brackets and double quotes belong to a token, so list["a"].b is read as one piece;
// a space, a parenthesis or an operator ends it.
bool isTokenCharacter (juce::juce_wchar c) noexcept
{
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '.' || c == '_' || c == '[' || c == ']' || c == '"';
}

bool isLineBreak (juce::juce_wchar c) noexcept
{
    return c == '\n' || c == '\r';
}

// A CodeDocument line comes with its line break, which would otherwise count in every length and
// column worked out from it.
juce::String withoutLineBreak (const juce::String& line)
{
    return line.trimCharactersAtEnd ("\r\n");
}

// The length lost by trimming the start is the indent: a line of two tabs and "foo" gives the two
// tabs. A line of whitespace alone is returned whole.
juce::String leadingWhitespace (const juce::String& line)
{
    const auto text = withoutLineBreak (line);
    return text.substring (0, text.length() - text.trimStart().length());
}

// The brace balance of a line, leaving out quoted text and a trailing comment.
int countBraces (const juce::String& line)
{
    // "if (x) {" gives 1, "} else {" gives 0 and "}" gives -1. getIndentForCurrentBlock adds these
    // up line by line.
    int count = 0;
    juce::juce_wchar quote = 0;

    for (auto p = line.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (quote != 0)
        {
            // The same character that opened the quote has to close it, so an apostrophe inside
            // double quotes ends nothing.
            if (c == quote)
                quote = 0;

            continue;
        }

        // Looking one character ahead for the second slash stays within the string: at the last
        // character, p[1] reads the terminator.
        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '/' && p[1] == '/')
            break;
        else if (c == '{')
            ++count;
        else if (c == '}')
            --count;
    }

    return count;
}

// Counts either character. Passing 0 as the second one counts the first alone, since the loop
// stops at the terminator and 0 can match nothing before it.
int countCharacters (const juce::String& text, juce::juce_wchar a, juce::juce_wchar b)
{
    int n = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p == a || *p == b)
            ++n;

    return n;
}

// The modifiers must match exactly, so command with shift is a different key. The text character 0
// keeps the typed character out of the comparison.
bool isCommand (const juce::KeyPress& key, int keyCode)
{
    return key == juce::KeyPress (keyCode, juce::ModifierKeys::commandModifier, 0);
}
} // namespace

//==============================================================================
namespace
{
// The type name the info box shows for a constant's value.
juce::String autoCompleteValueTypeName (const juce::var& v)
{
    if (v.isVoid())
        return "void";
    if (v.isUndefined())
        return "undefined";
    if (v.isBool())
        return "bool";
    if (v.isInt())
        return "int";
    if (v.isInt64())
        return "int64";
    if (v.isDouble())
        return "double";
    if (v.isString())
        return "String";
    if (v.isArray())
        return "Array";
    if (v.isMethod())
        return "function";
    if (v.isBinaryData())
        return "Buffer";

    return "Object";
}

// The info box shows this for a row whose description has no text.
juce::AttributedString autoCompleteTypeAndValueText (const juce::String& typeName, const juce::String& value)
{
    const auto bold = SharedFontSet::copyBoldFont();
    const auto mono = SharedFontSet::copyMonospaceFont();

    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    s.append ("Type: ", bold, juce::Colours::black);
    s.append (typeName, mono, juce::Colours::black);
    s.append (" Value: ", bold, juce::Colours::black);
    s.append (value, mono, juce::Colours::black);
    return s;
}
} // namespace

JavascriptCodeEditor::AutoCompletePopup::AutoCompletePopup (int fontHeightToUse, ApiProviderBase::Holder* holder, JavascriptCodeEditor& e)
    : ApiProviderBase::ApiComponentBase (holder), fontHeight (fontHeightToUse), editor (&e)
{
    addAndMakeVisible (info);
    addAndMakeVisible (list);
    addChildComponent (helpButton);

    // The editor has to keep the keyboard focus while the popup shows: its keyPressed drives the
    // selection and the filter through handlePopupKey.
    for (auto* c : std::initializer_list<juce::Component*> { this, &info, &list, &helpButton })
    {
        c->setWantsKeyboardFocus (false);
        c->setMouseClickGrabsKeyboardFocus (false);
    }

    list.setModel (this);
    // filterRows works out the popup height from the same fontHeight + 4, so the two must change
    // together.
    list.setRowHeight (fontHeight + 4);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00000000));
    list.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colours::black.withAlpha (0.6f));
    list.getVerticalScrollBar().setColour (juce::ScrollBar::trackColourId, juce::Colours::black.withAlpha (0.4f));
    list.getViewport()->setScrollBarThickness (8);
    list.getViewport()->setWantsKeyboardFocus (false);
}

JavascriptCodeEditor::AutoCompletePopup::~AutoCompletePopup()
{
    // The list is a member and outlives this destructor body; without its model it cannot call
    // back into a half destroyed popup.
    list.setModel (nullptr);
}

// Collects the candidates for the token from scratch and then filters them. Needed when the popup
// opens or when a dot enters or leaves the token, because the two cases draw on different sources;
// other typing needs just filterRows.
void JavascriptCodeEditor::AutoCompletePopup::rebuildRows (const juce::String& token)
{
    allInfo.clear();
    visibleInfo.clear();

    auto* provider = getProviderBase();
    juce::ValueTree apiTree;

    if (auto* h = getHolder())
        apiTree = h->getApiTree();

    // Without a dot the candidates are the provider's debug objects and the API classes; with one
    // they are the members of the object before the dot.
    if (! token.containsChar ('.'))
    {
        if (provider != nullptr)
        {
            for (int i = 0; i < provider->getNumDebugObjects(); ++i)
            {
                auto debugInfo = provider->getDebugInformation (i);

                if (debugInfo == nullptr)
                    continue;

                auto* object = debugInfo->getWatchedObject();

                // An entry without a watched object is still listed; one whose object is internal
                // is left out.
                if (object != nullptr && object->isInternalObject())
                    continue;

                RowInfo::Ptr row = new RowInfo();
                row->description = debugInfo->getHelpRecord();
                row->codeToInsert = debugInfo->getInsertText();
                row->name = debugInfo->getNameText();
                row->typeName = debugInfo->getDataTypeText();
                row->value = debugInfo->getValueText();
                row->category = debugInfo->getCategoryText();
                row->type = debugInfo->getRowKind();
                allInfo.add (row);
            }
        }

        for (const auto classTree : apiTree)
        {
            // The type of a class node doubles as an object name: it is looked up in the provider
            // and put in front of the inserted method.
            const auto className = classTree.getType().toString();

            if (provider != nullptr)
                if (auto* object = provider->getDebugObjectByName (className))
                    addRowsForObject (object, className, classTree);

            for (const auto method : classTree)
            {
                if (! method["name"].toString().contains (token))
                    continue;

                RowInfo::Ptr row = new RowInfo();
                row->classId = className;
                row->description = createMethodHelpText (method, juce::Colours::black);
                row->codeToInsert = createCodeToInsert (method, className);
                row->name = row->codeToInsert;
                row->type = 41;
                allInfo.add (row);
            }
        }
    }
    else if (provider != nullptr)
    {
        // "Engine.getS" looks up "Engine". With several dots, as in "a.b.c", the lookup still
        // takes the part before the first one, while the filter below compares the whole token.
        const auto objectName = token.upToFirstOccurrenceOf (".", false, false);

        if (auto* object = provider->getDebugObjectByName (objectName))
            addRowsForObject (object, objectName, apiTree);
    }

    filterRows (token);
}

// Adds a row for each documented method that the object really lists, then one for each of its
// constants. The code to insert begins with objectName, the name the script uses, while the
// documentation is found under the object's class name.
void JavascriptCodeEditor::AutoCompletePopup::addRowsForObject (DebugableObjectBase* object, const juce::String& objectName, const juce::ValueTree& apiTree)
{
    if (object == nullptr)
        return;

    const auto className = object->getObjectName();
    const auto classTree = apiTree.getChildWithName (className);

    juce::Array<juce::Identifier> methodNames;
    object->listMethodNames (methodNames);

    for (const auto method : classTree)
    {
        const auto methodName = method["name"].toString();

        // The empty test comes first because a juce::Identifier must not be made from an empty
        // string.
        if (methodName.isEmpty() || ! methodNames.contains (juce::Identifier (methodName)))
            continue;

        RowInfo::Ptr row = new RowInfo();
        row->classId = className.toString();
        row->description = createMethodHelpText (method, juce::Colours::black);
        row->codeToInsert = createCodeToInsert (method, objectName);
        row->name = row->codeToInsert;
        row->type = (int) method.getProperty ("typenumber", 41);
        row->category = object->getCategoryText();
        allInfo.add (row);
    }

    juce::Array<juce::Identifier> constantNames;
    object->listConstantNames (constantNames);

    for (int i = 0; i < constantNames.size(); ++i)
    {
        RowInfo::Ptr row = new RowInfo();
        row->classId = className.toString();

        // Child row i is taken to describe constant i, so an object that offers child rows has to
        // number them in the order of listConstantNames.
        if (auto child = object->getChildRow (i))
        {
            row->name = child->getNameText();
            row->codeToInsert = child->getInsertText();
            row->description = child->getHelpRecord();
            row->type = child->getRowKind();
            row->typeName = child->getKindText();
            row->value = child->getValueText();
            row->category = child->getCategoryText();
        }
        else
        {
            // Without a child row the entry is made from the constant itself, and the name shown
            // is also the text inserted. The description stays empty, so the info box falls back
            // to type and value.
            const auto value = object->getConstantValue (i);
            row->name = className.toString() + "." + constantNames[i].toString();
            row->codeToInsert = row->name;
            row->category = object->getCategoryText();
            row->typeName = autoCompleteValueTypeName (value);
            row->value = value.toString();
        }

        allInfo.add (row);
    }
}

// Narrows the rows without touching allInfo, so a backspace can widen the list again with no new
// query. The match ignores case and may lie anywhere in the name. The stored token tells
// handlePopupKey later whether the dot came or went.
void JavascriptCodeEditor::AutoCompletePopup::filterRows (const juce::String& token)
{
    currentText = token;
    visibleInfo.clear();

    for (auto* row : allInfo)
        if (token.isEmpty() || row->name.containsIgnoreCase (token))
            visibleInfo.add (row);

    list.updateContent();
    list.repaint();

    // Rows plus three font heights for the info box, capped at 200, plus 6 for the margins. With a
    // font height of 15, three rows give 3 * 19 + 45 + 6 = 108, while nine rows would need 216 and
    // are cut to 200 + 6 = 206; the list scrolls from there.
    const int h = juce::jmin (200, (fontHeight + 4) * visibleInfo.size() + 3 * fontHeight) + 6;
    setSize (popupWidth, h);
}

// Null for an index outside the filtered rows, which covers -1 and a selection left over from a
// longer list. Callers test for it.
JavascriptCodeEditor::AutoCompletePopup::RowInfo* JavascriptCodeEditor::AutoCompletePopup::getVisibleRow (int index) const
{
    if (juce::isPositiveAndBelow (index, visibleInfo.size()))
        return visibleInfo.getReference (index).get();

    return nullptr;
}

// An index without a row gives an empty string, which closeAutoCompleteAndInsert takes as closing
// without an insertion.
juce::String JavascriptCodeEditor::AutoCompletePopup::getInsertText (int index) const
{
    if (auto* row = getVisibleRow (index))
        return row->codeToInsert;

    return {};
}

// An index without a row changes nothing, so the arrow keys may pass -1 when the filter has left
// no rows.
void JavascriptCodeEditor::AutoCompletePopup::selectRow (int index)
{
    auto* row = getVisibleRow (index);

    if (row == nullptr)
        return;

    // The old row is repainted while selectedIndex still names it; after the next line its index
    // is lost.
    list.repaintRow (selectedIndex);
    selectedIndex = index;

    // The method name is what stands between the first dot and the first parenthesis:
    // "Engine.foo(a)" gives "foo".
    const auto method = row->name.fromFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf ("(", false, false);
    link = "scripting/scripting-api/" + sanitizeMarkdownLinkPath (row->classId) + "#" + sanitizeMarkdownLinkPath (method) + "/";

    list.selectRow (index);
    list.repaintRow (index);
    info.setInfo (row);
}

void JavascriptCodeEditor::AutoCompletePopup::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    selectRow (row);
}

void JavascriptCodeEditor::AutoCompletePopup::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    // Inserting deletes this popup, and the list is still inside its mouse handler: insert later,
    // and only while this popup still shows (a triple click or a Return may have chosen already).
    juce::MessageManager::callAsync ([safeEditor = editor, safePopup = juce::Component::SafePointer<AutoCompletePopup> (this), text = getInsertText (row)] {
        // The text was read when the click came, since the rows may be filtered or gone when this
        // runs. Both safe pointers turn null if their component is deleted in between.
        auto* e = safeEditor.getComponent();

        if (e != nullptr && safePopup != nullptr && e->getAutoCompletePopup() == safePopup.getComponent())
            e->closeAutoCompleteAndInsert (text);
    });
}

std::unique_ptr<juce::ComponentTraverser> JavascriptCodeEditor::AutoCompletePopup::createKeyboardFocusTraverser()
{
    return std::make_unique<AllToTheEditorTraverser> (editor.getComponent());
}

void JavascriptCodeEditor::AutoCompletePopup::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xffbbbbbb));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
}

void JavascriptCodeEditor::AutoCompletePopup::resized()
{
    // At a font height of 15 the info box takes y 3 to 42 and the list begins at 48. For three
    // rows the popup is 108 high and the list gets 108 - 45 - 6 = 57 pixels, which is exactly
    // three rows of 19.
    info.setBounds (3, 3, getWidth() - 6, 3 * fontHeight - 6);
    list.setBounds (3, 3 * fontHeight + 3, getWidth() - 6, getHeight() - 3 * fontHeight - 6);
}

void JavascriptCodeEditor::AutoCompletePopup::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    // The list may ask for rows past the end of the model while it fills its visible area, so a
    // missing row is left unpainted.
    auto* row = getVisibleRow (rowNumber);

    if (row == nullptr)
        return;

    if (rowIsSelected)
        g.fillAll (juce::Colour (0xff333333));

    g.setColour (juce::Colours::black.withAlpha (0.1f));
    g.drawHorizontalLine (0, 0.0f, (float) width);

    if (rowIsSelected)
    {
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        g.drawHorizontalLine (0, 0.0f, (float) width);
        g.setColour (juce::Colours::black.withAlpha (0.1f));
        g.drawHorizontalLine (height - 1, 0.0f, (float) width);
    }

    // The provider replaces this default colour by one for the row's type; without a provider the
    // badge stays white.
    auto colour = juce::Colours::white;
    char letter = 'U';

    if (auto* provider = getProviderBase())
        provider->getColourAndLetterForType (row->type, colour, letter);

    // The badge is a square as wide as the row is high, which is why the name starts at height +
    // 2.
    g.setColour (colour);
    g.fillRoundedRectangle (1.0f, 1.0f, (float) height - 2.0f, (float) height - 2.0f, 4.0f);

    const auto textColour = rowIsSelected ? juce::Colours::white : juce::Colours::black.withAlpha (0.7f);
    const auto font = SharedFontSet::copyMonospaceFont().withHeight ((float) fontHeight);

    g.setColour (textColour);
    g.setFont (font);
    g.drawText (row->name, height + 2, 0, width - height - 4, height, juce::Justification::centredLeft, true);

    if (row->category.isNotEmpty())
    {
        // The category is drawn if at least 50 pixels remain after the name. In a row 19 high, a
        // name 150 pixels wide ends the reserved area at 19 + 2 + 150 + 10 = 181, so the row must
        // be 231 wide or more.
        const int nameRight = height + 2 + font.getStringWidth (row->name) + 10;

        if (width - nameRight >= 50)
        {
            g.setColour (textColour.withMultipliedAlpha (0.5f));
            g.setFont (SharedFontSet::copyRegularFont().withHeight ((float) fontHeight));
            g.drawText (row->category, nameRight, 0, width - nameRight, height, juce::Justification::centredLeft, true);
        }
    }
}

// Most methods insert their name and documented argument list. The four named here take a
// function, so a whole function body is inserted with a single tab on its empty line;
// closeAutoCompleteAndInsert looks for that tab to place the caret.
juce::String JavascriptCodeEditor::AutoCompletePopup::createCodeToInsert (const juce::ValueTree& method, const juce::String& objectName)
{
    // The two arrays run in parallel: the parameter list at index i belongs to the callback at
    // index i, and the loop below counts to 4.
    static const char* const callbackNames[] = { "setMouseCallback", "setLoadingCallback", "setTimerCallback", "setPaintRoutine" };
    static const char* const parameters[] = { "event", "isPreloading", "", "g" };

    const auto name = method["name"].toString();

    // setPaintRoutine on Panel1 becomes "Panel1.setPaintRoutine(function(g)", then the braces with
    // the tabbed line between them, then "});" and a line break. That last line break is how the
    // insertion is recognised afterwards.
    for (int i = 0; i < 4; ++i)
        if (name == callbackNames[i])
            return objectName + "." + name + "(function(" + parameters[i] + ")\n{\n\t\n});\n";

    return objectName + "." + name + method["arguments"].toString();
}

juce::AttributedString JavascriptCodeEditor::AutoCompletePopup::createMethodHelpText (const juce::ValueTree& method, juce::Colour colour)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    s.setWordWrap (juce::AttributedString::byWord);

    const auto bold = SharedFontSet::copyBoldFont();
    s.append (method["description"].toString(), bold, colour.withAlpha (0.8f));

    const auto returnType = method["returnType"].toString();

    // The return type gets a line of its own, and methods without one show just the description.
    if (returnType.isNotEmpty())
    {
        s.append ("\nReturn Type: ", bold, colour);
        s.append (returnType, SharedFontSet::copyMonospaceFont(), colour.withAlpha (0.8f));
    }

    return s;
}

//==============================================================================
JavascriptCodeEditor::AutoCompletePopup::InfoBox::InfoBox()
{
    setWantsKeyboardFocus (false);
    // Mouse events pass through to the popup behind, as the box has nothing to click.
    setInterceptsMouseClicks (false, false);
}

// The text is composed once here and reused by paint. A null row empties the box.
void JavascriptCodeEditor::AutoCompletePopup::InfoBox::setInfo (RowInfo* row)
{
    currentInfo = row;

    if (row != nullptr)
        infoText = row->description.getText().isEmpty() ? autoCompleteTypeAndValueText (row->typeName, row->value) : row->description;
    else
        infoText = {};

    repaint();
}

void JavascriptCodeEditor::AutoCompletePopup::InfoBox::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.2f));

    auto* row = currentInfo.get();

    if (row == nullptr)
        return;

    auto colour = juce::Colours::white;
    char letter = 'U';

    // The box has no provider of its own and reaches it through the popup around it. If either is
    // missing, the white badge with a U remains.
    if (auto* parent = findParentComponentOfClass<ApiProviderBase::ApiComponentBase>())
        if (auto* provider = parent->getProviderBase())
            provider->getColourAndLetterForType (row->type, colour, letter);

    const juce::Rectangle<float> badge (5.0f, (float) (getHeight() / 2 - 12), 24.0f, 24.0f);
    g.setColour (colour);
    g.fillRoundedRectangle (badge, 5.0f);
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.drawRoundedRectangle (badge, 5.0f, 1.0f);
    g.setColour (juce::Colours::white);
    g.setFont (SharedFontSet::copyBoldFont());
    // Going through uint8 keeps a char above 127 from turning into a negative and then a huge code
    // point where char is signed.
    g.drawText (juce::String::charToString ((juce::juce_wchar) (juce::uint8) letter), badge, juce::Justification::centred, false);

    infoText.draw (g, juce::Rectangle<int> (37, 2, getWidth() - 37, getHeight() - 4).toFloat());
}

//==============================================================================
void JavascriptCodeEditor::HoverManager::timerCallback()
{
    // First runs 700 ms after mouseMove has met a new token, then every 300 ms while the provider
    // has text for it, so a value that changes under a resting mouse stays current.
    juce::String text;

    if (auto* provider = editor.getProviderBase())
        text = provider->getHoverString (token);

    if (text.isNotEmpty())
    {
        editor.hoverText = text;
        editor.hoverPosition = position;
        editor.repaint();
        startTimer (300);
    }
    else
    {
        // No text ends the polling. It begins again when mouseMove finds a different token.
        editor.hoverText = {};
        editor.hoverPosition = {};
        editor.repaint();
        stopTimer();
    }
}

//==============================================================================
JavascriptCodeEditor::JavascriptCodeEditor (juce::CodeDocument& document, juce::CodeTokeniser* tokeniser, ApiProviderBase::Holder* holder, const juce::Identifier& id)
    : juce::CodeEditorComponent (document, tokeniser), ApiProviderBase::ApiComponentBase (holder), snippetId (id)
{
    // Paired with removeEditor in the destructor, so the holder's list does not keep a deleted
    // editor. An editor without a holder is allowed.
    if (holder != nullptr)
        holder->addEditor (*this);

    setColour (juce::CodeEditorComponent::backgroundColourId, juce::Colour (0xff262626));
    setColour (juce::CodeEditorComponent::defaultTextColourId, juce::Colour (0xffcccccc));
    setColour (juce::CodeEditorComponent::lineNumberTextId, juce::Colour (0xffcccccc));
    setColour (juce::CodeEditorComponent::lineNumberBackgroundId, juce::Colour (0xff363636));
    setColour (juce::CodeEditorComponent::highlightColourId, juce::Colour (0xff666666));
    setColour (juce::CaretComponent::caretColourId, juce::Colour (0xffdddddd));
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (0x3dffffff));

    setFont (SharedFontSet::copyMonospaceFont().withHeight (15.0f));

    // Scripts are indented with tab characters: the block rules and the Tab key agree.
    setTabSize (4, false);
}

JavascriptCodeEditor::~JavascriptCodeEditor()
{
    // The popup goes first: it points back to this editor, and it was added to the top level
    // component, so it would not leave together with the editor's own children.
    popup.reset();

    if (auto* holder = getHolder())
        holder->removeEditor (*this);

    hoverManager.stopTimer();
    stopTimer();
    bookmarks.clear();
}

//==============================================================================
juce::String JavascriptCodeEditor::getLineText (int line) const
{
    // The toolkit's getDocument is not const, hence the cast here and in the other const queries,
    // which just read.
    return withoutLineBreak (const_cast<JavascriptCodeEditor*> (this)->getDocument().getLine (line));
}

// One level of indentation as the editor is set up: a tab character, or as many spaces as the tab
// size. The block rules add it to an existing indent.
juce::String JavascriptCodeEditor::getTabString() const
{
    return areSpacesInsertedForTabs() ? juce::String::repeatedString (" ", getTabSize()) : juce::String ("\t");
}

// Inserts at a character offset without touching the selection first. With caretStays the caret
// returns to its old offset, so the position should be at or behind the caret; text put in front
// of it would leave the caret beside other characters.
void JavascriptCodeEditor::insertAt (int position, const juce::String& text, bool caretStays)
{
    auto& doc = getDocument();
    const int caret = getCaretPos().getPosition();
    doc.insertText (position, text);

    // The caret is a maintained position, and text inserted right at it pushes it along. Restoring
    // the offset puts it in front of the new text, as closing brackets need.
    if (caretStays)
        moveCaretTo (juce::CodeDocument::Position (doc, caret), false);
}

// Gives the token around the position, including the part to its right. If the line starts at 100
// and reads "x = Engine.get", a position after "Eng" gives 104 to 114. Where no token touches the
// position, the range is empty.
juce::Range<int> JavascriptCodeEditor::getTokenRange (int position) const
{
    auto& doc = const_cast<JavascriptCodeEditor*> (this)->getDocument();
    const juce::CodeDocument::Position p (doc, position);
    const auto line = getLineText (p.getLineNumber());
    const int lineStart = p.getPosition() - p.getIndexInLine();

    // Indexed as UTF-32: a String's own index walks the line from its start each time.
    const auto chars = line.toUTF32();
    const int length = line.length();
    // A position may lie behind the line's text, within its line break, so the column is limited
    // to the text.
    int end = juce::jmin (p.getIndexInLine(), length);

    while (end < length && isTokenCharacter (chars[end]))
        ++end;

    int start = end;

    // Starts from the end already found, so a position in the middle of a word still yields the
    // whole word.
    while (start > 0 && isTokenCharacter (chars[start - 1]))
        --start;

    return { lineStart + start, lineStart + end };
}

juce::Range<int> JavascriptCodeEditor::getCurrentTokenRange() const
{
    const auto r = getTokenRange (getCaretPos().getPosition());
    return { r.getStart(), juce::jmax (r.getStart(), r.getEnd()) };
}

juce::String JavascriptCodeEditor::getTokenAt (int position) const
{
    const auto r = getTokenRange (position);
    return const_cast<JavascriptCodeEditor*> (this)->getDocument().getTextBetween ({ getDocument(), r.getStart() }, { getDocument(), r.getEnd() });
}

juce::String JavascriptCodeEditor::getCurrentToken() const
{
    const auto r = getCurrentTokenRange();
    auto& doc = const_cast<JavascriptCodeEditor*> (this)->getDocument();
    return doc.getTextBetween ({ doc, r.getStart() }, { doc, r.getEnd() });
}

// Walks up from the position to the nearest line that starts with "namespace" in its first column;
// an indented one is passed over. The result is empty when there is none. The popup uses it to
// drop a prefix that is not needed inside the namespace, and the jump to a definition passes it to
// the holder.
juce::String JavascriptCodeEditor::findNamespaceAt (int position) const
{
    auto& doc = const_cast<JavascriptCodeEditor*> (this)->getDocument();
    const juce::CodeDocument::Position start (doc, position);

    for (int line = start.getLineNumber(); line >= 0; --line)
    {
        const auto text = getLineText (line);

        if (! text.startsWith ("namespace"))
            continue;

        // Two entries are needed: the whole match comes first and the captured name second. A line
        // that merely begins with the word is skipped and the search goes on upwards.
        const auto match = RegexTools::findAllMatches ("namespace\\s+(\\S*)", text);

        if (match.size() < 2)
            continue;

        const juce::CodeDocument::Position from (doc, line, juce::jmin (start.getIndexInLine(), text.length()));
        const auto scanned = doc.getTextBetween (from, start);
        int count = 0;

        for (auto p = scanned.getCharPointer(); ! p.isEmpty(); ++p)
        {
            if (*p == '{')
                ++count;
            else if (*p == '}' && --count == 0)
                return {};
        }

        return count > 0 ? match[1] : juce::String();
    }

    return {};
}

// Finds the block around the line by walking up from the line above it; the line itself is not
// read. blockIndent is the indent of the line that opens the block, where its closing brace
// belongs. lastLineIndent is the indent for a new line: that of the nearest line with text, or one
// level deeper than the opening line if nothing stands between.
bool JavascriptCodeEditor::getIndentForCurrentBlock (juce::CodeDocument::Position position, const juce::String& tab, juce::String& blockIndent, juce::String& lastLineIndent) const
{
    int sum = 0;
    bool seenNonEmpty = false;

    for (int line = position.getLineNumber() - 1; line >= 0; --line)
    {
        const auto text = getLineText (line);
        const auto indent = leadingWhitespace (text);
        const auto trimmed = text.trimStart();

        // Closed blocks cancel out on the way up: "}" gives -1 and its "{" brings the sum back to
        // 0. The first line that lifts the sum above 0 opens a block still unclosed at the
        // position.
        sum += countBraces (trimmed);

        if (sum > 0)
        {
            blockIndent = indent;

            // With "{" directly above, the new line gets one tab more than the brace. With "{" and
            // then a line indented by two tabs, the new line keeps the two tabs.
            if (! seenNonEmpty)
                lastLineIndent = blockIndent + tab;

            return true;
        }

        if (! seenNonEmpty && trimmed.trim().isNotEmpty())
        {
            seenNonEmpty = true;
            lastLineIndent = indent;
        }
    }

    // Outside any block, blockIndent keeps what the caller passed in, while lastLineIndent may
    // still have been set from the nearest line with text. handleReturnKey uses it regardless of
    // the result.
    return false;
}

//==============================================================================
void JavascriptCodeEditor::handleBracketPair (const juce::KeyPress& key, juce::juce_wchar open, juce::juce_wchar close)
{
    // Runs before the toolkit has handled the key, so the typed bracket is not in the document yet
    // and a backspace has deleted nothing. The steps here prepare the text around the caret, and
    // the key then takes its normal way.
    const auto typed = key.getTextCharacter();
    const auto caret = getCaretPos();

    if (typed == open)
    {
        // Adding the partner at the end of a line makes an even count odd, so the parity test that
        // follows does not add a second one.
        if (isLineBreak (caret.getCharacter()))
            insertAt (caret.getPosition(), juce::String::charToString (close), true);

        // An even count, as in "f(a)", means the typed bracket would be left alone and needs a
        // partner. An odd one, as in "f a)", means it completes a pair already begun. The whole
        // document is counted.
        if (countCharacters (getDocument().getAllContent(), open, close) % 2 == 0)
            insertAt (getCaretPos().getPosition(), juce::String::charToString (close), true);
    }
    else if (typed == close && caret.getCharacter() == close)
    {
        // Types over an existing closing bracket: the old one is selected and deleted, and the
        // toolkit then inserts the typed one in its place.
        moveCaretRight (false, true);
        getDocument().deleteSection (getSelectionStart(), getSelectionEnd());
    }

    // Between an empty pair such as "()" the closing half is removed here and the opening half by
    // the normal backspace. A selection is left alone, since backspace deletes that instead.
    if (key.isKeyCode (juce::KeyPress::backspaceKey) && getHighlightedRegion().isEmpty())
    {
        const auto now = getCaretPos();

        if (now.getPosition() > 0 && now.movedBy (-1).getCharacter() == open && now.getCharacter() == close)
            getDocument().deleteSection (now, now.movedBy (1));
    }
}

// Returns true when the popup has used up the key. False lets the key travel on to the editor,
// even if the popup was closed or filtered on the way, so a typed letter still reaches the
// document.
bool JavascriptCodeEditor::handlePopupKey (const juce::KeyPress& key, bool& consumed)
{
    consumed = false;

    if (popup == nullptr)
        return false;

    if (key.isKeyCode (juce::KeyPress::upKey))
    {
        // Typing may have narrowed the rows below the selected one.
        popup->selectRow (juce::jmin (popup->getNumRows() - 1, juce::jmax (0, popup->getSelectedIndex() - 1)));
        return consumed = true;
    }

    if (key.isKeyCode (juce::KeyPress::downKey))
    {
        popup->selectRow (juce::jmin (popup->getNumRows() - 1, popup->getSelectedIndex() + 1));
        return consumed = true;
    }

    if (key.isKeyCode (juce::KeyPress::F1Key))
    {
        // The key is not consumed and the popup stays open.
        popup->clickHelpButton();
        return false;
    }

    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        const int index = popup->getSelectedIndex();

        if (index >= 0 && index < popup->getNumRows())
        {
            // Deletes the popup, so nothing may use it after this call; the text is fetched first.
            closeAutoCompleteAndInsert (popup->getInsertText (index));
            return consumed = true;
        }

        closeAutoCompleteAndInsert ({});
        // A selection that the filter has left behind the last row closes the popup and swallows
        // the key. With no row selected, Return goes on and breaks the line.
        consumed = index >= 0;
        return consumed;
    }

    const auto c = key.getTextCharacter();

    // These keys end the token, so the popup closes without inserting and the key is then typed or
    // handled as usual.
    if (key.isKeyCode (juce::KeyPress::spaceKey) || key.isKeyCode (juce::KeyPress::tabKey) || c == '(' || c == ';')
    {
        closeAutoCompleteAndInsert ({});
        return false;
    }

    // The document still lacks this key, so the token is worked out as it will be: "Eng" and the
    // key "i" filter by "Engi", and a backspace drops the last character.
    auto token = getCurrentToken();

    if (key.isKeyCode (juce::KeyPress::backspaceKey))
        token = token.dropLastCharacters (1);
    else if (c >= ' ')
        token += juce::String::charToString (c);

    // The rows in hand stay valid while the dot is neither added nor removed. Going from "Engine"
    // to "Engine." needs the members of the object, which are not in the list yet.
    if (token.containsChar ('.') == popup->getCurrentText().containsChar ('.'))
        popup->filterRows (token);
    else
        popup->rebuildRows (token);

    return false;
}

bool JavascriptCodeEditor::keyPressed (const juce::KeyPress& key)
{
    // Has to come before the popup and the toolkit, because the pairing rules look at the text as
    // it was before the key.
    handleBracketPair (key, '(', ')');
    handleBracketPair (key, '[', ']');
    handleBracketPair (key, '"', '"');

    bool consumed = false;

    if (handlePopupKey (key, consumed) || consumed)
        return true;

    auto* holder = getHolder();

    // The holder gets the key before the editor's own shortcuts, so it can take over one of them
    // by returning true.
    if (holder != nullptr && holder->handleKeyPress (key, *this))
        return true;

    const auto mods = key.getModifiers();
    const bool hasSelection = ! getHighlightedRegion().isEmpty();

    // Tab moves the selected lines as a block. Without a selection the key falls through to the
    // toolkit.
    if (key.isKeyCode (juce::KeyPress::tabKey) && hasSelection)
    {
        if (mods.isShiftDown())
        {
            unindentSelection();
            return true;
        }

        if (! mods.isCommandDown() && ! mods.isAltDown())
        {
            indentSelection();
            return true;
        }
    }

    // Matched by key code: the character Shift+7 gives depends on the keyboard layout.
    if (key.getKeyCode() == '7' && mods.isShiftDown() && hasSelection)
    {
        toggleLineComments();
        return true;
    }

    if (key == juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0))
    {
        // Completes the statement from anywhere within the line: the semicolon goes to the end of
        // the line, followed by a new line with the indent found above. The toolkit's version
        // inserts it, so neither the brace rule nor the marked occurrences take part.
        moveCaretToEndOfLine (false);
        juce::String blockIndent, lastLineIndent;
        getIndentForCurrentBlock (getCaretPos(), getTabString(), blockIndent, lastLineIndent);
        juce::CodeEditorComponent::insertTextAtCaret (";" + getDocument().getNewLineCharacters() + lastLineIndent);
    }
    else if (isCommand (key, 'd'))
    {
        selectNextOccurrence();
        return true;
    }
    else if (key.isKeyCode (juce::KeyPress::F4Key))
    {
        toggleCommentAtCaretLine();
        return true;
    }
    else if (key.isKeyCode (juce::KeyPress::F12Key))
    {
        if (holder != nullptr)
            holder->jumpToDefinition (getCurrentToken(), findNamespaceAt (getCaretPos().getPosition()));
    }

    // Restarted by each key that gets this far, so the 800 ms count from the last of them. Keys
    // consumed above and Escape leave the timer as it is.
    if (! key.isKeyCode (juce::KeyPress::escapeKey))
        startTimer (800);

    // Deletes the character in the other marked ranges. The one at the caret is left to the
    // toolkit call at the end of this method, so the key must not be consumed here.
    if (key.isKeyCode (juce::KeyPress::backspaceKey) && ! occurrences.isEmpty())
        deleteBackwardsInOccurrences();

    // Cut and copy without a selection act on the whole caret line; with one, the toolkit handles
    // them.
    if (isCommand (key, 'x') && ! hasSelection)
    {
        copyOrCutCaretLine (true);
        return true;
    }

    if (isCommand (key, 'c') && ! hasSelection)
    {
        copyOrCutCaretLine (false);
        return true;
    }

    return juce::CodeEditorComponent::keyPressed (key);
}

void JavascriptCodeEditor::toggleLineComments()
{
    auto& doc = getDocument();
    const int firstLine = getSelectionStart().getLineNumber();
    const int lastLine = getSelectionEnd().getLineNumber();

    juce::StringArray lines;

    for (int i = firstLine; i <= lastLine; ++i)
        lines.add (getLineText (i));

    // The first line decides for all of them, so a mixed selection goes one way as a whole. When
    // uncommenting, lines without the slashes stay unchanged.
    const bool uncomment = lines[0].startsWith ("//");

    for (auto& line : lines)
    {
        if (! uncomment)
            line = "//" + line;
        else if (line.startsWith ("//"))
            line = line.trimCharactersAtStart ("/");
    }

    // Only the selected lines are replaced, as one undoable step: the rest of the script stays
    // as it was.
    const juce::CodeDocument::Position start (doc, firstLine, 0);
    // Ends before the last line's break, which therefore stays; the breaks between the lines are
    // put back by the join.
    const juce::CodeDocument::Position end (doc, lastLine, getLineText (lastLine).length());
    const auto joined = lines.joinIntoString (doc.getNewLineCharacters());

    doc.newTransaction();
    doc.replaceSection (start.getPosition(), end.getPosition(), joined);
    doc.newTransaction();

    // Selects the replaced lines again, so a second press undoes the first on the same lines.
    selectRegion (juce::CodeDocument::Position (doc, start.getPosition()), juce::CodeDocument::Position (doc, start.getPosition() + joined.length()));
}

void JavascriptCodeEditor::selectNextOccurrence()
{
    // Deleting can shrink the ranges to nothing, and an empty range offers no text to look for.
    occurrences.removeIf ([] (const juce::Range<int>& r) { return r.isEmpty(); });

    const auto selection = getHighlightedRegion();

    // The first press turns the selection into the first range and drops the selection, because
    // the mirrored editing works with a bare caret. Later presses add the next matches.
    if (! selection.isEmpty() && occurrences.isEmpty())
    {
        occurrences.add (selection);
        moveCaretTo (getSelectionStart(), false);
        repaint();
        return;
    }

    if (occurrences.isEmpty())
        return;

    const auto last = occurrences.getLast();
    const auto text = getTextInRange (last);
    // Searches behind the last range without wrapping round, so the ranges stay in ascending order
    // and do not overlap. The edits from the back rely on that order. For "a b a", marking the
    // first "a" at 0 to 1 finds the next at 4.
    const int hit = getDocument().getAllContent().indexOf (last.getEnd(), text);

    if (text.isEmpty() || hit < 0)
        return;

    const juce::Range<int> found (hit, hit + occurrences.getFirst().getLength());

    if (! occurrences.contains (found))
        occurrences.add (found);

    repaint();
}

void JavascriptCodeEditor::toggleCommentAtCaretLine()
{
    auto& doc = getDocument();
    // A maintained position follows the text, so the caret keeps its place in the words: column 5
    // becomes 7 when the slashes go in and returns to 5 when they go out.
    juce::CodeDocument::Position former (getCaretPos());
    former.setPositionMaintained (true);

    const int line = former.getLineNumber();
    const juce::CodeDocument::Position lineStart (doc, line, 0);

    if (getLineText (line).startsWith ("//"))
        doc.deleteSection (lineStart, lineStart.movedBy (2));
    else
        doc.insertText (lineStart, "//");

    moveCaretTo (former, false);
}

bool JavascriptCodeEditor::canEditOccurrences()
{
    // Another editor of the document, an undo or a paste may have moved the text under the
    // ranges; editing at their old offsets would change the wrong characters. A selection is
    // replaced or deleted as a whole, which the other ranges cannot follow character by
    // character: the mode ends and the edit is a plain one.
    const auto text = getTextInRange (occurrences.getFirst());
    const int length = getDocument().getNumCharacters();
    bool valid = getHighlightedRegion().isEmpty();

    // The end is tested against the document's length before the text is read and compared with
    // that of the first range.
    for (const auto& r : occurrences)
        valid = valid && r.getEnd() <= length && getTextInRange (r) == text;

    if (! valid)
    {
        // Dropping all ranges ends the mode; the caller then makes a plain edit at the caret.
        occurrences.clear();
        repaint();
    }

    return valid;
}

bool JavascriptCodeEditor::deleteBackwardsInOccurrences()
{
    // Called before the toolkit handles the backspace, and leaves the first range's own character
    // in the document.
    if (! canEditOccurrences())
        return false;

    const int caret = getCaretPos().getPosition();
    const auto first = occurrences.getFirst();

    // The caret must be in the first range, and behind its start: at the start, backspace removes
    // the character in front of the range, which the others have no match for.
    if (caret <= first.getStart() || caret > first.getEnd())
        return false;

    const int offset = caret - first.getStart();
    auto& doc = getDocument();

    // From the last range back, so each deletion leaves the positions of the earlier ranges.
    for (int i = occurrences.size(); --i >= 1;)
    {
        // The offset is the caret's distance from the range start, so the character before it is
        // at offset - 1. With ranges 10 to 13 and 20 to 23 and the caret at 12, the offset is 2
        // and the character at 21 goes.
        const int at = occurrences[i].getStart() + offset - 1;
        doc.deleteSection (at, at + 1);
    }

    for (int i = 0; i < occurrences.size(); ++i)
    {
        // Each range loses one character, and range i also moves by the i deletions in front of
        // it. The example becomes 10 to 12 and 19 to 21, which is right once the toolkit has
        // deleted the first range's character too.
        const int start = occurrences[i].getStart() - i;
        occurrences.set (i, { start, start + first.getLength() - 1 });
    }

    return true;
}

void JavascriptCodeEditor::copyOrCutCaretLine (bool cut)
{
    auto& doc = getDocument();
    const auto caret = getCaretPos();
    const int line = caret.getLineNumber();
    const int column = caret.getIndexInLine();
    const juce::CodeDocument::Position lineStart (doc, line, 0);
    // getLine includes the line break, so the whole line is taken with its break and pastes back
    // as a line. The last line of a document may have none.
    const juce::CodeDocument::Position nextLineStart (doc, lineStart.getPosition() + doc.getLine (line).length());

    juce::SystemClipboard::copyTextToClipboard (doc.getTextBetween (lineStart, nextLineStart));

    if (! cut)
        return;

    doc.deleteSection (lineStart, nextLineStart);
    // Cutting the last line leaves fewer lines, and the line now at the caret may be shorter, so
    // both line and column are limited to what is left.
    const int lineNow = juce::jmin (line, juce::jmax (0, doc.getNumLines() - 1));
    moveCaretTo (juce::CodeDocument::Position (doc, lineNow, juce::jmin (column, getLineText (lineNow).length())), false);
}

//==============================================================================
void JavascriptCodeEditor::handleReturnKey()
{
    // The toolkit breaks the line first. From here on the caret is on the new line, and the old
    // one is the line above, which the indent rules read.
    juce::CodeEditorComponent::handleReturnKey();

    auto& doc = getDocument();
    const auto tab = getTabString();
    juce::String blockIndent, lastLineIndent;
    getIndentForCurrentBlock (getCaretPos(), tab, blockIndent, lastLineIndent);

    const int line = getCaretPos().getLineNumber();
    const juce::CodeDocument::Position lineStart (doc, line, 0);
    const auto existing = leadingWhitespace (getLineText (line));

    // Text moved down from behind the caret may bring its own whitespace, and that must go before
    // the computed indent is put in.
    if (existing.isNotEmpty())
        doc.deleteSection (lineStart, lineStart.movedBy (existing.length()));

    moveCaretTo (lineStart, false);

    // A closing brace moved to the new line lines up with the line that opens its block; other
    // text gets the indent of the block's content.
    if (getLineText (line).trimStart().startsWithChar ('}'))
        juce::CodeEditorComponent::insertTextAtCaret (blockIndent);
    else
        juce::CodeEditorComponent::insertTextAtCaret (lastLineIndent);

    // Trimmed at both ends, so neither indentation nor trailing spaces hide the keyword or the
    // last character.
    const auto above = getLineText (line - 1).trim();

    // After a condition without a brace, such as "if (x)", the single statement that follows is
    // indented one level more.
    for (auto start : { "if ", "if(", "for ", "for(", "while(", "while " })
    {
        if (above.startsWith (start) && above.endsWithChar (')'))
        {
            juce::CodeEditorComponent::insertTextAtCaret (tab);
            break;
        }
    }

    const auto content = doc.getAllContent();

    // A closing brace is added when the document holds exactly one "{" more than "}", meaning the
    // one just opened. The caret stays on the indented line between the two: after "{" the result
    // is "{", the tabbed line and "}".
    if (above.endsWithChar ('{') && countCharacters (content, '{', 0) == countCharacters (content, '}', 0) + 1)
        insertAt (getCaretPos().getPosition(), doc.getNewLineCharacters() + blockIndent + "}", true);
}

void JavascriptCodeEditor::handleEscapeKey()
{
    // Each press undoes one thing: first the marked ranges are dropped, then an open popup is
    // closed, and with neither present the popup opens.
    if (! occurrences.isEmpty())
    {
        occurrences.clear();
        repaint();
        return;
    }

    if (popup != nullptr)
    {
        closeAutoCompleteAndInsert ({});
        return;
    }

    showAutoCompletePopup();
}

void JavascriptCodeEditor::showAutoCompletePopup()
{
    popup = std::make_unique<AutoCompletePopup> ((int) getFont().getHeight(), getHolder(), *this);
    // Fills the rows before the popup is shown, which also sets its height; both the empty test
    // and the placement below depend on it.
    popup->rebuildRows (getCurrentToken());

    if (popup->getNumRows() == 0)
    {
        popup.reset();
        return;
    }

    auto* top = getTopLevelComponent();
    // A child of the top level component, so the popup can reach beyond the editor's edges. Its
    // position is therefore converted to that component's coordinates.
    top->addAndMakeVisible (*popup);

    const juce::CodeDocument::Position tokenStart (getDocument(), getCurrentTokenRange().getStart());
    auto corner = top->getLocalPoint (this, getCharacterBounds (tokenStart).getBottomLeft());

    // Moves the popup up by its own height when it would pass the bottom edge: at y 700 in a
    // window 800 high, a popup of 206 goes to 494. It does not go above 0.
    if (corner.y + popup->getHeight() > top->getHeight())
        corner.y = juce::jmax (0, corner.y - popup->getHeight());

    popup->setTopLeftPosition (corner);
}

void JavascriptCodeEditor::closeAutoCompleteAndInsert (juce::String text)
{
    if (popup != nullptr)
    {
        juce::Desktop::getInstance().getAnimator().fadeOut (popup.get(), 200);
        popup.reset();
    }

    if (text.isEmpty())
        return;

    const auto namespaceId = findNamespaceAt (getCaretPos().getPosition());

    // Inside namespace Foo, "Foo.bar()" is inserted as "bar()", since the prefix is not needed
    // there.
    if (namespaceId.isNotEmpty() && text.startsWith (namespaceId))
        text = text.replace (namespaceId + ".", "");

    // Selecting the token makes the insertion replace what was typed; otherwise "Eng" would stay
    // in front of "Engine".
    setHighlightedRegion (getCurrentTokenRange());
    juce::CodeEditorComponent::insertTextAtCaret (text);

    auto& doc = getDocument();
    const auto caret = getCaretPos();

    if (caret.getPosition() < 1)
        return;

    const auto last = caret.movedBy (-1).getCharacter();

    // Arguments are selected so that typing replaces them: "Engine.foo(a, b)" ends with "a, b"
    // selected. After "foo()" there is nothing to fill in and the caret stays behind the
    // parenthesis.
    if (last == ')' && caret.getPosition() >= 2 && caret.movedBy (-2).getCharacter() != '(')
    {
        const auto lineText = getLineText (caret.getLineNumber());
        const int closeIndex = caret.getIndexInLine() - 1;
        // Searches the line before the closing parenthesis, so the nearest opening one to its left
        // is found.
        const int openIndex = lineText.substring (0, closeIndex).lastIndexOfChar ('(');

        if (openIndex >= 0)
        {
            const int lineStart = caret.getPosition() - caret.getIndexInLine();
            selectRegion ({ doc, lineStart + openIndex + 1 }, { doc, lineStart + closeIndex });
        }
    }
    else if (isLineBreak (last))
    {
        // Text ending in a line break is a callback from createCodeToInsert. The last tab before
        // the caret is the one on its empty body line, and the caret goes right behind it.
        const auto before = doc.getTextBetween ({ doc, 0 }, caret);
        const int tab = before.lastIndexOfChar ('\t');

        if (tab >= 0)
            moveCaretTo ({ doc, tab + 1 }, false);
    }
}

void JavascriptCodeEditor::insertTextAtCaret (const juce::String& text)
{
    auto& doc = getDocument();

    // A brace typed on a blank line first gets its line indented: "}" lines up with the line that
    // opens the block, and "{" goes one level deeper. Elsewhere, or over a selection, braces are
    // inserted as they are.
    if (getHighlightedRegion().isEmpty() && (text == "{" || text == "}"))
    {
        const auto caret = getCaretPos();
        const int line = caret.getLineNumber();

        if (line > 0 && getLineText (line).trim().isEmpty())
        {
            juce::String blockIndent, lastLineIndent;

            if (getIndentForCurrentBlock (caret, getTabString(), blockIndent, lastLineIndent))
            {
                const juce::CodeDocument::Position lineStart (doc, line, 0);
                // The whole blank line is selected, so its old whitespace is replaced instead of
                // added to.
                selectRegion (lineStart, juce::CodeDocument::Position (doc, line, getLineText (line).length()));
                juce::CodeEditorComponent::insertTextAtCaret (blockIndent + (text == "{" ? getTabString() : juce::String()));
            }
        }
    }

    // Mirrors the typed text into the other marked ranges. canEditOccurrences comes last because
    // it may clear the ranges.
    if (! occurrences.isEmpty() && text.isNotEmpty() && canEditOccurrences())
    {
        const int caret = getCaretPos().getPosition();
        const auto first = occurrences.getFirst();

        // Unlike deleting, typing at the start of the range is allowed, since the new text then
        // becomes part of it. A caret outside the first range makes this a plain insertion.
        if (caret >= first.getStart() && caret <= first.getEnd())
        {
            const int offset = caret - first.getStart();
            const int length = text.length();

            // From the last range back, so each insertion leaves the positions of the earlier
            // ranges; the caret's own range gets the text from the toolkit below.
            for (int i = occurrences.size(); --i >= 1;)
                doc.insertText (occurrences[i].getStart() + offset, text);

            for (int i = 0; i < occurrences.size(); ++i)
            {
                // Each range grows by the text and moves by the i insertions before it. With 10 to
                // 13 and 20 to 23, typing "x" at 13 gives 10 to 14 and 21 to 25; this counts the
                // first range's own insertion, which follows below.
                const int start = occurrences[i].getStart() + i * length;
                occurrences.set (i, { start, start + first.getLength() + length });
            }

            moveCaretTo ({ doc, caret }, false);
        }
    }

    juce::CodeEditorComponent::insertTextAtCaret (text);
}

//==============================================================================
void JavascriptCodeEditor::rebuildBookmarks()
{
    // Built anew from the document, so the line numbers hold for the text as it is now.
    bookmarks.clear();

    for (int i = 0; i < getDocument().getNumLines(); ++i)
    {
        const auto line = getLineText (i);

        // "//! === Setup ===" becomes "Setup". The marks are removed throughout the line, so a
        // hyphen inside a name goes too.
        if (line.trim().startsWith ("//!"))
            bookmarks.add ({ line.removeCharacters ("/!=-_").trim(), i });
    }
}

JavascriptCodeEditor::Bookmark JavascriptCodeEditor::getBookmark (int index) const
{
    if (juce::isPositiveAndBelow (index, bookmarks.size()))
        return bookmarks.getReference (index);

    // A line of -1 marks an index without a bookmark, and performPopupMenuAction tests for it
    // before scrolling.
    return { {}, -1 };
}

void JavascriptCodeEditor::addPopupMenuItems (juce::PopupMenu& menu, const juce::MouseEvent* e)
{
    menu.setLookAndFeel (&plaf);
    // Refreshed while the menu is built, because the item ids below are indexes into this list and
    // are turned back into bookmarks when one is chosen.
    rebuildBookmarks();

    menu.addSectionHeader ("Code Bookmarks");

    for (int i = 0; i < bookmarks.size(); ++i)
        menu.addItem (bookmarkMenuOffset + i, bookmarks.getReference (i).name);

    if (! bookmarks.isEmpty())
        menu.addSeparator();

    menu.addItem (addBookmarkId, "Add code bookmark");
    menu.addSeparator();
    menu.addItem (jumpToDefinitionId, "Jump to definition");
    menu.addItem (findAllOccurrencesId, "Find all occurrences");
    menu.addItem (searchReplaceId, "Search & replace");

    juce::CodeEditorComponent::addPopupMenuItems (menu, e);

    if (auto* holder = getHolder())
        holder->addPopupMenuItems (menu, *this, e);
}

void JavascriptCodeEditor::performPopupMenuAction (int menuId)
{
    auto* holder = getHolder();

    // Ids from the offset upwards belong to the bookmarks, so the other menu ids must stay below
    // it. This test comes first and does not pass the id on.
    if (menuId >= bookmarkMenuOffset)
    {
        const auto b = getBookmark (menuId - bookmarkMenuOffset);

        if (b.line >= 0)
            scrollToLine (b.line);

        return;
    }

    if (menuId == jumpToDefinitionId)
    {
        if (holder != nullptr)
            holder->jumpToDefinition (getCurrentToken(), findNamespaceAt (getCaretPos().getPosition()));

        return;
    }

    if (menuId == addBookmarkId || menuId == findAllOccurrencesId)
        return;

    if (holder != nullptr)
        holder->performPopupMenuAction (menuId, *this);

    juce::CodeEditorComponent::performPopupMenuAction (menuId);
}

//==============================================================================
juce::Rectangle<int> JavascriptCodeEditor::getHoverBoxBounds() const
{
    // An empty rectangle when there is no text to show.
    if (hoverText.isEmpty())
        return {};

    const auto font = SharedFontSet::copyBoldFont();
    const int width = font.getStringWidth (hoverText) + 20;
    const int height = (int) font.getHeight() + 15;
    const int lineHeight = juce::jmax (1, getLineHeight());
    const int top = lineHeight + 5 + (hoverPosition.y - (hoverPosition.y % lineHeight));

    return { hoverPosition.x - width / 2, top, width, height };
}

void JavascriptCodeEditor::paintOverChildren (juce::Graphics& g)
{
    paintOutlineIfSelected (g, getLocalBounds());

    auto* holder = getHolder();

    if (holder != nullptr && holder->getActiveEditor() == this)
    {
        g.setColour (juce::Colour (0xff90ffb1));
        g.fillRect (0, 0, 4, 4);
    }

    const int firstLine = getFirstLineOnScreen();
    const int lastLine = firstLine + getNumLinesOnScreen();

    for (const auto& r : occurrences)
    {
        const juce::CodeDocument::Position start (getDocument(), r.getStart());

        // Ranges that begin outside the visible lines are not drawn.
        if (start.getLineNumber() < firstLine || start.getLineNumber() > lastLine)
            continue;

        const auto bounds = getCharacterBounds (start);
        const float charWidth = (float) bounds.getWidth();
        // The width is the length times the width of one character, which relies on the monospace
        // font.
        const juce::Rectangle<float> area ((float) bounds.getX() - 1.0f, (float) bounds.getY(), (float) (int) ((float) r.getLength() * charWidth) + 2.0f, (float) getLineHeight());

        g.setColour (juce::Colour (0x66008000));
        g.fillRoundedRectangle (area, 2.0f);
        g.setColour (juce::Colour (0x80ffffff));
        g.drawRoundedRectangle (area, 2.0f, 1.0f);
    }

    // The holder draws its breakpoints over the marked ranges but below the hover box.
    if (holder != nullptr)
        holder->handleBreakpoints (snippetId, g, *this);

    if (hoverText.isNotEmpty())
    {
        const auto box = getHoverBoxBounds().toFloat();
        g.setColour (juce::Colour (0xeeaaaaaa));
        g.fillRoundedRectangle (box, 2.0f);
        g.setColour (juce::Colours::black);
        g.setFont (SharedFontSet::copyBoldFont());
        g.drawText (hoverText, box, juce::Justification::centred, true);
        g.drawRoundedRectangle (box, 2.0f, 1.0f);
    }
}

void JavascriptCodeEditor::mouseMove (const juce::MouseEvent& e)
{
    const auto token = getTokenAt (getPositionAt (e.x, e.y).getPosition());

    // Movement within one token leaves the timer and the text alone. A new token hides the old
    // text at once and starts the wait again.
    if (token != hoverManager.token)
    {
        hoverManager.stopTimer();
        hoverText = {};
        hoverPosition = {};
        repaint();
        hoverManager.position = e.getPosition();
        hoverManager.token = token;
        hoverManager.startTimer (700);
    }

    juce::CodeEditorComponent::mouseMove (e);
}

void JavascriptCodeEditor::mouseDown (const juce::MouseEvent& e)
{
    // The toolkit goes first, so the caret has been moved by the time the holder hears of a click
    // in the gutter.
    juce::CodeEditorComponent::mouseDown (e);

    if (e.x < gutterWidth)
        if (auto* holder = getHolder())
            holder->handleBreakpointClick (snippetId, *this, e);
}

void JavascriptCodeEditor::focusGained (FocusChangeType cause)
{
    juce::CodeEditorComponent::focusGained (cause);

    if (auto* holder = getHolder())
        holder->setActiveEditor (*this, getCaretPos());

    // The pool tables insert a double-clicked reference here.
    if (auto* owner = dynamic_cast<ControlledObject*> (getHolder()))
        if (auto* mc = owner->getMainController())
            if (auto* services = InterfaceServices::findFor (mc))
                services->setLastFocusedCodeEditor (this);
}

void JavascriptCodeEditor::focusLost (FocusChangeType cause)
{
    juce::CodeEditorComponent::focusLost (cause);

    if (auto* holder = getHolder())
        holder->setActiveEditor (*this, getCaretPos());
}

//==============================================================================
bool JavascriptCodeEditor::isInterestedInDragSource (const SourceDetails& details)
{
    // Accepts an array of exactly two entries. Elsewhere the first is used as the text to insert
    // and the second as the id of a JSON block.
    const auto* list = details.description.getArray();
    return list != nullptr && list->size() == 2;
}

void JavascriptCodeEditor::itemDragEnter (const SourceDetails& details)
{
    if (! isInterestedInDragSource (details))
        return;

    const auto id = details.description[1].toString();
    const auto content = getDocument().getAllContent();
    const juce::String startMarker = "// [JSON " + id + "]";
    const juce::String endMarker = "// [/JSON " + id + "]";
    const int start = content.indexOf (startMarker);
    // The end marker is searched for from the start marker on, so one that stands earlier in the
    // script does not count.
    const int end = start >= 0 ? content.indexOf (start, endMarker) : -1;

    if (start >= 0 && end >= 0)
    {
        // The highlight covers both markers, so the dropped text replaces the block together with
        // them.
        setHighlightedRegion ({ start, end + endMarker.length() });
        dragMode = replaceJsonBlock;
    }
    else
    {
        dragMode = insertAtMouse;
    }

    repaint();
}

void JavascriptCodeEditor::itemDragMove (const SourceDetails& details)
{
    // When a block is to be replaced, its highlight has to survive the drag, so the caret does not
    // follow the mouse.
    if (dragMode != insertAtMouse)
        return;

    moveCaretTo (getPositionAt (details.localPosition.x, details.localPosition.y), false);
    const int caret = getCaretPos().getPosition();
    setHighlightedRegion ({ caret, caret });
}

void JavascriptCodeEditor::itemDropped (const SourceDetails& details)
{
    if (! isInterestedInDragSource (details))
        return;

    // Moving the caret would clear the highlighted block and turn the replacement into an
    // insertion.
    if (dragMode != replaceJsonBlock)
        moveCaretTo (getPositionAt (details.localPosition.x, details.localPosition.y), false);

    juce::CodeEditorComponent::insertTextAtCaret (details.description[0].toString());
    dragMode = noDrag;
}

//==============================================================================
void JavascriptCodeEditor::copyAction()
{
    juce::SystemClipboard::copyTextToClipboard (getTextInRange (getHighlightedRegion()));
}

void JavascriptCodeEditor::pasteAction()
{
    // Writes to the document directly, past insertTextAtCaret, so a paste is not mirrored into the
    // marked ranges; they are checked at the next edit. Without a selection both ends are the
    // caret and the text is inserted there.
    getDocument().replaceSection (getSelectionStart().getPosition(), getSelectionEnd().getPosition(), juce::SystemClipboard::getTextFromClipboard());
}

void JavascriptCodeEditor::changeListenerCallback (SafeChangeBroadcaster*)
{
    // Follows the holder's font size; without a holder the size set in the constructor stays.
    if (auto* holder = getHolder())
        setFont (SharedFontSet::copyMonospaceFont().withHeight ((float) holder->getCodeFontSize()));
}

juce::String JavascriptCodeEditor::getDocumentationLink() const
{
    // While the popup is open, the help link is that of the row selected in it.
    if (popup != nullptr)
        return popup->getDocumentationLink();

    return ComponentWithDocumentation::getDocumentationLink();
}

} // namespace tovel
