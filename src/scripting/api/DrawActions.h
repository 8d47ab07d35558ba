#pragma once

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

namespace tovel
{

/** Deferred drawing: a paint routine records reference-counted actions, its owner publishes
    them with flush, and components replay the published list on the message thread whenever
    the toolkit asks, without running the script again. */
struct DrawActions
{
    class PostGraphicsRenderer;

    /** One recorded drawing step. Immutable after recording except for the cached image, which
        only the replaying message thread sets. */
    class ActionBase : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<ActionBase>;
        using List = juce::ReferenceCountedArray<ActionBase>;

        ~ActionBase() override { masterReference.clear(); }

        virtual void perform (juce::Graphics& g) = 0;
        virtual bool wantsCachedImage() const { return false; }
        virtual bool wantsToDrawOnParent() const { return false; }

        void setCachedImage (const juce::Image& image) { cachedImage = image; }

    protected:
        juce::Image cachedImage;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (ActionBase)
    };

    /** A pixel effect applied to a layer's image after its actions are drawn. */
    class PostActionBase : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<PostActionBase>;

        virtual void perform (PostGraphicsRenderer& r) = 0;
        virtual bool needsStackData() const { return false; }
    };

    /** A scratch record of a layer's data stack: one image that post effects reuse across
        replays. */
    struct StackEntry
    {
        juce::Image image;
    };

    using DataStack = juce::OwnedArray<StackEntry>;

    /** Pixel access for the post effects of one layer replay. */
    class PostGraphicsRenderer
    {
    public:
        PostGraphicsRenderer (DataStack& stack, juce::Image& image);

        /** The next scratch entry: the last one once the stack is used up, a new one when it is
            empty. */
        StackEntry& takeStackEntry();

        juce::Image::BitmapData& getPixels() noexcept { return pixels; }
        int getWidth() const noexcept { return pixels.width; }
        int getHeight() const noexcept { return pixels.height; }

    private:
        DataStack& stack;
        int nextIndex = 0;
        juce::Image::BitmapData pixels;
    };

    /** A group of actions drawn into an image of its own and then given its post effects. */
    class ActionLayer : public ActionBase
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<ActionLayer>;

        explicit ActionLayer (bool drawOnParent_) : drawOnParent (drawOnParent_) {}

        /** Draws the actions onto g, which draws into the cached image when the layer has one.
            A nested layer draws straight onto g and gets no image, so its post effects are
            skipped; an action of this layer that wants an image (a shadow of the alpha
            channel) gets this layer's image as drawn so far. */
        void perform (juce::Graphics& g) override;

        /** True with post effects, or with an action that shadows the layer's image. */
        bool wantsCachedImage() const override { return ! postActions.isEmpty() || wantsImageForActions; }
        bool wantsToDrawOnParent() const override { return drawOnParent; }

        void addDrawAction (ActionBase* a)
        {
            actions.add (a);
            wantsImageForActions = wantsImageForActions || (a->wantsCachedImage() && dynamic_cast<ActionLayer*> (a) == nullptr);
        }
        void addPostAction (PostActionBase* a) { postActions.add (a); }

        const ActionBase::List& getActions() const noexcept { return actions; }
        const juce::ReferenceCountedArray<PostActionBase>& getPostActions() const noexcept { return postActions; }

    private:
        const bool drawOnParent;
        bool wantsImageForActions = false;
        ActionBase::List actions;
        juce::ReferenceCountedArray<PostActionBase> postActions;
        DataStack stack;
    };

    /** Records on one thread, publishes with flush and hands the published list to replaying
        components on the message thread. */
    class Handler : private juce::AsyncUpdater
    {
    public:
        class Listener
        {
        public:
            virtual ~Listener() { masterReference.clear(); }

            /** [message thread] A new list was published. */
            virtual void newPaintActionsAvailable() = 0;

        private:
            JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
        };

        Handler() = default;
        ~Handler() override
        {
            cancelPendingUpdate();
            masterReference.clear();
        }

        /** [recording thread] Appends to the innermost open layer, else to the recording. No lock. */
        void addDrawAction (ActionBase* action);

        /** [recording thread] Records a new layer and opens it. Beyond maxLayerDepth open layers
            nothing is recorded (their actions go to the innermost recorded layer), so replaying
            and releasing a layer never recurses deeper than that. */
        void beginLayer (bool drawOnParent);

        /** [recording thread] Closes the innermost layer; nothing when none is open. */
        void endLayer();

        static constexpr int maxLayerDepth = 64;

        /** [recording thread] Adds the post effect to the innermost open layer; false (and
            nothing kept) when no layer is open. */
        bool addPostAction (PostActionBase* action);

        bool hasOpenLayer() const noexcept { return ! layerStack.isEmpty(); }

        /** [recording thread] Drops what was recorded since the last publication. */
        void clearRecording();

        /** [recording thread] Publishes the recording, releases the previous publication's
            actions and closes layers left open; listeners are told on the message thread. */
        void flush();

        /** [message thread] Listeners are held weakly; dead ones are skipped. */
        void addListener (Listener* l);
        void removeListener (Listener* l);

        /** A copy of the published list taken under the lock, holding its own references. */
        class Iterator
        {
        public:
            /** h may be null: an empty iterator. */
            explicit Iterator (Handler* h);

            /** The actions in order, then null. */
            ActionBase* getNextAction();

            const ActionBase::List& getActions() const noexcept { return actions; }

        private:
            ActionBase::List actions;
            int index = 0;
        };

    private:
        void handleAsyncUpdate() override;

        juce::Array<juce::WeakReference<Listener>> listeners;
        juce::SpinLock lock;
        juce::ReferenceCountedArray<ActionLayer> layerStack;
        int numUnrecordedLayers = 0;
        ActionBase::List publishedList;
        ActionBase::List recordingList;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Handler)
        JUCE_DECLARE_NON_COPYABLE (Handler)
    };

    /** Replays the published list of h onto g for a component of the given size that has no
        parent to draw on: actions wanting an image get a cleared ARGB image of that size,
        which is then drawn at (0, 0). */
    static void replay (Handler* h, juce::Graphics& g, int width, int height);
};

