#include "EditorMenus.h"

#include <algorithm>
#include <vector>

namespace editormenus
{
namespace
{
struct OpenMenu
{
    juce::Component::SafePointer<juce::Component> window;
    juce::Component::SafePointer<juce::Component> target;
};

// The menus shown here that may still be open (windows the framework has
// since deleted drop out on the next change).
std::vector<OpenMenu>& openMenus()
{
    static std::vector<OpenMenu> menus;
    return menus;
}

void forgetClosed()
{
    auto& menus = openMenus();
    menus.erase (std::remove_if (menus.begin(), menus.end(), [] (const OpenMenu& m) { return m.window == nullptr; }),
        menus.end());
}
} // namespace

void show (juce::PopupMenu menu, juce::Component& target, std::function<void (int)> onResult)
{
    const juce::Component::SafePointer<juce::Component> safeTarget (&target);
    auto& modal = *juce::ModalComponentManager::getInstance();
    const int modalBefore = modal.getNumModalComponents();
    // The deletion check makes a choice made after target went count as 0,
    // which also keeps the items' own actions from running.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target).withDeletionCheck (target),
        [safeTarget, onResult = std::move (onResult)] (int result) {
            if (onResult && safeTarget != nullptr)
                onResult (result);
        });

    forgetClosed();
    // A menu that opened entered the modal state on top of everything.
    if (modal.getNumModalComponents() > modalBefore)
        openMenus().push_back ({ modal.getModalComponent (0), safeTarget });
}

int closeMenusWithin (juce::Component& owner)
{
    int closed = 0;
    // A copy: closing a menu runs the framework's code, which may show another.
    const auto menus = openMenus();
    for (const auto& m : menus)
    {
        auto* window = m.window.getComponent();
        auto* target = m.target.getComponent();
        if (window == nullptr || ! window->isVisible())
            continue;
        if (target != nullptr && target != &owner && ! owner.isParentOf (target))
            continue;
        // Its look and feel belongs to the editor that is closing; the window
        // itself goes a message-loop pass later.
        window->setLookAndFeel (nullptr);
        // The menu's own way out, as when the user presses Escape: it hides
        // itself and its submenus and reports 0.
        window->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        ++closed;
    }
    forgetClosed();
    return closed;
}
} // namespace editormenus
