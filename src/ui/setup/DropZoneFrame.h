#pragma once

#include "ui/look/StatusVisuals.h"

#include <QWidget>
#include <filesystem>

namespace brimvale {

// How a dashed drop zone looks at rest and while a file drag hovers over it.
struct DropZoneLook {
    double cornerRadius = 12;
    double dash = 6;
    double gap = 4;
    Tint restingFill{NamedColor::clear, 1};
    Tint targetedFill{NamedColor::accent, 0.09};
    Tint restingStroke{NamedColor::secondary, 0.35};
    Tint targetedStroke{NamedColor::accent, 0.9};
};

// A rounded, dash-outlined area that takes drops of local files and clicks anywhere inside it. For the
// keyboard and assistive tools it is a button named `name`: Tab reaches it, Return, Enter and Space press
// it, and its accessible press action does the same as a click.
class DropZoneFrame : public QWidget {
    Q_OBJECT
public:
    DropZoneFrame(DropZoneLook look, const QString& name, QWidget* parent = nullptr);

    // Does what a click does.
    void press();

    bool isTargeted() const { return targeted_; }
    // The look follows the flag of the zone's kind, which the window keeps.
    virtual void setTargeted(bool targeted);

signals:
    void clicked();
    // A drag carrying a local file entered (true) or left or dropped (false).
    void dragHoverChanged(bool hovering);
    // The first local file of a drop; other items of the drop are ignored.
    void fileDropped(const std::filesystem::path& path);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool contains(const QPointF& point) const;

    DropZoneLook look_;
    bool targeted_ = false;
    bool pressed_ = false;
};

} // namespace brimvale