/** The actions a script graphics object records; each replays with the toolkit call of the same
    meaning. Geometry is limited to a span the toolkit's edge tables can take. */
namespace ScriptedDrawActions
{
struct fillAll : DrawActions::ActionBase
{
    explicit fillAll (juce::Colour c) : colour (c) {}
    void perform (juce::Graphics& g) override { g.fillAll (colour); }
    const juce::Colour colour;
};

struct setColour : DrawActions::ActionBase
{
    explicit setColour (juce::Colour c) : colour (c) {}
    void perform (juce::Graphics& g) override { g.setColour (colour); }
    const juce::Colour colour;
};

struct setOpacity : DrawActions::ActionBase
{
    explicit setOpacity (float a) : alpha (a) {}
    void perform (juce::Graphics& g) override { g.setOpacity (juce::jlimit (0.0f, 1.0f, alpha)); }
    const float alpha;
};

struct setFont : DrawActions::ActionBase
{
    explicit setFont (const juce::Font& f) : font (f) {}
    void perform (juce::Graphics& g) override { g.setFont (font); }
    const juce::Font font;
};

struct setGradientFill : DrawActions::ActionBase
{
    explicit setGradientFill (const juce::ColourGradient& cg) : gradient (cg) {}
    void perform (juce::Graphics& g) override { g.setGradientFill (gradient); }
    const juce::ColourGradient gradient;
};

struct addTransform : DrawActions::ActionBase
{
    explicit addTransform (const juce::AffineTransform& t) : transform (t) {}
    void perform (juce::Graphics& g) override { g.addTransform (transform); }
    const juce::AffineTransform transform;
};

struct fillRect : DrawActions::ActionBase
{
    explicit fillRect (juce::Rectangle<float> r) : area (r) {}
    void perform (juce::Graphics& g) override;
    const juce::Rectangle<float> area;
};

struct drawRect : DrawActions::ActionBase
{
    drawRect (juce::Rectangle<float> r, float t) : area (r), thickness (t) {}
    void perform (juce::Graphics& g) override;
    const juce::Rectangle<float> area;
    const float thickness;
};

struct fillRoundedRect : DrawActions::ActionBase
{
    fillRoundedRect (juce::Rectangle<float> r, float c) : area (r), cornerSize (c) {}
    void perform (juce::Graphics& g) override;
    const juce::Rectangle<float> area;
    const float cornerSize;
};

struct drawRoundedRectangle : DrawActions::ActionBase
{
    drawRoundedRectangle (juce::Rectangle<float> r, float c, float t) : area (r), cornerSize (c), thickness (t) {}
    void perform (juce::Graphics& g) override;
    const juce::Rectangle<float> area;
    const float cornerSize, thickness;
};

struct fillEllipse : DrawActions::ActionBase
{
    explicit fillEllipse (juce::Rectangle<float> r) : area (r) {}
    void perform (juce::Graphics& g) override;
    const juce::Rectangle<float> area;
};

struct drawEllipse : DrawActions::ActionBase
{
    drawEllipse (juce::Rectangle<float> r, float t) : area (r), thickness (t) {}
    void perform (juce::Graphics& g) override;
    const juce::Rectangle<float> area;
    const float thickness;
};

struct drawLine : DrawActions::ActionBase
{
    drawLine (float x1_, float y1_, float x2_, float y2_, float t) : x1 (x1_), y1 (y1_), x2 (x2_), y2 (y2_), thickness (t) {}
    void perform (juce::Graphics& g) override;
    const float x1, y1, x2, y2, thickness;
};

struct drawHorizontalLine : DrawActions::ActionBase
{
    drawHorizontalLine (int y_, float l, float r) : y (y_), left (l), right (r) {}
    void perform (juce::Graphics& g) override;
    const int y;
    const float left, right;
};

struct drawText : DrawActions::ActionBase
{
    drawText (const juce::String& t, juce::Rectangle<float> r, juce::Justification j) : text (t), area (r), justification (j) {}
    void perform (juce::Graphics& g) override;
    const juce::String text;
    const juce::Rectangle<float> area;
    const juce::Justification justification;
};

struct fillPath : DrawActions::ActionBase
{
    explicit fillPath (const juce::Path& p) : path (p) {}
    void perform (juce::Graphics& g) override { g.fillPath (path); }
    const juce::Path path;
};

struct drawPath : DrawActions::ActionBase
{
    drawPath (const juce::Path& p, float t) : path (p), thickness (t) {}
    void perform (juce::Graphics& g) override;
    const juce::Path path;
    const float thickness;
};

struct drawImage : DrawActions::ActionBase
{
    drawImage (const juce::Image& i, juce::Rectangle<float> r, float s, int y) : image (i), area (r), scaleFactor (s), yOffset (y) {}
    void perform (juce::Graphics& g) override;
    const juce::Image image;
    const juce::Rectangle<float> area;
    const float scaleFactor;
    const int yOffset;
};

struct drawImageWithin : DrawActions::ActionBase
{
    drawImageWithin (const juce::Image& i, juce::Rectangle<int> r) : image (i), area (r) {}
    void perform (juce::Graphics& g) override;
    const juce::Image image;
    const juce::Rectangle<int> area;
};

struct drawDropShadow : DrawActions::ActionBase
{
    drawDropShadow (juce::Rectangle<int> r, const juce::DropShadow& s) : area (r), shadow (s) {}
    void perform (juce::Graphics& g) override;
    const juce::Rectangle<int> area;
    const juce::DropShadow shadow;
};

/** Inside a layer it shadows the layer's image drawn so far; at top level it has no image and
    draws nothing. */
struct addDropShadowFromAlpha : DrawActions::ActionBase
{
    explicit addDropShadowFromAlpha (const juce::DropShadow& s) : shadow (s) {}
    void perform (juce::Graphics& g) override;
    bool wantsCachedImage() const override { return true; }
    const juce::DropShadow shadow;
};
} // namespace ScriptedDrawActions

