/*
 * Wraps one DSP module as a script object and serialises rendering, preparation and parameter
 * changes with a spin lock. The constructor just stores the factory and name; initialise must
 * follow to create the module, register the script methods and copy out its constants. After that,
 * prepareToPlay has to succeed once before processBlock accepts buffers. processBlock validates
 * the script's buffers and passes raw channel pointers to processChannels, which runs the module
 * and crossfades when the bypass state was changed. Errors reach the caller as thrown juce::String
 * values.
 */
#include "scripting/api/DspInstance.h"

#include "core/controller/MainController.h"
#include "core/diagnostics/DebugLogger.h"
#include "core/processors/Processor.h"
#include "scripting/api/DspFactory.h"
#include "tools/FloatSanitizers.h"

namespace tovel
{

// The processor is read from the factory once, here, so handing the factory to another loader
// later does not change where this instance reports. A null factory is accepted, but initialise
// then throws.
DspInstance::DspInstance (DspFactory* f, const juce::String& name)
    : ConstScriptingObject (f != nullptr ? f->getProcessor() : nullptr, maxConstants),
      moduleName (name),
      factory (f)
{
}

DspInstance::~DspInstance()
{
    // Scripts can hold these buffers longer than the instance lives, and they point at the
    // module's memory. They are detached before the module is destroyed, or they would dangle.
    for (auto& c : bufferConstants)
        c.second->referToData (nullptr, 0);

    const juce::SpinLock::ScopedLockType sl (lock);

    // The factory made the object and must delete it, so its reference is given up after that.
    if (factory != nullptr && object != nullptr)
        factory->destroyDspBaseObject (object);

    object = nullptr;
    factory = nullptr;
}

void DspInstance::initialise()
{
    {
        const juce::SpinLock::ScopedLockType sl (lock);

        if (factory != nullptr)
        {
            // The error code is checked before any module is requested. Both throws in this block
            // leave object null and release the lock on the way out, and no script method has been
            // registered yet.
            if (const int code = (int) factory->getErrorCode(); code != 0)
            {
                object = nullptr;
                throw juce::String ("Library is not correctly loaded. Error code: ") + juce::String (code);
            }

            object = factory->createDspBaseObject (moduleName);
        }

        if (object == nullptr)
            throw "The module " + moduleName + " wasn't found in the Library.";
    }

    addMethod1 ("processBlock", wrap<&DspInstance::processBlock>);
    addMethod2 ("prepareToPlay", wrap<&DspInstance::prepareToPlay>);
    addMethod2 ("setParameter", wrap<&DspInstance::setParameter>);
    addMethod1 ("getParameter", wrap<&DspInstance::getParameter>);
    addMethod2 ("setStringParameter", wrap<&DspInstance::setStringParameter>);
    addMethod1 ("getStringParameter", wrap<&DspInstance::getStringParameter>);
    addMethod0 ("isBypassed", wrap<&DspInstance::isBypassed>);
    addMethod1 ("setBypassed", wrap<&DspInstance::setBypassed>);
    addMethod0 ("getInfo", wrap<&DspInstance::getInfo>);
    addMethod0 ("getNumParameters", wrap<&DspInstance::getNumParameters>);
    addMethod0 ("getNumConstants", wrap<&DspInstance::getNumModuleConstants>);
    addMethod1 ("getConstant", wrap<&DspInstance::getConstant>);
    addMethod1 ("getConstantId", wrap<&DspInstance::getConstantId>);

    // The same maxConstants is given to the base class in the constructor, so constants beyond it
    // are left out.
    const int numConstants = juce::jmin (maxConstants, object->getNumConstants());

    for (int i = 0; i < numConstants; ++i)
    {
        char nameBuffer[DspBaseObject::maxNameLength] = {};
        int nameLength = 0;
        object->getIdForConstant (i, nameBuffer, nameLength);
        // The module reports the length itself, so it is clamped to the buffer: a reported -1
        // gives an empty name.
        const auto name = juce::String::fromUTF8 (nameBuffer, juce::jlimit (0, DspBaseObject::maxNameLength, nameLength));

        juce::var value;
        int intValue = 0;
        float floatValue = 0.0f;
        char text[DspBaseObject::maxNameLength] = {};
        size_t textLength = 0;
        float* data = nullptr;
        int size = 0;

        // The argument types pick the getConstant overload. The types are tried in the order int,
        // float, text, array, and the first one the module answers with true decides the script
        // value; a constant that answers none is skipped.
        if (object->getConstant (i, intValue))
            value = intValue;
        else if (object->getConstant (i, floatValue))
            value = (double) floatValue;
        else if (object->getConstant (i, text, textLength))
            value = juce::String::fromUTF8 (text, (int) juce::jmin (textLength, (size_t) DspBaseObject::maxNameLength));
        else if (object->getConstant (i, &data, size))
        {
            juce::VariantBuffer::Ptr b (new juce::VariantBuffer (data, size));
            // Stored with the module's own index i, because prepareToPlay asks the module for the
            // array again by that index.
            bufferConstants.add ({ i, b });
            value = juce::var (b.get());
        }
        else
            continue;

        if (name.isEmpty())
            continue;

        // The two lists grow together, so one position means the same constant in both. A skipped
        // constant takes no position.
        constantNames.add (name);
        constantValues.add (value);
        addConstant (name, value);
    }
}

//==============================================================================
void DspInstance::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Written as a negated comparison so that a NaN sample rate is rejected too. A rejected call
    // changes nothing, including the prepared flag.
    if (object == nullptr || samplesPerBlock <= 0 || ! (sampleRate > 0.0))
        return;

