#pragma once

#include <QLayout>
#include <vector>

namespace brimvale {

// A grid whose columns are as many as fit at a minimum width each, sharing the width evenly; items fill
// it row by row, leading-aligned.
class AdaptiveColumnsLayout final : public QLayout {
public:
    AdaptiveColumnsLayout(int minimumColumnWidth, int rowSpacing, int columnSpacing,
                          QWidget* parent = nullptr);
    ~AdaptiveColumnsLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

    int columnsFor(int width) const;

private:
    int arrange(const QRect& rect, bool apply) const;

    int minimumColumnWidth_;
    int rowSpacing_;
    int columnSpacing_;
    std::vector<QLayoutItem*> items_;
};

} // namespace brimvale
