/*
 * Implements the shell around each panel of the layout tree: it owns one content, draws the title
 * bar and the fold and close buttons, and tells its parent container when something changes.
 * Content is built from a data object through the tile's own factory, and since containers build
 * child tiles within that call, a per-thread tile budget and a depth limit bound the recursion. A
 * content change is followed by refreshes of size, buttons, mouse routing and layout. The resize
 * step computes the title limits that painting reads later. Popups are held by the root tile,
 * whichever tile asks for them.
 */
#include "ui/tiles/FloatingTile.h"

#include "core/controller/CodeHandler.h"
#include "core/controller/MainController.h"
#include "sampler/ModulatorSampler.h"
#include "ui/scripted/ScriptContentComponent.h"
#include "ui/tiles/ExpansionEditBar.h"
#include "ui/tiles/ExternalFileTableBase.h"
#include "ui/tiles/FloatingTileContainer.h"
#include "ui/tiles/FloatingTilePopup.h"
#include "ui/tiles/GlobalConnectorPanel.h"
#include "ui/tiles/InterfaceContentPanel.h"
#include "ui/tiles/ModuleDisplayPanels.h"
#include "ui/tiles/NotePanel.h"
#include "ui/tiles/PopoutButtonPanel.h"
#include "ui/tiles/RLottieDevPanel.h"
#include "ui/tiles/SampleMapBrowser.h"
#include "ui/tiles/SpacerPanel.h"
#include "ui/tiles/VisibilityToggleBar.h"
#include "ui/widgets/ColourScheme.h"
#include "ui/widgets/SharedFontSet.h"

namespace tovel
{

namespace
{
// The build running on this thread: containers build their children's tiles inside their own
// tile's setContent, so the outermost call spans the whole build.
struct TileBuild
{
    // Number of ScopedBuild objects alive on this thread; 0 means no build is running.
    int nesting = 0;
    int tiles = 0;
    // Set once the budget message is due, so a large layout reports it once per build and not once
    // per refused tile.
    bool told = false;
};

// Per thread, so builds on different threads neither share a budget nor need a lock.
thread_local TileBuild currentBuild;

// The order must match the LayoutData property indices. The index is not checked here, so callers
// pass only 0 to numProperties - 1.
const juce::Identifier& layoutPropertyId (int index)
{
    static const juce::Identifier ids[] = { "ID", "Size", "Folded", "Visible", "ForceFoldButton", "MinSize" };
    return ids[index];
}

juce::Path closeIcon()
{
    juce::Path p;
    p.addLineSegment ({ 0.0f, 0.0f, 10.0f, 10.0f }, 2.0f);
    p.addLineSegment ({ 10.0f, 0.0f, 0.0f, 10.0f }, 2.0f);
    return p;
}

// The triangle points right with its tip at (10, 5); a quarter turn about (5, 5) moves the tip to
// (5, 10), so it points down.
juce::Path foldArrow (bool rotated)
{
    juce::Path p;
    p.addTriangle (0.0f, 0.0f, 10.0f, 5.0f, 0.0f, 10.0f);

    if (rotated)
        p.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi, 5.0f, 5.0f));

    return p;
}

// Rows 1 to 12, the front-end types, then rows 33 to 39: the menu index numbers pick the icons.
void registerPanelTypes (FloatingTileContent::Factory& f)
{
    f.registerType<SpacerPanel> (2);
    f.registerType<VisibilityToggleBar> (3);
    f.registerType<HorizontalTile> (5);
    f.registerType<VerticalTile> (6);
    f.registerType<FloatingTabComponent> (7);
    f.registerType<Note> (8);
    f.registerType<RLottieDevPanel> (31);
    f.registerType<ExpansionEditBar> (37);
    // Each data type is a template instance of its own with its own panel id, so the four pool
    // tables are registered one by one.
    f.registerType<ExternalFileTableBase<juce::Image>> (41);
    f.registerType<ExternalFileTableBase<SharedFileReference<juce::MidiFile>>> (45);
    f.registerType<ExternalFileTableBase<juce::AudioBuffer<float>>> (42);
    f.registerType<ExternalFileTableBase<juce::ValueTree>> (44);

    f.registerFrontendPanelTypes();

    f.registerType<PopoutButtonPanel> (46);
    f.registerType<InterfaceContentPanel> (24);
    f.registerType<SampleMapBrowser> (56);
    f.registerType<GlobalConnectorPanel<ModulatorSampler>> (16);
    f.registerType<TableEditorPanel> (25);
    f.registerType<SliderPackPanel> (26);
    f.registerType<PlotterPanel> (27);
}
} // namespace