    const juce::SpinLock::ScopedLockType sl (lock);

    object->prepareToPlay (sampleRate, samplesPerBlock);
    // Two channels of one block hold the dry copy for the bypass crossfade, sized here so that
    // rendering need not allocate it.
    bypassSwitchBuffer.setSize (2, samplesPerBlock);

    // Array constants may move when the module prepares.
    for (auto& c : bufferConstants)
    {
        float* data = nullptr;
        int size = 0;

        if (object->getConstant (c.first, &data, size))
            c.second->referToData (data, size);
    }

    prepared = true;
}

// Called by processBlock before it waits for the lock, so the entry is made without holding it.
// Without a processor, or with logging off, nothing is recorded.
void DspInstance::reportContention()
{
    auto* p = getProcessor();

    if (p == nullptr)
        return;

    auto& logger = p->getMainController()->getDebugLogger();

    if (! logger.isLogging())
        return;

    DebugLogger::Failure f;
    f.failureType = DebugLogger::FailureType::PriorityInversion;
    f.location = DebugLogger::Location::DspInstanceRendering;
    f.processorId = p->getId();
    f.id = moduleName;
    logger.addFailure (f);
}

void DspInstance::processBlock (const juce::var& data)
{
    if (! prepared)
        throw moduleName + ": prepareToPlay must be called before processing buffers.";

    // Trying first is what reveals contention: if another thread is inside the lock, that is
    // reported and then this call waits, so the block is still processed.
    if (! lock.tryEnter())
    {
        reportContention();
        lock.enter();
    }

    // Entered above (after the contention check), released however this call ends.
    struct Exit
    {
        juce::SpinLock& l;
        ~Exit() { l.exit(); }
    } exitAtEnd { lock };

    // A bypassed instance leaves the buffers as they are, which is the dry signal. While a switch
    // is pending the block still has to run, since the fade needs the module's output.
    if (object == nullptr || (bypassed.load() && ! switchBypass.load()))
        return;

    if (auto* array = data.getArray())
    {
        if (array->isEmpty())
            return;

        float* channels[maxChannels] = {};
        // -1 means no buffer has been seen yet, so a first buffer with 0 samples still sets the
        // length the others must match.
        int numSamples = -1;
        int numChannels = 0;

        // Every element is checked, even those past maxChannels, and an error is thrown before the
        // module has touched a sample.
        for (const auto& element : *array)
        {
            auto* b = juce::VariantBuffer::getBuffer (element);

            if (b == nullptr)
                throw juce::String ("processBlock must be called on array of buffers");

            if (numSamples < 0)
                numSamples = b->getNumSamples();
            else if (b->getNumSamples() != numSamples)
                throw juce::String ("Buffer size mismatch");

            // The module sees the first channels that fit the fixed pointer list.
            if (numChannels < maxChannels)
                channels[numChannels++] = b->buffer.getWritePointer (0);
        }

        processChannels (channels, numChannels, numSamples);
        return;
    }

    auto* b = juce::VariantBuffer::getBuffer (data);

    if (b == nullptr)
        throw juce::String ("Data Buffer is not valid");

    float* channel[1] = { b->buffer.getWritePointer (0) };
    processChannels (channel, 1, b->getNumSamples());
}

