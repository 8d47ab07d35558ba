#pragma once

#include "scripting/api/ConstScriptingObject.h"
#include "scripting/api/ScriptConversion.h"
#include "tools/IdentifierTables.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>
#include <vector>

namespace plexa
{

class DspNetwork;

// Least form until the node graph is built: a node's value tree, its parameters and their ids.
/** A node of a DSP network: its value tree and its parameters, in order. Scripts see it as
    "Node". [message thread] */
class NodeBase : public tovel::ConstScriptingObject
{
public:
    /** A node parameter: its value tree (with the "ID" property) and its current value. Scripts
        see it as "Parameter". */
    class Parameter : public tovel::ConstScriptingObject,
                      private juce::ValueTree::Listener
    {
    public:
        Parameter (NodeBase* parent, const juce::ValueTree& data) : tovel::ConstScriptingObject (nullptr, 0), parent (parent), data (data)
        {
            this->data.addListener (this);
        }

        ~Parameter() override { data.removeListener (this); }

        juce::Identifier getObjectName() const override { return tovel::GraphPropertyIds::Parameter; }

        /** The text of the tree's "ID" property. */
        juce::String getId() const { return data.getProperty (tovel::GraphPropertyIds::ID).toString(); }

        double getValue() const noexcept { return value; }
        void setValue (double newValue) noexcept { value = newValue; }

        // Least form until the node graph is built: the value is only stored.
        void setValueAndStoreAsync (double newValue) noexcept { setValue (newValue); }

        /** The tree's "Value" changed: the parameter follows it. */
        void onValuePropertyChange (const juce::Identifier&, const juce::var& newValue) { setValueAndStoreAsync ((double) newValue); }

        NodeBase* getParent() const noexcept { return parent; }
        juce::ValueTree getTreeWithValue() const { return data; }

    private:
        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id) override
        {
            if (tree == data && id == tovel::GraphPropertyIds::Value)
                onValuePropertyChange (id, tree[id]);
        }

        NodeBase* parent;
        juce::ValueTree data;
        double value = 0.0;
    };

    class HelpManager;

    /** Raises the node's move flag for its lifetime and puts the previous value back: the
        re-parenting of a node runs inside one. */
    class ScopedMove
    {
    public:
        explicit ScopedMove (NodeBase& n) noexcept : node (n), previous (n.moveFlag) { n.moveFlag = true; }
        ~ScopedMove() { node.moveFlag = previous; }

    private:
        NodeBase& node;
        bool previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedMove)
    };

    /** Creates one parameter per child of the tree's "Parameters" child. */
    NodeBase (DspNetwork* network, const juce::ValueTree& data);

    ~NodeBase() override;

    juce::Identifier getObjectName() const override { return tovel::GraphPropertyIds::Node; }

    int getNumParameters() const noexcept { return (int) parameters.size(); }

    /** The parameter at the index; null when the index is not below the count (compared
        unsigned, so a negative index gives null too). */
    Parameter* getParameter (int index) const noexcept
    {
        return (size_t) (unsigned int) index < parameters.size() ? parameters[(size_t) index].get() : nullptr;
    }

    DspNetwork* getRootNetwork() const noexcept { return network; }
    juce::ValueTree getValueTree() const { return data; }

    // Least form until the node graph is built: the container sets the parent it holds a node in.
    NodeBase* getParentNode() const noexcept { return parentNode; }
    void setParentNode (NodeBase* newParent) noexcept { parentNode = newParent; }

    /** True while this node or a container above it is being re-parented: the first parent up
        the chain whose move flag is set decides, else the node's own flag. */
    bool isBeingMoved() const noexcept
    {
        for (auto* p = parentNode; p != nullptr; p = p->parentNode)
            if (p->moveFlag)
                return true;

        return moveFlag;
    }

    HelpManager& getHelpManager() noexcept { return *helpManager; }

private:
    DspNetwork* network;
    juce::ValueTree data;
    std::vector<std::unique_ptr<Parameter>> parameters;
    NodeBase* parentNode = nullptr;
    bool moveFlag = false;
    std::unique_ptr<HelpManager> helpManager;

    JUCE_DECLARE_WEAK_REFERENCEABLE (NodeBase)
};

/** The comment of one node: a markdown text laid out at the node's comment width in the node's
    colour, kept while the comment is not empty. It follows the node tree's "Comment",
    "NodeColour" and "CommentWidth" and tells its listeners the size the comment takes.
    [message thread] */
class NodeBase::HelpManager : private juce::ValueTree::Listener
{
public:
    /** Lays the comment out; the documentation layer supplies it (a markdown renderer). */
    class CommentRenderer
    {
    public:
        virtual ~CommentRenderer() = default;

