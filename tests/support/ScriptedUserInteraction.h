#pragma once

#include "core/controller/UserInteraction.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace velmora::test
{

/** A user who answers from a script: each OK/Cancel question takes the next scripted answer,
    each chooser the next scripted file. It records every request (kind, title, message, icon)
    and is installed as the process's user interaction for its lifetime. A request without a
    scripted answer fails the test and gets Cancel or no file. Message windows need no answer;
    the hand-overs to the desktop (clipboard, URL, file manager) are only recorded. */
class ScriptedUserInteraction : public tovel::UserInteraction
{
public:
    enum class Kind
    {
        Message,
        OkCancel,
        Name,
        Directory,
        File,
        Menu
    };

    struct Request
    {
        Kind kind;
        juce::String title, message;
        int iconKind = -1;
    };

    ScriptedUserInteraction& thenOk() { return addAnswer (true); }
    ScriptedUserInteraction& thenCancel() { return addAnswer (false); }

    /** The next name prompt returns name (an empty text: the user cancelled). */
    ScriptedUserInteraction& thenName (const juce::String& name)
    {
        names.push_back (name);
        return *this;
    }

    /** The next chooser returns f (an empty path: the user dismissed it). */
    ScriptedUserInteraction& thenChoose (const juce::File& f)
    {
        choices.push_back (f);
        return *this;
    }

    /** The next menu returns the item id (0: the user dismissed it). */
    ScriptedUserInteraction& thenMenuItem (int id)
    {
        menuIds.push_back (id);
        return *this;
    }

    /** Runs action when the request with this index (counted from the first) arrives, before it
        is answered: what the modal loop of a window or menu lets happen meanwhile. */
    ScriptedUserInteraction& duringRequest (int requestIndex, std::function<void()> action)
    {
        duringIndex = requestIndex;
        duringAction = std::move (action);
        return *this;
    }

    /** What the clipboard holds until the code under test writes to it. */
    juce::String clipboard;

    /** The items of the last menu shown. */
    juce::Array<MenuItem> lastMenu;

    std::vector<Request> requests;
    juce::StringArray clipboardTexts, openedUrls;
    juce::Array<juce::File> revealedFiles;

    bool allAnswersUsed() const { return answers.empty() && choices.empty() && names.empty() && menuIds.empty(); }

    void showMessageWindow (const juce::String& title, const juce::String& message, int iconKind) override
    {
        requests.push_back ({ Kind::Message, title, message, iconKind });
    }

    bool showOkCancelWindow (const juce::String& title, const juce::String& message, int iconKind) override
    {
        requests.push_back ({ Kind::OkCancel, title, message, iconKind });
        runModalLoopAction();

        if (answers.empty())
        {
            ADD_FAILURE() << "unexpected question: " << title << ": " << message;
            return false;
        }

        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }

    juce::String askForName (const juce::String& typeName, const juce::String& message) override
    {
        requests.push_back ({ Kind::Name, typeName, message, -1 });
        runModalLoopAction();

        if (names.empty())
        {
            ADD_FAILURE() << "unexpected name prompt: " << typeName;
            return {};
        }

        const auto name = names.front();
        names.pop_front();
        return name;
    }

    juce::File chooseDirectory (const juce::String& title, const juce::File&, const juce::String&) override
    {
        return nextChoice (Kind::Directory, title);
    }

    juce::File chooseFile (const juce::String& title, const juce::File&, const juce::String&, bool) override
    {
        return nextChoice (Kind::File, title);
    }

    void copyTextToClipboard (const juce::String& text) override
    {
        clipboardTexts.add (text);
        clipboard = text;
    }

    juce::String getTextFromClipboard() override { return clipboard; }

    int showMenu (const juce::Array<MenuItem>& items, juce::LookAndFeel*) override
    {
        requests.push_back ({ Kind::Menu, {}, {}, -1 });
        lastMenu = items;
        runModalLoopAction();

        if (menuIds.empty())
        {
            ADD_FAILURE() << "unexpected menu";
            return 0;
        }

        const int id = menuIds.front();
        menuIds.pop_front();
        return id;
    }
    void openUrl (const juce::URL& url) override { openedUrls.add (url.toString (true)); }
    void revealFile (const juce::File& file) override { revealedFiles.add (file); }

private:
    ScriptedUserInteraction& addAnswer (bool ok)
    {
        answers.push_back (ok);
        return *this;
    }

    void runModalLoopAction()
    {
        if (duringAction != nullptr && (int) requests.size() == duringIndex + 1)
            std::exchange (duringAction, nullptr)();
    }

    juce::File nextChoice (Kind kind, const juce::String& title)
    {
        requests.push_back ({ kind, title, {}, -1 });
        runModalLoopAction();

        if (choices.empty())
        {
            ADD_FAILURE() << "unexpected chooser: " << title;
            return {};
        }

        const auto f = choices.front();
        choices.pop_front();
        return f;
    }

    std::deque<bool> answers;
    std::deque<juce::File> choices;
    std::deque<juce::String> names;
    std::deque<int> menuIds;
    int duringIndex = -1;
    std::function<void()> duringAction;
    ScopedOverride installed { *this };
};

} // namespace velmora::test
