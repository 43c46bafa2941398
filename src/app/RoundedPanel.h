#pragma once

#include <QColor>
#include <QFrame>
#include <optional>

namespace brimvale {

// A rounded rectangle filled with one colour and, optionally, outlined 1 point wide.
class RoundedPanel final : public QFrame {
    Q_OBJECT
public:
    RoundedPanel(QColor fill, double radius, QWidget* parent = nullptr);

    void setOutline(std::optional<QColor> outline);
    const std::optional<QColor>& outline() const { return outline_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    double radius_;
    std::optional<QColor> outline_;
};

} // namespace brimvale
