#pragma once

namespace tovel
{

/** The interface of every DSP module a script creates by name from a library (the built-in
    "core" library or a shared object opened at run time). Plain virtual functions without fields,
    so modules built elsewhere can implement it.

    Threads: a module has no lock of its own unless it says so; the script object around it
    (DspInstance) guards every call. processBlock runs on the audio or scripting thread and must
    not allocate.
*/
class DspBaseObject
{
public:
    virtual ~DspBaseObject() = default;

    /** [scripting thread] may allocate. */
    virtual void prepareToPlay (double sampleRate, int samplesPerBlock) = 0;

    /** Processes the channel arrays in place. [audio or scripting thread] no allocation. */
    virtual void processBlock (float** data, int numChannels, int numSamples) = 0;

    virtual int getNumParameters() const = 0;
    virtual float getParameter (int index) const = 0;
    virtual void setParameter (int index, float newValue) = 0;

    /** The text parameter at the index and its length; none by default. */
    virtual const char* getStringParameter (int /*index*/, size_t& textLength)
    {
        textLength = 0;
        return nullptr;
    }

    virtual void setStringParameter (int /*index*/, const char* /*text*/, size_t /*textLength*/) {}

    virtual int getNumConstants() const { return 0; }

    /** Copies the constant's name (without terminator) into the caller's buffer of at least
        maxNameLength characters and sets size to its length. */
    virtual void getIdForConstant (int /*index*/, char* /*name*/, int& /*size*/) const noexcept {}

    /** A float constant. */
    virtual bool getConstant (int /*index*/, float& /*value*/) const noexcept { return false; }

    /** An integer constant: by default every parameter index is its own constant. */
    virtual bool getConstant (int index, int& value) const noexcept
    {
        if (index >= 0 && index < getNumParameters())
        {
            value = index;
            return true;
        }

        return false;
    }

    /** A text constant copied into the caller's buffer. */
    virtual bool getConstant (int /*index*/, char* /*text*/, size_t& /*size*/) const noexcept { return false; }

    /** A float array owned by the module. */
    virtual bool getConstant (int /*index*/, float** /*data*/, int& /*size*/) const noexcept { return false; }

    /** The longest constant name the callers' buffers take. */
    static constexpr int maxNameLength = 64;

protected:
    /** getIdForConstant for a module whose constants are the names in the table. */
    static void copyName (const char* const* names, int numNames, int index, char* name, int& size) noexcept
    {
        if (index < 0 || index >= numNames || name == nullptr)
            return;

        int length = 0;

        for (const char* c = names[index]; *c != 0 && length < maxNameLength; ++c)
            name[length++] = *c;

        size = length;
    }
};

} // namespace tovel
