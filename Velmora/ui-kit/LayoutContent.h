#pragma once

class QLayout;

// For screens that build their content anew after every change.
class LayoutContent {
public:
    // Takes every item out of layout. Widgets are hidden at once and deleted later: one of them may still
    // be handling the click or the menu that asked for the rebuild. Nested layouts are emptied the same way.
    static void removeAll(QLayout* layout);
};