//==============================================================================
juce::var FloatingTile::LayoutData::getDefaultProperty (int index) const
{
    switch (index)
    {
        case ID: return "anonymous";
        case Size: return -0.5;
        // A number rather than a bool: the fold button writes 0 or 1, and setContentById writes -1
        // for a container.
        case Folded: return 0;
        case Visible: return true;
        case ForceFoldButton: return 0;
        case MinSize: return -1;
        default: return {};
    }
}

// An index out of range gives a null identifier instead of reading past the id table.
juce::Identifier FloatingTile::LayoutData::getDefaultablePropertyId (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numProperties) ? layoutPropertyId (index) : juce::Identifier();
}

void FloatingTile::LayoutData::reset()
{
    // A fresh object is made rather than the old one cleared, so a var elsewhere that still refers
    // to the old object keeps its values.
    layoutObject = juce::var (new juce::DynamicObject());

    for (int i = 0; i < numProperties; ++i)
        layoutObject.getDynamicObject()->setProperty (layoutPropertyId (i), getDefaultProperty (i));
}

juce::Identifier FloatingTile::LayoutData::getID() const
{
    const auto id = readPropertyOrDefault (layoutObject, ID).toString();
    // An Identifier must not be made from an empty text, so an empty ID falls back to the default
    // name.
    return id.isEmpty() ? juce::Identifier ("anonymous") : juce::Identifier (id);
}

void FloatingTile::LayoutData::store (int index, const juce::var& value)
{
    // Without an object there is nowhere to write, so the defaults are created first and the one
    // property is then stored over them.
    if (layoutObject.getDynamicObject() == nullptr)
        reset();

    storePropertyIfChanged (layoutObject, index, value, {});
}

//==============================================================================
class FloatingTile::CloseButton : public juce::ShapeButton
{
public:
    explicit CloseButton (FloatingTile& t)
        : ShapeButton ("Close", juce::Colours::white.withAlpha (0.2f), juce::Colours::white.withAlpha (0.8f), juce::Colours::white),
          tile (t)
    {
        setShape (closeIcon(), false, true, true);
    }

    void mouseEnter (const juce::MouseEvent& e) override
    {
        ShapeButton::mouseEnter (e);
        tile.setCloseButtonHovered (true);
    }

    void mouseExit (const juce::MouseEvent& e) override
    {
        ShapeButton::mouseExit (e);
        tile.setCloseButtonHovered (false);
    }

private:
    // The tile owns this button, so the reference stays valid for as long as the button exists.
    FloatingTile& tile;
};

// Has no shape of its own: refreshFoldButton sets the arrow, which depends on the fold state and
// the parent's arrangement.
class FloatingTile::FoldButton : public juce::ShapeButton
{
public:
    FoldButton()
        : ShapeButton ("Fold", juce::Colours::white.withAlpha (0.2f), juce::Colours::white.withAlpha (0.8f), juce::Colours::white.withAlpha (0.8f))
    {
    }
};

//==============================================================================
FloatingTile::FloatingTile (MainController* mc, FloatingTileContainer* parent, const juce::var& data)
    : mainController (mc),
      parentContainer (parent)
{
    // Commits paint to filling the whole area, which it does whenever the tile is opaque.
    setOpaque (true);
    layoutData.reset();
    registerPanelTypes (panelFactory);

    // Both buttons must exist before setContent, whose refresh steps and resized use them without
    // a null check. The defaults and the registered panel types are needed by then too.
    closeButton = std::make_unique<CloseButton> (*this);
    closeButton->addListener (this);
    foldButton = std::make_unique<FoldButton>();
    foldButton->addListener (this);
    addAndMakeVisible (*closeButton);
    addAndMakeVisible (*foldButton);

    setContent (data);
}

FloatingTile::~FloatingTile()
{
    // Popups go first, then the content, then the buttons, so the order does not depend on how the
    // members are declared.
    currentPopup.reset();
    closingPopup.reset();
    content.reset();
    foldButton.reset();
    closeButton.reset();
}

juce::Component* FloatingTile::getContentComponent() const
{
    // The content type is not a component itself, so this is a cast across to the panel's other
    // base; null without content.
    return dynamic_cast<juce::Component*> (content.get());
}