/** The pixel effects of layers. */
namespace ScriptedPostDrawActions
{
struct addNoise : DrawActions::PostActionBase
{
    explicit addNoise (float a) : amount (a) {}
    void perform (DrawActions::PostGraphicsRenderer& r) override;
    const float amount;
};

struct desaturate : DrawActions::PostActionBase
{
    void perform (DrawActions::PostGraphicsRenderer& r) override;
};

struct applyMask : DrawActions::PostActionBase
{
    applyMask (const juce::Path& p, bool i) : path (p), invert (i) {}
    void perform (DrawActions::PostGraphicsRenderer& r) override;
    bool needsStackData() const override { return true; }
    const juce::Path path;
    const bool invert;
};

/** The blurs keep their amount and a scratch entry but leave the pixels as they are. */
struct boxBlur : DrawActions::PostActionBase
{
    explicit boxBlur (int a) : amount (a) {}
    void perform (DrawActions::PostGraphicsRenderer& r) override { r.takeStackEntry(); }
    bool needsStackData() const override { return true; }
    const int amount;
};

struct guassianBlur : DrawActions::PostActionBase
{
    explicit guassianBlur (int a) : amount (a) {}
    void perform (DrawActions::PostGraphicsRenderer& r) override { r.takeStackEntry(); }
    bool needsStackData() const override { return true; }
    const int amount;
};
} // namespace ScriptedPostDrawActions

} // namespace tovel
