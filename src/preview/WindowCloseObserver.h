#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace brimvale {

// Tells when the window a widget sits in closes: a close event that the window accepts and that hides
// it. Hiding or minimising alone is no close. Follows the widget into another window.
class WindowCloseObserver final : public QObject {
    Q_OBJECT

public:
    explicit WindowCloseObserver(QWidget& widget);

    // The window now observed, or null.
    QWidget* observedWindow() const { return observed_; }

signals:
    void windowWillClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach();

    QWidget& widget_;
    QPointer<QWidget> observed_;
    bool closeRequested_ = false;
};

} // namespace brimvale
