#pragma once

#include "ui/queue/GlobalWarnings.h"

#include <QFrame>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace brimvale {

class RevealFrame;

// The popup that lists every current warning, one orange card per warning under its scope.
class WarningsDrawer final : public QFrame {
    Q_OBJECT
public:
    explicit WarningsDrawer(QWidget* parent = nullptr);

    void setWarnings(const std::vector<GlobalWarningItem>& warnings);
    const std::vector<GlobalWarningItem>& warnings() const { return warnings_; }
    QString titleText() const;
    // Opens below `anchor`, its left edges lined up, kept on the anchor's screen.
    void popUpBelow(QWidget* anchor);
    // The card of the warning at `index`, or null.
    QWidget* card(int index) const;
    // The drawer's content as it opens.
    RevealFrame* revealFrame() const { return reveal_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<GlobalWarningItem> warnings_;
    QLabel* title_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* cards_ = nullptr;
    RevealFrame* reveal_ = nullptr;
};

} // namespace brimvale