bool FloatingTile::panelIsContainer() const
{
    return dynamic_cast<FloatingTileContainer*> (content.get()) != nullptr;
}

// Takes ownership and deletes the previous panel, so pointers to that one are invalid afterwards.
// Layout, buttons and mouse routing are left to the caller.
void FloatingTile::replaceContent (FloatingTileContent* newContent)
{
    content.reset (newContent);

    if (auto* c = getContentComponent())
        addAndMakeVisible (c);
}

FloatingTile::ScopedBuild::ScopedBuild()
{
    // Only the outermost scope finds 0 and starts a new count; a nested one just raises the
    // nesting, so its tiles add to the same budget.
    if (currentBuild.nesting++ == 0)
        currentBuild = { 1, 0, false };
}

FloatingTile::ScopedBuild::~ScopedBuild()
{
    --currentBuild.nesting;
}

// Outside a build there is no limit. Within one, setContent asks before it counts, so tile number
// maxTilesPerBuild is still accepted and the next one is refused.
bool FloatingTile::mayBuildAnotherTile (MainController* mc)
{
    if (currentBuild.nesting == 0 || currentBuild.tiles < maxTilesPerBuild)
        return true;

    if (! currentBuild.told && mc != nullptr)
        mc->getConsoleHandler().writeToConsole ("The layout has more than " + juce::String (maxTilesPerBuild) + " tiles: the rest is not built",
                                                CodeHandler::WarningLevel::Error,
                                                nullptr);

    currentBuild.told = true;
    return false;
}

void FloatingTile::setContent (const juce::var& data)
{
    // Must come before the budget test, since the outermost scope resets the count that the test
    // reads.
    const ScopedBuild build;
    // A tile that some other path made past the budget stays empty.
    const bool withinBudget = mayBuildAnotherTile (mainController);
    // Counts every tile that gets here, including those that end up empty.
    ++currentBuild.tiles;

    // A tile with maxNestingDepth containers above it gets an empty panel whatever its data says,
    // which ends the recursion of nested containers.
    if (data.isVoid() || data.isUndefined() || getNestingDepth() >= maxNestingDepth || ! withinBudget)
    {
        replaceContent (new EmptyComponent (this));
    }
    else
    {
        FloatingTileContent* newContent = nullptr;

        if (data.getDynamicObject() != nullptr)
        {
            const auto type = data.getProperty ("Type", juce::var()).toString();
            // An object without a type still counts as a layout: it gets an empty panel, and the
            // data is then read into that panel.
            newContent = panelFactory.createFromId (type.isEmpty() ? EmptyComponent::getPanelId() : juce::Identifier (type), this);
        }
        else
        {
            // A text or a number holds no layout either: the tile starts from the defaults.
            layoutData.reset();
            newContent = new EmptyComponent (this);
        }

        replaceContent (newContent);
        // Runs once the panel is installed, because a container creates its child tiles in here
        // and those look up through their parent while they are built.
        content->fromDynamicObject (data);
    }

    // The fixed size is stored before the parent lays out its children further down.
    applyFixedPanelSize();
    refreshFoldButton();

    if (parentContainer != nullptr)
    {
        parentContainer->notifyChildrenChanged();
        parentContainer->refreshLayout();
    }

    refreshButtonTooltips();
    refreshMouseClickTarget();
    // Called directly because JUCE calls it only when the size changes, and a new panel in a tile
    // of unchanged size would otherwise get no bounds.
    resized();
    repaint();
}

// Switches the panel type without layout data: the stored layout stays, apart from a fixed size of
// the new panel and the fold state of a container.
void FloatingTile::setContentById (const juce::Identifier& type)
{
    replaceContent (panelFactory.createFromId (type, this));
    applyFixedPanelSize();

    if (panelIsContainer())
    {
        layoutData.setFolded (-1);
        resized();
    }

    if (parentContainer != nullptr)
    {
        parentContainer->notifyChildrenChanged();
        parentContainer->refreshLayout();
    }

    refreshRootLayout();
    refreshButtonTooltips();
    refreshMouseClickTarget();
    resized();
}

