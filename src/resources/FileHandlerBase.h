#pragma once

namespace tovel
{

// Least form until the project file handler is built: the resource folder types.
/** Where the resources of each kind live. The folder type numbers are stored and compared, so
    they never change. */
class FileHandlerBase
{
public:
    enum FolderType
    {
        AudioFiles = 0,
        Images,
        SampleMaps,
        MidiFiles,
        UserPresets,
        Samples,
        Scripts,
        Binaries,
        Presets,
        XmlPresetBackups,
        AdditionalSourceCode,
        Documentation,
        numFolderTypes
    };

    virtual ~FileHandlerBase() = default;
};

} // namespace tovel