void DspInstance::processChannels (float** channels, int numChannels, int numSamples)
{
    auto* p = getProcessor();
    // Stays null when there is no processor or logging is off, which turns the check calls below
    // into a single test.
    DebugLogger* logger = p != nullptr && p->getMainController()->getDebugLogger().isLogging() ? &p->getMainController()->getDebugLogger() : nullptr;

    auto check = [&] (DebugLogger::Location location, int channelsToCheck) {
        if (logger != nullptr)
            for (int c = 0; c < channelsToCheck; ++c)
                logger->checkSampleData (p, location, c == 0, channels[c], numSamples, moduleName);
    };

    if (switchBypass.load())
    {
        if (numChannels < 2)
            throw juce::String ("Array wasn't initialized correctly");

        // A block longer than the prepared one cannot be crossfaded through the dry copy.
        const int n = juce::jmin (numSamples, bypassSwitchBuffer.getNumSamples());

        // The input is copied before the module runs, because processBlock overwrites the channels
        // in place.
        for (int c = 0; c < 2; ++c)
        {
            FloatSanitizers::sanitizeArray (channels[c], numSamples);
            bypassSwitchBuffer.copyFrom (c, 0, channels[c], n);
        }

        check (DebugLogger::Location::DspInstanceRendering, 2);
        // Stays valid through the fade: processBlock holds the lock here and setBypassed needs the
        // same lock.
        const bool fadeToDry = bypassed.load();
        object->processBlock (channels, numChannels, numSamples);
        check (DebugLogger::Location::DspInstanceRenderingPost, 2);

        // The dry gain runs from dryStart to its opposite and the processed gain runs the other
        // way, so they add up to 1. Fading to dry over 512 samples, sample 0 is all processed and
        // sample 256 is half of each.
        const float dryStart = fadeToDry ? 0.0f : 1.0f;

        for (int c = 0; c < 2; ++c)
        {
            FloatSanitizers::sanitizeArray (channels[c], numSamples);
            bypassSwitchBuffer.applyGainRamp (c, 0, n, dryStart, 1.0f - dryStart);
            // Refers to the channel's memory without copying it, so the ramp changes the caller's
            // samples directly.
            juce::AudioSampleBuffer processed (channels + c, 1, n);
            processed.applyGainRamp (0, n, 1.0f - dryStart, dryStart);
            juce::FloatVectorOperations::add (channels[c], bypassSwitchBuffer.getReadPointer (c), n);
        }

        // Cleared under the lock, so a setBypassed call arriving during the fade waits and its
        // request is kept for the next block.
        switchBypass.store (false);
        return;
    }

    for (int c = 0; c < numChannels; ++c)
        FloatSanitizers::sanitizeArray (channels[c], numSamples);

    // The first check sees the sanitised input; the second runs before the output is sanitised, so
    // the logger gets what the module really wrote.
    check (DebugLogger::Location::DspInstanceRendering, juce::jmin (2, numChannels));
    object->processBlock (channels, numChannels, numSamples);
    check (DebugLogger::Location::DspInstanceRenderingPost, juce::jmin (2, numChannels));

    for (int c = 0; c < numChannels; ++c)
        FloatSanitizers::sanitizeArray (channels[c], numSamples);
}

