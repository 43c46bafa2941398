#pragma once

class QLabel;
class QWidget;

namespace brimvale {

// Qt leaves popup windows out of the application's accessible children: a screen reader hears focus
// move inside one but cannot review it. A popup marked here is listed among the application's windows
// while it shows, with the application as its parent. Call before anything reads the popup's
// accessible texts.
void exposePopupToAccessibility(QWidget* popup);
// A label read as the heading of what follows it (Qt reads every label as plain text). Call before anything
// reads the label's accessible texts.
void markAccessibleHeading(QLabel* label);

} // namespace brimvale