// Returns 0 only for a tile without a parent. Arrangements 1 to 3 pass through and all others
// become 4, so even an arrangement of 0 gives 4.
int FloatingTile::getParentContainerType() const
{
    if (parentContainer == nullptr)
        return 0;

    const int arrangement = parentContainer->getChildArrangement();
    return arrangement >= 1 && arrangement <= 3 ? arrangement : 4;
}

// Counts the containers above this tile: 0 for the root, 1 for its direct children. The walk stops
// at maxNestingDepth + 1, which is enough for the comparison in setContent.
int FloatingTile::getNestingDepth() const
{
    int depth = 0;
    auto* container = parentContainer;

    while (container != nullptr && depth <= maxNestingDepth)
    {
        ++depth;
        auto* shell = container->getParentShell();
        container = shell != nullptr ? shell->parentContainer : nullptr;
    }

    return depth;
}

// Never null: a container without a shell ends the walk, and the last tile reached counts as the
// root.
FloatingTile* FloatingTile::getRootFloatingTile()
{
    auto* tile = this;

    while (tile->parentContainer != nullptr)
    {
        auto* next = tile->parentContainer->getParentShell();

        if (next == nullptr)
            break;

        tile = next;
    }

    return tile;
}

// A 200 x 100 tile with a title bar leaves (0, 16, 200, 84) to its content; a folded one leaves
// nothing.
juce::Rectangle<int> FloatingTile::getContentBounds() const
{
    if (layoutData.isFolded())
        return {};

    if (showTitle())
        return { 0, 16, getWidth(), getHeight() - 16 };

    return getLocalBounds();
}

// The first matching rule wins, so the order matters: the forced fold button, for instance, is
// tested before the content's own wish for a title.
bool FloatingTile::showTitle() const
{
    const int parentType = getParentContainerType();
    auto* container = dynamic_cast<FloatingTileContainer*> (content.get());

    // A tile without a parent has a title only if it holds a dynamic container.
    if (parentType == 0 && ! (container != nullptr && container->isDynamic()))
        return false;

    if (parentType == 3)
        return false;

    if (layoutData.mustShowFoldButton() && ! layoutData.isFolded())
        return false;

    // From here on the content has no say for a folded tile: its title shows only in arrangement
    // 2, while arrangement 1 gets an icon from paint.
    if (layoutData.isFolded())
        return parentType == 2;

    if (container != nullptr)
        return content->getCustomTitle().isNotEmpty() || layoutData.canBeFolded();

    return content != nullptr && content->wantsTitleBar();
}

// A forced button overrides everything else. Otherwise arrangement 1 shows it even without a title
// bar, and the remaining ones only where there is a bar to hold it.
bool FloatingTile::showFoldButton() const
{
    if (layoutData.mustShowFoldButton())
        return true;

    const int parentType = getParentContainerType();

    if (! layoutData.canBeFolded() || parentType == 3)
        return false;

    if (parentType == 1)
        return true;

    return showTitle();
}

bool FloatingTile::canBeClosed() const
{
    return parentContainer != nullptr && parentContainer->isDynamic();
}

FloatingTilePopup* FloatingTile::showComponentAsRootPopup (juce::Component* newContent, juce::Component* attachedTo, juce::Point<int> position)
{
    auto* root = getRootFloatingTile();

    // Forwarding to the root keeps one current popup for the whole tree, so opening one from any
    // tile replaces the last.
    if (root != this)
        return root->showComponentAsRootPopup (newContent, attachedTo, position);

    auto& animator = juce::Desktop::getInstance().getAnimator();

    if (currentPopup != nullptr)
    {
        if (currentPopup->isVisible())
            animator.fadeOut (currentPopup.get(), 150);

        currentPopup->setVisible (false);
        // The old popup is only set aside here and deleted by a later message, so a call that came
        // from inside it can still return.
        closingPopup = std::move (currentPopup);

        // The tile may be deleted before the message arrives, in which case the pointer reads as
        // null.
        juce::Component::SafePointer<FloatingTile> self (this);
        juce::MessageManager::callAsync ([self] {
            if (self != nullptr)
                self->closingPopup.reset();
        });
    }

    // Passing null thus closes the current popup without opening another.
    if (newContent == nullptr)
        return nullptr;

    currentPopup = std::make_unique<FloatingTilePopup> (newContent, attachedTo, position);
    // Added invisible, since the fade-in is what shows it, after it has been positioned.
    addChildComponent (*currentPopup);
    currentPopup->updatePosition();

    if (currentPopup != nullptr)
        animator.fadeIn (currentPopup.get(), 150);

    return currentPopup.get();
}

