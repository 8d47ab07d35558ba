/*
 * Keeps one process-wide table per module family that maps type ids to creator functions.
 * Registration writes under the write lock, while creation and queries search under the read lock.
 * Creation copies the function pointer out and calls it only after unlocking.
 */
#include "core/factories/ModuleRegistry.h"

#include "core/synths/ModulatorSynthChain.h"

#include <array>
#include <vector>

namespace tovel
{

namespace
{
struct Entry
{
    juce::Identifier type;
    ModuleRegistry::Creator creator = nullptr;
};

struct Registrations
{
    Registrations()
    {
        // The core's own sound generator: the container.
        families[(size_t) ModuleRegistry::Family::SoundGenerator].push_back ({ "SynthChain", ModuleRegistry::withVoices<ModulatorSynthChain> });
    }

    juce::ReadWriteLock lock;
    std::array<std::vector<Entry>, (size_t) ModuleRegistry::Family::numFamilies> families;
};

Registrations& getRegistrations()
{
    // Built on the first call, and C++ makes that initialisation thread-safe, so registration
    // works however early it happens.
    static Registrations r;
    return r;
}

// The result points into the vector, so use it only while the lock is held: a later push_back may
// move the entries.
const Entry* find (const std::vector<Entry>& entries, const juce::Identifier& type)
{
    for (const auto& e : entries)
        if (e.type == type)
            return &e;

    return nullptr;
}
} // namespace

void ModuleRegistry::add (Family family, const juce::Identifier& type, Creator creator)
{
    auto& r = getRegistrations();
    const juce::ScopedWriteLock sl (r.lock);
    auto& entries = r.families[(size_t) family];

    for (auto& e : entries)
    {
        // Replacing in place keeps ids unique within a family, so the last registration wins.
        if (e.type == type)
        {
            e.creator = creator;
            return;
        }
    }

    entries.push_back ({ type, creator });
}

Processor* ModuleRegistry::create (Family family, const juce::Identifier& type, const Arguments& args)
{
    // The inner scope ends the read lock before the creator runs, so a slow constructor does not
    // block registration.
    Creator creator = nullptr;

    {
        auto& r = getRegistrations();
        const juce::ScopedReadLock sl (r.lock);

        if (auto* e = find (r.families[(size_t) family], type))
            creator = e->creator;
    }

    return creator != nullptr ? creator (args) : nullptr;
}

bool ModuleRegistry::isRegistered (Family family, const juce::Identifier& type)
{
    auto& r = getRegistrations();
    const juce::ScopedReadLock sl (r.lock);
    return find (r.families[(size_t) family], type) != nullptr;
}

} // namespace tovel
