#pragma once

#include <QFrame>

class QVBoxLayout;

namespace brimvale {

// One panel of the main window: white at 0.03 within a 14-point rounded outline of white at 0.06; its
// content in a column (spacing 10) with 12 points of padding.
class PanelFrame final : public QFrame {
    Q_OBJECT
public:
    explicit PanelFrame(QWidget* parent = nullptr);
    QVBoxLayout* contentLayout() const { return layout_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* layout_;
};

} // namespace brimvale