FloatingTilePopup* FloatingTile::getCurrentPopup()
{
    return getRootFloatingTile()->currentPopup.get();
}

// Does nothing when the root's content is not a container.
void FloatingTile::refreshRootLayout()
{
    if (auto* root = getRootFloatingTile())
        if (auto* container = dynamic_cast<FloatingTileContainer*> (root->getCurrentFloatingPanel()))
            container->refreshLayout();
}

void FloatingTile::applyFixedPanelSize()
{
    if (content == nullptr)
        return;

    // A fixed size of 0 means that the panel has none, and the size from the layout stays.
    if (const int fixedSize = content->getFixedSizeForOrientation(); fixedSize != 0)
        layoutData.setCurrentSize ((double) fixedSize);
}

void FloatingTile::refreshFoldButton()
{
    const auto title = content != nullptr ? content->getTitleToShow() : juce::String();
    const bool folded = layoutData.isFolded();

    foldButton->setTooltip ((folded ? "Expand " : "Fold ") + title);
    // The arrow turns down when exactly one of the two holds: folded, or in arrangement 2. An open
    // tile there points down and a folded one right; elsewhere it is the other way round.
    foldButton->setShape (foldArrow (folded != (getParentContainerType() == 2)), false, true, true);
}

void FloatingTile::refreshButtonTooltips()
{
    const auto title = content != nullptr ? content->getTitleToShow() : juce::String();

    closeButton->setTooltip ("Delete " + title);
    foldButton->setTooltip ("Fold " + title);
    // A newly added panel lies above the buttons, so they are raised again, without taking the
    // keyboard focus.
    closeButton->toFront (false);
    foldButton->toFront (false);
}

// An empty tile takes clicks itself, whereas for an ordinary panel the tile lets them through to
// its children.
void FloatingTile::refreshMouseClickTarget()
{
    if (dynamic_cast<EmptyComponent*> (content.get()) != nullptr)
    {
        setInterceptsMouseClicks (true, false);
    }
    else if (! panelIsContainer())
    {
        setInterceptsMouseClicks (false, true);

        if (auto* c = getContentComponent())
            c->setInterceptsMouseClicks (true, true);
    }
}

void FloatingTile::setCloseButtonHovered (bool isHovered)
{
    closeButtonHovered = isHovered;
    repaint();
}

//==============================================================================
void FloatingTile::resized()
{
    auto* c = getContentComponent();

    if (c == nullptr)
        return;

    const bool folded = layoutData.isFolded();
    c->setVisible (! folded);

    // The determinant is the area factor, so its root is the side factor: at a scale of 2 it is 4,
    // the root is 2, and a 400 wide tile gives its content 200, which fills it once transformed.
    auto scale = std::sqrt (std::abs (c->getTransform().getDeterminant()));

    // Avoids a division by zero for a transform that collapses the content.
    if (scale <= 0.0f)
        scale = 1.0f;

    c->setBounds (0, 0, (int) ((float) getWidth() / scale), (int) ((float) getHeight() / scale));
    // Run even if the bounds stayed the same, because the title or the fold state may have changed
    // the area from getContentBounds.
    c->resized();

    if (showFoldButton())
    {
        leftTitleInset = 16;
        foldButton->setBounds (1, 1, 14, 14);
        foldButton->setVisible (true);
    }
    else
    {
        foldButton->setVisible (false);
    }

    rightTitleLimit = getWidth();

    const int parentType = getParentContainerType();
    // The sole empty tile of a container gets no close button, as removing it would leave the
    // container without tiles.
    const bool emptyAlone = dynamic_cast<EmptyComponent*> (content.get()) != nullptr && ! (parentContainer != nullptr && parentContainer->getNumComponents() > 1);

    if (! panelIsContainer() && canBeClosed() && (parentType == 2 || (parentType == 1 && ! folded)) && ! emptyAlone)
    {
        // At a width of 100 the limit becomes 82 and the button covers 82 to 98. Up to a width of
        // 34 the limit is 16 or less and the button stays hidden.
        rightTitleLimit -= 18;
        closeButton->setVisible (rightTitleLimit > 16);
        closeButton->setBounds (rightTitleLimit, 0, 16, 16);
    }
    else
    {
        closeButton->setVisible (false);
    }
}

