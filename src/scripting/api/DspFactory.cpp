/*
 * Gives scripts their way from a library name to a running DSP module. A loader finds a factory by
 * its id and hands it out as a script value; the factory then wraps a new module in a DspInstance,
 * which calls back into createDspBaseObject to make the real object. The built-in library fills
 * its name and creator tables while it is constructed, so it can be searched as soon as it exists.
 * Loaders share one list of factories, counted under a spin lock.
 */
#include "scripting/api/DspFactory.h"

#include "core/processors/Processor.h"
#include "scripting/api/DspInstance.h"
#include "tv_modules/dsp/CoreDspModules.h"

namespace tovel
{

// The script methods take the factory from thisObject, not from a capture, so a call on an object
// of another type yields undefined.
DspFactory::DspFactory()
{
    setMethod ("createModule", [] (const juce::var::NativeFunctionArgs& args) -> juce::var {
        auto* f = dynamic_cast<DspFactory*> (args.thisObject.getObject());
        return f != nullptr && args.numArguments > 0 ? f->createModule (args.arguments[0].toString()) : juce::var();
    });

    setMethod ("getModuleList", [] (const juce::var::NativeFunctionArgs& args) -> juce::var {
        auto* f = dynamic_cast<DspFactory*> (args.thisObject.getObject());
        return f != nullptr ? f->getModuleList() : juce::var();
    });

    setMethod ("getErrorCode", [] (const juce::var::NativeFunctionArgs& args) -> juce::var {
        auto* f = dynamic_cast<DspFactory*> (args.thisObject.getObject());
        return f != nullptr ? f->getErrorCode() : juce::var();
    });
}

DspFactory::~DspFactory() = default;

juce::var DspFactory::createModule (const juce::String& name)
{
    // This pointer owns the instance while initialise runs: if that throws, the half-built
    // instance is released here. On success the returned var takes its own reference before the
    // pointer goes.
    juce::ReferenceCountedObjectPtr<DspInstance> instance (new DspInstance (this, name));
    instance->initialise();
    return juce::var (instance.get());
}

void DspFactory::setProcessor (Processor* p)
{
    processor = p;
}

//==============================================================================
DspBaseObject* StaticDspFactory::createDspBaseObject (const juce::String& name) const
{
    // A juce::Identifier must not be made from an empty string, so an empty name is looked up as
    // "-".
    const juce::Identifier id (name.isEmpty() ? juce::String ("-") : name);

    // With a name registered twice, the first registration wins.
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == id)
            return creators[i]();

    return nullptr;
}

juce::var StaticDspFactory::getModuleList() const
{
    juce::Array<juce::var> list;

    for (const auto& n : names)
        list.add (n.toString());

    return list;
}

void StaticDspFactory::registerModule (const juce::Identifier& name, Creator create)
{
    // Both vectors grow together, because createDspBaseObject uses one index for the name and its
    // creator.
    names.push_back (name);
    creators.push_back (create);
}

//==============================================================================
juce::Identifier TovelCoreDspFactory::getId() const
{
    static const juce::Identifier core ("core");
    return core;
}

// Runs from this class's constructor, so an override in a further derived class would not be
// reached from there.
void TovelCoreDspFactory::registerModules()
{
    for (const auto& m : getCoreDspModules())
        registerModule (m.name, m.create);
}

//==============================================================================
struct DspFactory::LibraryLoader::SharedList
{
    juce::ReferenceCountedArray<DspFactory> staticFactories, dynamicFactories;
};

namespace
{
// Guards the loader count and the list pointer below.
juce::SpinLock sharedListLock;
int numLoaders = 0;
DspFactory::LibraryLoader::SharedList* theSharedList = nullptr;
} // namespace

DspFactory::LibraryLoader::LibraryLoader (Processor* p) : processor (p)
{
    {
        const juce::SpinLock::ScopedLockType sl (sharedListLock);

        // The first loader builds the list and later ones reuse it: with two loaders the count
        // goes 0, 1, 2.
        if (numLoaders++ == 0)
        {
            theSharedList = new SharedList();
            theSharedList->staticFactories.add (new TovelCoreDspFactory());
        }

        sharedList = theSharedList;
    }

    setMethod ("load", [] (const juce::var::NativeFunctionArgs& args) -> juce::var {
        auto* l = dynamic_cast<LibraryLoader*> (args.thisObject.getObject());

        if (l == nullptr || args.numArguments < 1)
            return {};

        return l->load (args.arguments[0].toString(), args.numArguments > 1 ? args.arguments[1].toString() : juce::String());
    });

    setMethod ("list", [] (const juce::var::NativeFunctionArgs& args) -> juce::var {
        auto* l = dynamic_cast<LibraryLoader*> (args.thisObject.getObject());
        return l != nullptr ? juce::var (l->list()) : juce::var();
    });
}

DspFactory::LibraryLoader::~LibraryLoader()
{
    SharedList* toDelete = nullptr;

    {
        const juce::SpinLock::ScopedLockType sl (sharedListLock);

        // The swap leaves theSharedList null, so a loader made after the last one has gone starts
        // a fresh list.
        if (--numLoaders == 0)
            std::swap (toDelete, theSharedList);
    }

    // Released outside the spin lock: a factory's destructor may unload a library.
    delete toDelete;
}

juce::var DspFactory::LibraryLoader::load (const juce::String& name, const juce::String&)
{
    // Static libraries are searched first and win over a dynamic one with the same id. The
    // comparison is case-sensitive: "Core" does not find "core".
    for (auto* list : { &sharedList->staticFactories, &sharedList->dynamicFactories })
    {
        for (auto* f : *list)
        {
            if (f->getId().toString() == name)
            {
                // The factory is shared, so each hand-out replaces the processor set by the
                // previous loader; instances created afterwards take the new one.
                f->setProcessor (processor.get());
                return juce::var (f);
            }
        }
    }

    return {};
}

juce::String DspFactory::LibraryLoader::list() const
{
    auto ids = [] (const juce::ReferenceCountedArray<DspFactory>& factories) {
        juce::StringArray s;

        for (auto* f : factories)
            s.add (f->getId().toString());

        return s.joinIntoString ("\n");
    };

    return "Available static libraries: \n" + ids (sharedList->staticFactories) + "\nAvailable dynamic libraries: \n" + ids (sharedList->dynamicFactories);
}

} // namespace tovel
