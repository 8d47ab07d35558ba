#pragma once

#include "resources/FileHandlerBase.h"

#include <juce_core/juce_core.h>

#include <string>

namespace soul::patch
{

/** A reference-counted UTF-8 text handed across the patch player's interface. */
class String : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<String>;

    explicit String (const juce::String& text) : utf8 (text.toStdString()) {}

    const char* getCharPointer() const noexcept { return utf8.c_str(); }
    juce::String toString() const { return juce::String::fromUTF8 (utf8.c_str(), (int) utf8.size()); }

private:
    std::string utf8;
};

// Least form until the patch player is built: the three folder queries its file walk asks.
/** A file or folder as the patch player sees it. */
class VirtualFile : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<VirtualFile>;

    virtual String::Ptr getName() = 0;
    virtual String::Ptr getAbsolutePath() = 0;
    virtual Ptr getParent() = 0;
};

} // namespace soul::patch

namespace plexa
{

/** A folder of one of the project's file types, named by a "/"-separated path, as the patch
    player walks it. */
class VirtualFolder : public soul::patch::VirtualFile
{
public:
    VirtualFolder (tovel::MainController* mc, tovel::FileHandlerBase::FolderType type, const juce::String& path)
        : mc (mc), type (type), path (path)
    {
    }

    soul::patch::String::Ptr getName() override { return new soul::patch::String (path); }
    soul::patch::String::Ptr getAbsolutePath() override { return new soul::patch::String (path); }

    /** The text before the last "/"; "/" when the only "/" starts the path; the path itself when
        it has none. */
    soul::patch::VirtualFile::Ptr getParent() override { return new VirtualFolder (mc, type, getParentPath (path)); }

    static juce::String getParentPath (const juce::String& p)
    {
        const int last = p.lastIndexOfChar ('/');

        if (last < 0)
            return p;

        return last == 0 ? juce::String ("/") : p.substring (0, last);
    }

    tovel::MainController* getMainController() const noexcept { return mc; }
    tovel::FileHandlerBase::FolderType getFileType() const noexcept { return type; }

private:
    tovel::MainController* mc;
    tovel::FileHandlerBase::FolderType type;
    juce::String path;
};

} // namespace plexa
