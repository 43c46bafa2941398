/*
 * Answers Qt's request for the value interface with this object, cast to that base, and leaves
 * other types to QAccessibleWidget.
 */
#include "preview/AccessibleValueWidget.h"

namespace brimvale {

void* AccessibleValueWidget::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::ValueInterface) {
        return static_cast<QAccessibleValueInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

} // namespace brimvale