//==============================================================================
void DspInstance::setParameter (int index, float newValue)
{
    // An index outside the module's parameters is ignored. The lock keeps the change from landing
    // in the middle of a block.
    if (object == nullptr || ! juce::isPositiveAndBelow (index, object->getNumParameters()))
        return;

    const juce::SpinLock::ScopedLockType sl (lock);
    object->setParameter (index, newValue);
}

juce::var DspInstance::getParameter (int index) const
{
    return object != nullptr ? juce::var ((double) object->getParameter (index)) : juce::var();
}

void DspInstance::setStringParameter (int index, const juce::String& text)
{
    if (object == nullptr)
        return;

    const juce::SpinLock::ScopedLockType sl (lock);
    // The byte count leaves out the terminating null, so the module has to go by the length it is
    // given.
    object->setStringParameter (index, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::String DspInstance::getStringParameter (int index) const
{
    if (object == nullptr)
        return {};

    size_t length = 0;
    const char* text = object->getStringParameter (index, length);
    // The text is copied into a String of its own, so the result does not depend on the module's
    // memory; a null pointer gives an empty string.
    return text != nullptr ? juce::String::fromUTF8 (text, (int) length) : juce::String();
}

void DspInstance::setBypassed (bool shouldBeBypassed)
{
    // Both flags change under the lock, so a block sees either the old state or the new one with
    // its fade pending. The fade itself happens in the next processed block.
    const juce::SpinLock::ScopedLockType sl (lock);
    bypassed.store (shouldBeBypassed);
    switchBypass.store (true);
}

juce::String DspInstance::getInfo() const
{
    if (object == nullptr)
        return "No module loaded";

    juce::String info;
    info << "Name: " << moduleName << "\n";
    info << "Parameters: " << object->getNumParameters() << "\n";

    // Parameter values are read from the module at the time of the call, while the constants below
    // come from the lists filled by initialise.
    for (int i = 0; i < object->getNumParameters(); ++i)
        info << "Parameter #" << i << ": current value: " << object->getParameter (i) << "\n";

    info << "\n";
    info << "Constants: " << constantNames.size() << "\n";

    for (int i = 0; i < constantNames.size(); ++i)
        info << "Constant #" << i << ": " << constantNames[i] << " = " << constantValues[i].toString() << "\n";

    return info;
}

int DspInstance::getNumParameters() const
{
    return object != nullptr ? object->getNumParameters() : 0;
}

int DspInstance::getNumModuleConstants() const
{
    return object != nullptr ? object->getNumConstants() : 0;
}

juce::var DspInstance::getConstant (int index) const
{
    if (object == nullptr)
        return 0;

    // Reads the value kept by initialise without asking the module again; a position outside the
    // list gives undefined.
    return juce::isPositiveAndBelow (index, constantValues.size()) ? constantValues[index] : juce::var();
}

juce::String DspInstance::getConstantId (int index) const
{
    return object != nullptr && juce::isPositiveAndBelow (index, constantNames.size()) ? constantNames[index] : juce::String();
}

// Treats the expression as a position among the kept constants and returns that constant's value
// as an int; other positions come back unchanged. With the values 4 and 9, position 1 gives 9 and
// position 5 gives 5.
int DspInstance::getCachedIndex (const juce::var& indexExpression) const
{
    const int position = (int) indexExpression;
    return juce::isPositiveAndBelow (position, constantValues.size()) ? (int) constantValues[position] : position;
}

} // namespace tovel