juce::Path FloatingTile::getPanelIcon() const
{
    // A container borrows the icon of its first child, through further containers if need be;
    // without children the path is empty.
    if (auto* container = dynamic_cast<FloatingTileContainer*> (content.get()))
        return container->getNumComponents() > 0 && container->getComponent (0) != nullptr ? container->getComponent (0)->getPanelIcon() : juce::Path();

    return content != nullptr ? FloatingTileContent::Factory::getIconPath (panelFactory.getMenuIndex (content->getPanelTypeId())) : juce::Path();
}

void FloatingTile::paint (juce::Graphics& g)
{
    if (isOpaque())
    {
        // Within a scripted interface the background comes from the panel's own colour, elsewhere
        // from the application's colour scheme.
        if (findParentComponentOfClass<ScriptContentComponent>() != nullptr)
            g.fillAll (content != nullptr ? content->getStyleColour (FloatingTileContent::ColourHolder::bgColour) : juce::Colours::black);
        else
            g.fillAll (ColourScheme::getColour (parentContainer != nullptr ? 2 : 1));
    }

    if (layoutData.isFolded() && getParentContainerType() == 1)
    {
        auto icon = getPanelIcon();

        if (! icon.isEmpty())
        {
            // The icon starts at y = 17, just below the fold button, which ends at 15.
            icon.applyTransform (icon.getTransformToScaleToFit ({ 1.0f, 17.0f, 14.0f, 14.0f }, true));
            g.setColour (juce::Colours::white.withAlpha (0.2f));
            g.fillPath (icon);
        }
    }

    if (showTitle())
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff222222), 0.0f, 0.0f, juce::Colour (0xff151515), 0.0f, 16.0f, false));
        g.fillRect (0, 0, getWidth(), 16);

        // Narrower titles are left out: with an inset of 16 and a limit of 82 there are 66 pixels
        // and the text is drawn, with a limit of 52 only 36 and it is not.
        if (rightTitleLimit - leftTitleInset >= 41 && content != nullptr)
        {
            g.setFont (SharedFontSet::copyBoldFont());
            g.setColour (juce::Colours::white.withAlpha (0.8f));
            g.drawText (content->getTitleToShow(), leftTitleInset, 0, rightTitleLimit - leftTitleInset, 16, juce::Justification::centred, true);
        }
    }
}

// Drawn after the children so that the red tint also covers the content that the close button
// would remove.
void FloatingTile::paintOverChildren (juce::Graphics& g)
{
    if (closeButtonHovered)
    {
        g.fillAll (juce::Colours::red.withAlpha (0.1f));
        g.setColour (juce::Colours::red.withAlpha (0.3f));
        g.drawRect (getLocalBounds(), 1);
    }
}

void FloatingTile::buttonClicked (juce::Button* b)
{
    if (b == foldButton.get())
    {
        if (! layoutData.canBeFolded())
            return;

        layoutData.setFolded (layoutData.isFolded() ? 0 : 1);
        refreshFoldButton();

        // The animation has to be requested before refreshLayout, as it applies to the next layout
        // only.
        if (auto* resizable = dynamic_cast<ResizableFloatingTileContainer*> (parentContainer))
            resizable->enableAnimationForNextLayout();

        if (parentContainer != nullptr)
            parentContainer->refreshLayout();

        return;
    }

    if (b != closeButton.get())
        return;

    auto& animator = juce::Desktop::getInstance().getAnimator();

    if (auto* c = getContentComponent())
        animator.fadeOut (c, 300);

    // Closing takes two steps: the first click swaps the panel for an empty one, and a click on an
    // empty tile removes the tile itself.
    if (dynamic_cast<EmptyComponent*> (content.get()) != nullptr)
    {
        if (parentContainer != nullptr)
            parentContainer->removeTile (this); // deletes this tile

        return;
    }

    replaceContent (new EmptyComponent (this));
    animator.fadeIn (getContentComponent(), 300);
    // The closed panel's size, fold state and ID must not carry over to whatever is loaded into
    // the tile next.
    layoutData.reset();
    refreshFoldButton();
    refreshMouseClickTarget();
    refreshRootLayout();

    if (parentContainer != nullptr)
    {
        parentContainer->notifyChildrenChanged();
        parentContainer->refreshLayout();
    }

    // Gives the new empty panel its bounds and decides again whether the close button is shown.
    resized();
}

} // namespace tovel
