/*
 * Loads a VST2 shared library, obtains its effect and wraps the effect's opcodes in methods. The
 * constructor either ends with a checked, non-null effect or throws HostError, so the other
 * methods use the pointer without testing it. Flags remember whether the effect is open, resumed
 * and processing, which makes repeated calls harmless and tells the destructor what to undo.
 * Callers open first, then set rate and block size, resume and start processing.
 */
#include "PluginInstance.h"

#include "HostError.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace velmora::vsthost
{

namespace
{
using EntryPoint = AEffect* (*) (audioMasterCallback);

// dlerror reports the latest loader failure and clears it, so this must run right after the failed
// call and only once.
std::string lastLoaderError()
{
    const char* message = dlerror();
    return message != nullptr ? message : "unknown error";
}
} // namespace

void PluginInstance::LibraryCloser::operator() (void* handle) const noexcept
{
    if (handle != nullptr)
        dlclose (handle);
}

PluginInstance::PluginInstance (const std::string& path)
    : host (std::make_unique<HostCallback>())
{
    struct stat info
    {
    };

    // Checked before dlopen so that a wrong path gets a plainer message than the loader's own.
    if (stat (path.c_str(), &info) != 0)
        throw HostError ("plug-in not found: " + path);

    if (! S_ISREG (info.st_mode))
        throw HostError ("not a plug-in file: " + path);

    // dlopen searches the library path for names without a slash; a plug-in path never should.
    const auto loadPath = path.find ('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a render, and
    // RTLD_LOCAL keeps the plug-in's symbols from being used by libraries loaded later.
    library.reset (dlopen (loadPath.c_str(), RTLD_NOW | RTLD_LOCAL));

    if (library == nullptr)
        throw HostError ("cannot load plug-in " + path + ": " + lastLoaderError());

    // VSTPluginMain is the current entry point; older plug-ins (DPF's among them) export only main.
    void* symbol = dlsym (library.get(), "VSTPluginMain");

    if (symbol == nullptr)
        symbol = dlsym (library.get(), "main");

    if (symbol == nullptr)
        throw HostError ("not a VST2 plug-in (exports neither VSTPluginMain nor main): " + path);

    {
        // The plug-in may call the host back from inside its entry point, before resvd1 can lead
        // to the host object. The scope lasts for just that call.
        HostCallback::LoadingScope scope (*host);
        effect = reinterpret_cast<EntryPoint> (symbol) (&HostCallback::callback);
    }

    if (effect == nullptr)
        throw HostError ("the plug-in's entry point returned no effect: " + path);

    if (effect->magic != kEffectMagic)
    {
        const auto magic = fourCharCodeToString (effect->magic);
        effect = nullptr; // not an AEffect we may call effClose on
        throw HostError ("not a VST2 effect (magic '" + magic + "', expected 'VstP'): " + path);
    }

    effect->resvd1 = reinterpret_cast<VstIntPtr> (host.get());
    host->setEffect (effect);
}

// Undoes the states in reverse order while the library is still loaded. The members go afterwards,
// in reverse order of declaration: the library is unloaded first and the host callback object is
// freed last.
PluginInstance::~PluginInstance()
{
    if (effect == nullptr)
        return;

    if (processing)
        stopProcessing();

    if (resumed)
        suspend();

    // effClose also frees the effect, so it is due even when effOpen never came.
    dispatch (effClose);
    effect = nullptr;
}

VstIntPtr PluginInstance::dispatch (int opcode, int index, VstIntPtr value, void* ptr, float opt)
{
    return effect->dispatcher (effect, opcode, index, value, ptr, opt);
}

void PluginInstance::open()
{
    if (! opened)
    {
        dispatch (effOpen);
        opened = true;
    }
}

void PluginInstance::setSampleRate (double rate)
{
    // The host object is updated before the plug-in is told, so a callback made during the opcode
    // comes after the new rate was set. setBlockSize keeps the same order.
    host->setSampleRate (rate);
    dispatch (effSetSampleRate, 0, 0, nullptr, static_cast<float> (rate));
}

void PluginInstance::setBlockSize (int size)
{
    host->setBlockSize (size);
    dispatch (effSetBlockSize, 0, size);
}

void PluginInstance::resume()
{
    if (! resumed)
    {
        dispatch (effMainsChanged, 0, 1);
        resumed = true;
    }
}

void PluginInstance::suspend()
{
    if (resumed)
    {
        dispatch (effMainsChanged, 0, 0);
        resumed = false;
    }
}

void PluginInstance::startProcessing()
{
    if (! processing)
    {
        dispatch (effStartProcess);
        processing = true;
    }
}

void PluginInstance::stopProcessing()
{
    if (processing)
    {
        dispatch (effStopProcess);
        processing = false;
    }
}

void PluginInstance::processEvents (VstEvents* events)
{
    dispatch (effProcessEvents, 0, 0, events);
}

void PluginInstance::processReplacing (float** inputs, float** outputs, int numSamples)
{
    // Both the flag and the function pointer are checked, since a plug-in might set one without
    // the other.
    if (! canReplace() || effect->processReplacing == nullptr)
        throw HostError ("the plug-in does not support processReplacing");

    effect->processReplacing (effect, inputs, outputs, numSamples);
}

std::vector<std::uint8_t> PluginInstance::getChunk()
{
    void* data = nullptr;
    // The plug-in stores its own pointer in data and returns the size in bytes. The bytes are
    // copied before any further call could change them.
    const auto size = dispatch (effGetChunk, chunkIsPreset, 0, &data);

    if (size <= 0 || data == nullptr)
        return {};

    const auto* bytes = static_cast<const std::uint8_t*> (data);
    return { bytes, bytes + size };
}

void PluginInstance::setChunk (const std::vector<std::uint8_t>& chunk)
{
    // The ABI passes a non-const pointer; give the plug-in a copy it may scribble on.
    auto copy = chunk;
    dispatch (effSetChunk, chunkIsPreset, static_cast<VstIntPtr> (copy.size()), copy.data());
}

// The zeroed buffer yields an empty string when the plug-in ignores the opcode, and the forced
// terminator bounds the result at 255 characters.
std::string PluginInstance::getString (int opcode, int index)
{
    // Larger than any length the ABI allows: plug-ins are known to overrun the official ones.
    char buffer[256] = {};
    dispatch (opcode, index, 0, buffer);
    buffer[sizeof (buffer) - 1] = '\0';
    return buffer;
}

} // namespace velmora::vsthost
