#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QObject>
#include <QString>

namespace brimvale {

// The accessible of a custom-drawn widget that assistive tools read as a number, a meter or a slider:
// a widget's accessible that also answers for the value interface its subclass implements.
class AccessibleValueWidget : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    using QAccessibleWidget::QAccessibleWidget;

    void* interface_cast(QAccessible::InterfaceType type) override;
};

// Assistive tools see every `Widget` through `Accessible` (made from the widget); the first call installs
// the factory, later calls do nothing. Main thread only.
template <typename Widget, typename Accessible> void installAccessibleFactory() {
    static const bool installed = [] {
        QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
            auto* widget = qobject_cast<Widget*>(object);
            return widget != nullptr ? new Accessible(widget) : nullptr;
        });
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace brimvale
