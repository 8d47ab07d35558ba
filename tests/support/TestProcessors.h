/*
 * Supplies a small module tree for tests: a leaf that stores three floats and a chain that owns
 * leaves or further chains. The chain's factory creates modules by type index, and its handler
 * inserts or removes them while telling listeners. Attribute values travel through the leaf's
 * value tree on export and restore. Children belong to the chain's owned array, so a module handed
 * to the handler must not be deleted elsewhere while it is in there.
 */
#pragma once

#include "core/controller/MainController.h"
#include "core/factories/FactoryType.h"
#include "core/processors/Chain.h"
#include "core/processors/Processor.h"
#include "core/synths/ModulatorSynthChain.h"
#include "support/TestMainController.h"

#include <gtest/gtest.h>

namespace velmora::test
{

/** A leaf module with three float attributes. */
struct TestProcessor : public tovel::Processor
{
    static inline const juce::Identifier typeId { "TestProcessor" };

    TestProcessor (tovel::MainController* mc, const juce::String& id) : Processor (mc, id, 1)
    {
        // The order of these names fixes the attribute indices: Gain is 0, Delay 1 and Width 2.
        // Each index also selects a slot in values, so another name needs another slot.
        addParameterName ("Gain");
        addParameterName ("Delay");
        addParameterName ("Width");
    }

    juce::ValueTree exportAsValueTree() const override
    {
        // The base class builds the tree first; the attributes are then added as properties named
        // by their parameter ids, the same keys restoreFromValueTree looks up.
        auto v = Processor::exportAsValueTree();

        for (int i = 0; i < getNumAttributes(); ++i)
            v.setProperty (getParameterId (i), values[i], nullptr);

        return v;
    }

    void restoreFromValueTree (const juce::ValueTree& v) override
    {
        Processor::restoreFromValueTree (v);

        // A property missing from the tree resets its attribute to 0 rather than keeping the
        // current value.
        for (int i = 0; i < getNumAttributes(); ++i)
            values[i] = v.getProperty (getParameterId (i), 0.0f);
    }

    const juce::Identifier getTypeId() const override { return typeId; }
    float getAttribute (int index) const override { return values[index]; }
    void setInternalAttribute (int index, float v) override { values[index] = v; }
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    juce::String getDescription() const override { return "test module"; }

    float values[3] {};
};

/** A chain of test modules, with an optional internal (uncleared) first child. */
struct TestChain : public tovel::Processor,
                   public tovel::Chain
{
    static inline const juce::Identifier typeId { "TestChain" };

    struct Factory : public tovel::FactoryType
    {
        explicit Factory (tovel::Processor* owner) : FactoryType (owner)
        {
            // The positions in this list must match the cases in createProcessor: entry 0 is the
            // leaf, entry 1 the chain.
            types.add ({ TestProcessor::typeId, "Test Processor" });
            types.add ({ TestChain::typeId, "Test Chain" });
        }

        tovel::Processor* createProcessor (int index, const juce::String& id) override
        {
            // New modules share the owner's main controller. They are returned unattached; the
            // handler's add makes them children.
            auto* mc = owner->getMainController();

            switch (index)
            {
                case 0: return new TestProcessor (mc, id);
                case 1: return new TestChain (mc, id);
                default: return nullptr;
            }
        }

        const juce::Array<ProcessorEntry>& getTypeList() const override { return types; }

        juce::Array<ProcessorEntry> types;
    };

    struct ChainHandler : public Handler
    {
        explicit ChainHandler (TestChain& c) : chain (c) {}

        void add (tovel::Processor* p, tovel::Processor* sibling) override
        {
            // The new module goes in front of the sibling: with children A and B and sibling B the
            // result is A, new, B. A null or unknown sibling gives -1, which OwnedArray::insert
            // treats as append.
            const int index = sibling != nullptr ? chain.children.indexOf (sibling) : -1;
            chain.children.insert (index, p);
            // Listeners are told last, when the module is already in the array and has its parent.
            p->setParentProcessor (&chain);
            notifyListeners (EventType::ProcessorAdded, p);
        }

        void remove (tovel::Processor* p, bool deleteProcessor) override
        {
            // Sent before the removal, so p is still alive and still a child while listeners
            // handle it. With deleteProcessor false, the caller owns p afterwards.
            notifyListeners (EventType::ProcessorRemoved, p);
            chain.children.removeObject (p, deleteProcessor);
        }

        // OwnedArray returns null for an index out of range, so callers may probe past the end.
        tovel::Processor* getProcessor (int index) override { return chain.children[index]; }
        const tovel::Processor* getProcessor (int index) const override { return chain.children[index]; }
        int getNumProcessors() const override { return chain.children.size(); }

        void clear() override
        {
            notifyListeners (EventType::Cleared, nullptr);
            chain.children.clearQuick (false);
        }

        TestChain& chain;
    };

    TestChain (tovel::MainController* mc, const juce::String& id) : Processor (mc, id, 1)
    {
        setFactoryType (new Factory (this));
    }

    // The body runs before the members are destroyed, so handler and children both still exist
    // during this call.
    ~TestChain() override
    {
        handler.clearAsync (this);
    }

    const juce::Identifier getTypeId() const override { return typeId; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}

    Processor* getChildProcessor (int index) override { return children[index]; }
    const Processor* getChildProcessor (int index) const override { return children[index]; }
    int getNumChildProcessors() const override { return children.size(); }
    juce::String getDescription() const override { return "chain"; }

    // The chain is itself a processor, so the module its children hang from is this same object.
    Processor* getParentProcessor() override { return this; }
    const Processor* getParentProcessor() const override { return this; }
    Handler* getHandler() override { return &handler; }
    const Handler* getHandler() const override { return &handler; }

    juce::OwnedArray<tovel::Processor> children;
    // Declared after children and therefore destroyed before them; it keeps a reference to this
    // chain, so it must not outlive it.
    ChainHandler handler { *this };
};

} // namespace velmora::test
