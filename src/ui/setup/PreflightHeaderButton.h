#pragma once

#include "engine/PreflightSummary.h"

#include <QAbstractButton>

namespace brimvale {

// The preflight capsule: severity symbol, "Preflight", the severity word and a chevron that points up
// while the details show. Pressing it shows or hides the details.
class PreflightHeaderButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit PreflightHeaderButton(QWidget* parent = nullptr);

    void setState(DestinationHealthSeverity severity, bool expanded);
    DestinationHealthSeverity severity() const { return severity_; }
    bool isExpanded() const { return expanded_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DestinationHealthSeverity severity_ = DestinationHealthSeverity::ready;
    bool expanded_ = false;
};

} // namespace brimvale
