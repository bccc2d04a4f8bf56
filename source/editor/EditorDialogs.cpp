/*
 * Keeps a process-wide list of open dialogs and their owners, so that each dialog blocks input
 * only for its own editor's window. Alert and FileChooser::Box add themselves in their
 * constructors and remove themselves in their destructors. Their canModalEventBeSentToComponent
 * overrides ask isBlockedByADialog, which refuses an event only when some modal dialog's owner
 * shares the target's top-level window. FileChooser owns the filter, browser and box, and reports
 * through a callback that first checks the box still exists.
 */
#include "EditorDialogs.h"

#include <algorithm>
#include <vector>

namespace editordialogs
{
namespace
{
struct OpenDialog
{
    // A plain pointer is enough here because the dialog's destructor removes its entry. The owner
    // is a SafePointer because it may be deleted before the dialog.
    const juce::Component* window;
    juce::Component::SafePointer<juce::Component> owner;
};

// Every dialog made here that still exists, with the component it was opened from.
std::vector<OpenDialog>& openDialogs()
{
    static std::vector<OpenDialog> dialogs;
    return dialogs;
}

void remember (const juce::Component& window, juce::Component& owner) { openDialogs().push_back ({ &window, &owner }); }

void forget (const juce::Component& window)
{
    auto& dialogs = openDialogs();
    dialogs.erase (std::remove_if (dialogs.begin(), dialogs.end(), [&] (const OpenDialog& d) { return d.window == &window; }),
        dialogs.end());
}

// The window of owner's editor, to place a dialog over; null when it has none
// (the framework then centres the dialog on the screen).
juce::Component* editorWindowOf (juce::Component* owner)
{
    auto* top = owner != nullptr ? owner->getTopLevelComponent() : nullptr;
    // Only a window that is on the desktop and has non-empty bounds counts.
    return top != nullptr && top->isOnDesktop() && ! top->getBounds().isEmpty() ? top : nullptr;
}
} // namespace

bool isBlockedByADialog (const juce::Component* target)
{
    if (target == nullptr)
        return false;
    const auto* targetWindow = target->getTopLevelComponent();
    for (const auto& d : openDialogs())
    {
        // A dialog that is no longer modal, or whose owner is gone, blocks nothing.
        if (! d.window->isCurrentlyModal (false) || d.owner == nullptr)
            continue;
        if (target == d.window || d.window->isParentOf (target))
            continue;
        // The target is blocked only when it shares a top-level window with this dialog's owner,
        // so other editors' windows still take input.
        if (d.owner->getTopLevelComponent() == targetWindow)
            return true;
    }
    return false;
}

//==============================================================================
Alert::Alert (const juce::String& title, const juce::String& message, juce::MessageBoxIconType icon, juce::Component& ownerIn)
    : juce::AlertWindow (title, message, icon, nullptr), owner (&ownerIn)
{
    remember (*this, ownerIn);
}

Alert::~Alert() { forget (*this); }

void Alert::show (juce::ModalComponentManager::Callback* callback)
{
    // Placed now, after the look and feel has laid it out for the last time.
    centreAroundComponent (editorWindowOf (owner.getComponent()), getWidth(), getHeight());
    // The dialog is not deleted when dismissed, so its creator keeps ownership. Focus then goes to
    // the first text-field child when there is one.
    enterModalState (true, callback, false);
    for (auto* child : getChildren())
        if (auto* field = dynamic_cast<juce::TextEditor*> (child))
        {
            field->grabKeyboardFocus();
            return;
        }
}

bool Alert::canModalEventBeSentToComponent (const juce::Component* target) { return ! isBlockedByADialog (target); }

//==============================================================================
class FileChooser::Box : public juce::FileChooserDialogBox
{
public:
    Box (const juce::String& title, juce::FileBrowserComponent& browser, juce::Colour background, juce::Component& ownerIn)
        : juce::FileChooserDialogBox (title, {}, browser, false, background, nullptr), owner (&ownerIn)
    {
        remember (*this, ownerIn);
    }

    ~Box() override { forget (*this); }

    bool canModalEventBeSentToComponent (const juce::Component* target) override { return ! isBlockedByADialog (target); }

    juce::Component::SafePointer<juce::Component> owner;
};

FileChooser::FileChooser (const juce::String& title, const juce::File& start, const juce::String& patterns,
    int browserFlags, juce::Component& owner, juce::LookAndFeel& look)
    : filter ((browserFlags & juce::FileBrowserComponent::canSelectFiles) != 0 ? patterns : juce::String(),
        (browserFlags & juce::FileBrowserComponent::canSelectDirectories) != 0 ? "*" : juce::String(), {}),
      browser (browserFlags, start, &filter, nullptr)
{
    // The window is drawn like the editor's other dialogs, not in the
    // framework's default colours.
    box = std::make_unique<Box> (title, browser, look.findColour (juce::AlertWindow::backgroundColourId), owner);
    box->setLookAndFeel (&look);
}

FileChooser::~FileChooser()
{
    // Its modal callback finds the window gone and reports nothing.
    box->setLookAndFeel (nullptr);
    box.reset();
}

void FileChooser::launch (std::function<void (const juce::File&)> onChosen)
{
    onChosenFile = std::move (onChosen);
    box->centreWithDefaultSize (editorWindowOf (box->owner.getComponent()));
    // The callback checks that the box still exists before it touches this; because FileChooser
    // owns the box, a live box means this is live too. A result of 0 (cancelled), or no selection,
    // reports an empty file.
    const juce::Component::SafePointer<Box> window (box.get());
    box->enterModalState (true, juce::ModalCallbackFunction::create ([this, window] (int result) {
        if (window == nullptr)
            return;
        const auto chosen = result != 0 && browser.getNumSelectedFiles() > 0 ? browser.getSelectedFile (0) : juce::File();
        if (onChosenFile)
            onChosenFile (chosen);
    }),
        false);
}
} // namespace editordialogs