        /** Parses the text in the colour; the height it takes at the width. */
        virtual float layout (const juce::String& text, juce::Colour textColour, float width) = 0;

        /** Parses the text again in a new colour, without measuring it. */
        virtual void setTextColour (const juce::String& text, juce::Colour textColour) = 0;
    };

    using CreateRendererFunction = std::function<std::unique_ptr<CommentRenderer>()>;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void commentSizeChanged (float width, float height) = 0;
        virtual void commentNeedsRepaint() = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** The colour of a comment whose node colour is fully transparent. */
    static constexpr juce::uint32 defaultCommentColour = 0xff90ffb1;

    explicit HelpManager (const juce::ValueTree& nodeData) : data (nodeData) { data.addListener (this); }
    ~HelpManager() override { data.removeListener (this); }

    /** How comments are laid out; null: a comment takes no height. */
    static void setCreateRendererFunction (CreateRendererFunction f) { getCreateFunction() = std::move (f); }

    void addListener (Listener* l) { listeners.addIfNotAlreadyThere (l); }
    void removeListener (Listener* l) { listeners.removeAllInstancesOf (l); }

    void onPropertyChange (const juce::Identifier& id, const juce::var& value)
    {
        if (id == tovel::GraphPropertyIds::NodeColour)
        {
            nodeColour = tovel::ScriptConversion::getColourFromVar (value);

            if ((nodeColour >> 24) == 0)
                nodeColour = defaultCommentColour;

            if (renderer != nullptr)
            {
                renderer->setTextColour (commentText, juce::Colour (nodeColour));
                forEachListener ([] (Listener& l) { l.commentNeedsRepaint(); });
            }
        }
        else if (id == tovel::GraphPropertyIds::Comment)
        {
            commentText = value.toString();
            rebuildComment();
        }
        else if (id == tovel::GraphPropertyIds::CommentWidth)
        {
            commentWidth = (float) value;
            rebuildComment();
        }
    }

    void rebuildComment()
    {
        renderer.reset();
        commentHeight = 0.0f;

        if (commentText.isNotEmpty())
        {
            if (const auto& create = getCreateFunction())
                renderer = create();

            if (renderer != nullptr)
                commentHeight = renderer->layout (commentText, juce::Colour (nodeColour), commentWidth);
        }

        const auto w = commentWidth + 30.0f;
        const auto h = commentHeight;
        forEachListener ([w, h] (Listener& l) { l.commentSizeChanged (w, h); });
    }

    /** The room the containers keep for the comment. */
    juce::Rectangle<float> getCommentArea() const { return { 0.0f, 0.0f, commentHeight > 0.0f ? commentWidth + 30.0f : 0.0f, commentHeight + 20.0f }; }

    const juce::String& getCommentText() const noexcept { return commentText; }
    juce::uint32 getNodeColour() const noexcept { return nodeColour; }
    float getCommentWidth() const noexcept { return commentWidth; }
    CommentRenderer* getRenderer() const noexcept { return renderer.get(); }

private:
    static CreateRendererFunction& getCreateFunction()
    {
        static CreateRendererFunction f;
        return f;
    }

    template <typename F>
    void forEachListener (F&& f)
    {
        for (int i = 0; i < listeners.size(); ++i)
            if (auto* l = listeners[i].get())
                f (*l);
    }

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id) override
    {
        if (tree == data)
            onPropertyChange (id, tree[id]);
    }

    juce::ValueTree data;
    juce::String commentText;
    juce::uint32 nodeColour = defaultCommentColour;
    float commentWidth = 300.0f;
    float commentHeight = 0.0f;
    std::unique_ptr<CommentRenderer> renderer;
    juce::Array<juce::WeakReference<Listener>> listeners;
};

inline NodeBase::NodeBase (DspNetwork* n, const juce::ValueTree& d)
    : tovel::ConstScriptingObject (nullptr, 0), network (n), data (d), helpManager (std::make_unique<HelpManager> (d))
{
    for (const auto& p : data.getChildWithName (tovel::GraphPropertyIds::Parameters))
        parameters.push_back (std::make_unique<Parameter> (this, p));
}

inline NodeBase::~NodeBase()
{
    masterReference.clear();
}

/** Visits the tree depth-first, parents before their children, until the predicate holds;
    true when it held for one. */
inline bool visitTreeUntil (const juce::ValueTree& tree, const std::function<bool (const juce::ValueTree&)>& predicate)
{
    if (predicate (tree))
        return true;

    for (const auto& child : tree)
        if (visitTreeUntil (child, predicate))
            return true;

    return false;
}

} // namespace plexa
