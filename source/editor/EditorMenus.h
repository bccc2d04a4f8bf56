#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The editor's popup menus, each tied to the control it opened from. The
// framework drops a menu whose control was deleted only when a pointer event
// reaches it, and until then a key can still choose an item; so a menu shown
// here chooses nothing (result 0) once its control is gone, and the editor
// closes every menu of its own when it closes. Message thread only.
namespace editormenus
{
// Shows the menu next to target and returns at once. onResult, when set, is
// called later with the chosen item's ID, or 0 when the menu was dismissed;
// never after target has been deleted. Items with actions of their own run
// them only when chosen while target exists.
void show (juce::PopupMenu menu, juce::Component& target, std::function<void (int)> onResult = {});

// Closes, as Escape would (nothing chosen, submenus included), every menu
// shown for owner or a component inside it, and every menu whose target no
// longer exists. Call it before owner's children go. Returns how many closed.
int closeMenusWithin (juce::Component& owner);
} // namespace editormenus
