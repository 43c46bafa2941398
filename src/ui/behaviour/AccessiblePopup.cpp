/*
 * Puts marked popups and headings into Qt's accessibility tree by way of two interface factories.
 * The first, installed as the application starts, swaps in an application interface that lists the
 * shown popups after Qt's own windows. The second, installed at the first mark, answers for marked
 * widgets with an interface that changes their role or parent. The marks are dynamic properties on
 * the widgets themselves, and the second factory and the popup list read them there.
 */
#include "ui/behaviour/AccessiblePopup.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <iterator>
#include <vector>

namespace brimvale {

namespace {

constexpr char exposedPopup[] = "brimvaleExposedPopup";
constexpr char heading[] = "brimvaleHeading";

bool isExposedPopup(const QObject* object) {
    const auto* widget = qobject_cast<const QWidget*>(object);
    return widget != nullptr && widget->windowType() == Qt::Popup && widget->property(exposedPopup).toBool();
}

// Collected afresh on each call, so the list follows popups as they show and hide. childCount,
// child and indexOfChild share it and therefore number the popups alike.
std::vector<QWidget*> shownPopups() {
    std::vector<QWidget*> popups;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && isExposedPopup(widget)) {
            popups.push_back(widget);
        }
    }
    return popups;
}

// The application's windows as Qt lists them, then the shown popups.
class ApplicationWithPopups final : public QAccessibleApplication {
public:
    int childCount() const override {
        return QAccessibleApplication::childCount() + static_cast<int>(shownPopups().size());
    }
    QAccessibleInterface* child(int index) const override {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows) {
            return QAccessibleApplication::child(index);
        }
        const std::vector<QWidget*> popups = shownPopups();
        // With two windows, index 2 is the first popup. An index past the end, as when a popup
        // closed after the count was read, gives null.
        const auto at = static_cast<std::size_t>(index - windows);
        return at < popups.size() ? QAccessible::queryAccessibleInterface(popups[at]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (const int index = QAccessibleApplication::indexOfChild(child); index >= 0) {
            return index;
        }
        const std::vector<QWidget*> popups = shownPopups();
        const auto found =
            std::find(popups.begin(), popups.end(), child != nullptr ? child->object() : nullptr);
        // The reverse of child: the second popup after two windows gets index 3.
        return found == popups.end() ? -1
                                     : QAccessibleApplication::childCount() +
                                           static_cast<int>(std::distance(popups.begin(), found));
    }
};

// A popup window whose parent is the application, as for any other window.
class ExposedPopup final : public QAccessibleWidget {
public:
    explicit ExposedPopup(QWidget* popup) : QAccessibleWidget(popup, QAccessible::Window) {}
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
};

// A label whose role is heading; it reads its text as its name.
class HeadingLabel final : public QAccessibleWidget {
public:
    explicit HeadingLabel(QLabel* label) : QAccessibleWidget(label, QAccessible::Heading) {}
    QString text(QAccessible::Text kind) const override {
        QString text = QAccessibleWidget::text(kind);
        // A name the base class finds wins; the label's own text fills in when that is empty.
        if (kind == QAccessible::Name && text.isEmpty()) {
            text = static_cast<QLabel*>(widget())->text();
        }
        return text;
    }
};

QAccessibleInterface* applicationFactory(const QString& className, QObject* object) {
    // Qt asks a factory once for each class name up the inheritance chain, so an application
    // subclass still matches when the walk reaches QApplication.
    if (object != nullptr && object == QCoreApplication::instance() &&
        className == QStringLiteral("QApplication")) {
        return new ApplicationWithPopups;
    }
    return nullptr;
}

// Before anything asks for the application's accessible interface, which Qt keeps once made.
void installApplicationFactory() {
    QAccessible::installFactory(applicationFactory);
}
Q_COREAPP_STARTUP_FUNCTION(installApplicationFactory)

QAccessibleInterface* markedWidgetFactory(const QString&, QObject* object) {
    if (isExposedPopup(object)) {
        return new ExposedPopup(static_cast<QWidget*>(object));
    }
    if (auto* label = qobject_cast<QLabel*>(object); label != nullptr && label->property(heading).toBool()) {
        return new HeadingLabel(label);
    }
    return nullptr;
}

// Installed once the widgets' own factory is, so that it is asked first (Qt asks the last installed
// first).
void installMarkedWidgetFactory() {
    // The static initializer runs once, so marking many widgets installs one factory.
    static const bool installed = [] {
        QAccessible::installFactory(markedWidgetFactory);
        return true;
    }();
    (void)installed;
}

} // namespace

void exposePopupToAccessibility(QWidget* popup) {
    installMarkedWidgetFactory();
    // Qt keeps the interface it has made for an object, so a mark set after that wouldn't change
    // its role or parent.
    popup->setProperty(exposedPopup, true);
}

void markAccessibleHeading(QLabel* label) {
    installMarkedWidgetFactory();
    label->setProperty(heading, true);
}

} // namespace brimvale
