#include <gtest/gtest.h>

#include <dlfcn.h>

// The plug-in's entry against hosts that answer the version query with 0 (no VST2 host).
namespace
{
using HostCallback = intptr_t (*) (void*, int32_t, int32_t, intptr_t, void*, float);
using Entry = void* (*) (HostCallback);

intptr_t versionlessHost (void*, int32_t, int32_t, intptr_t, void*, float)
{
    return 0;
}
} // namespace

TEST (VelmoraEntry, AHostWithoutAVersionGetsNoEffect)
{
    void* library = dlopen (VELMORA_VST2_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << dlerror();

    for (const char* name : { "VSTPluginMain", "main" })
    {
        auto entry = reinterpret_cast<Entry> (dlsym (library, name));
        ASSERT_NE (entry, nullptr) << name;
        EXPECT_EQ (entry (&versionlessHost), nullptr) << name;
    }

    dlclose (library);
}
