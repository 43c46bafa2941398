#pragma once

#include <QWidget>

namespace brimvale {

// A drive symbol with a numbered disc at its top-trailing corner.
class NumberedDriveIcon final : public QWidget {
    Q_OBJECT
public:
    NumberedDriveIcon(int number, QWidget* parent = nullptr);
    void setActive(bool active);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int number_;
    bool active_ = false;
};

} // namespace brimvale
