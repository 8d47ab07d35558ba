#pragma once

#include "tv_modules/dsp/DspBaseObject.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tovel
{

class Processor;

/** A library of DSP modules that scripts create by name: the script object "Libraries.load"
    returns. Its script methods "createModule", "getModuleList" and "getErrorCode" call the
    virtual operations below.

    Threads: [scripting thread]; the module objects it creates are driven through DspInstance,
    which guards them with its own lock.
*/
class DspFactory : public juce::DynamicObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<DspFactory>;

    DspFactory();
    ~DspFactory() override;

    /** The library id ("core" for the built-in library). */
    virtual juce::Identifier getId() const = 0;

    /** A new DspInstance around a module of this library, as a script value. Throws the
        instance's initialisation error ("The module X wasn't found in the Library."). May
        allocate. */
    virtual juce::var createModule (const juce::String& name);

    /** A new module object for the name, or null when the library has none; the caller hands it
        back to destroyDspBaseObject. */
    virtual DspBaseObject* createDspBaseObject (const juce::String& name) const = 0;

    /** Deletes a module made by this library; null is ignored. */
    virtual void destroyDspBaseObject (DspBaseObject* object) const = 0;

    /** The module names as an array of strings. */
    virtual juce::var getModuleList() const = 0;

    /** 0 when the library is loaded correctly. */
    virtual juce::var getErrorCode() const = 0;

    /** Releases what the library holds open; nothing for a compiled-in library. */
    virtual void unload() = 0;

    /** The processor of the loader that last handed this factory out (its modules report to that
        processor's debug logger). */
    void setProcessor (Processor* p);
    Processor* getProcessor() const noexcept { return processor.get(); }

    class LibraryLoader;

private:
    juce::WeakReference<Processor> processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DspFactory)
};

/** A library whose modules are compiled in: a name and a creation function per module. */
class StaticDspFactory : public DspFactory
{
public:
    using Creator = DspBaseObject* (*) ();

    DspBaseObject* createDspBaseObject (const juce::String& name) const override;
    void destroyDspBaseObject (DspBaseObject* object) const override { delete object; }
    juce::var getModuleList() const override;
    void unload() override {}

    /** Appends every module of the library; called once when the library is set up. */
    virtual void registerModules() = 0;

protected:
    void registerModule (const juce::Identifier& name, Creator create);

private:
    std::vector<juce::Identifier> names;
    std::vector<Creator> creators;
};

/** The built-in library "core" with its 14 modules. */
class TovelCoreDspFactory : public StaticDspFactory
{
public:
    TovelCoreDspFactory() { registerModules(); }

    juce::Identifier getId() const override;
    juce::var getErrorCode() const override { return 0; }
    void registerModules() override;
};

/** The script global "Libraries": "load" returns the factory of a library by name, "list"
    describes the available ones. Every loader shares one process-wide list of factories, made
    by the first loader and released with the last. */
class DspFactory::LibraryLoader : public juce::DynamicObject
{
public:
    /** [scripting or message thread] may allocate; p is the script processor that owns the
        loader (may be null). */
    explicit LibraryLoader (Processor* p = nullptr);
    ~LibraryLoader() override;

    /** The factory for the name (the same object every time), or undefined when no library of
        that name exists. [scripting thread] */
    juce::var load (const juce::String& name, const juce::String& initialisationText);

    /** "Available static libraries: " and the dynamic ones, one id per line. */
    juce::String list() const;

    /** The factories every loader shares. */
    struct SharedList;

private:
    juce::WeakReference<Processor> processor;
    SharedList* sharedList = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryLoader)
};

} // namespace tovel
