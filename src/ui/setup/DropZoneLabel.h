#pragma once

#include <QWidget>

namespace brimvale {

class ElidedLabel;
class SymbolLabel;

// Symbol, one-line text and spacer of a compact drop zone. A text beginning with "/" is a path
// (monospaced, primary); any other text is the zone's placeholder (medium, secondary); both turn to the
// accent colour while targeted.
class DropZoneLabel final : public QWidget {
    Q_OBJECT
public:
    DropZoneLabel(const QString& symbol, QWidget* parent = nullptr);

    void setContent(const QString& text, bool isPath, bool isTargeted);
    QString text() const;
    bool showsPath() const { return isPath_; }

private:
    QString symbol_;
    SymbolLabel* icon_;
    ElidedLabel* label_;
    bool isPath_ = false;
};

} // namespace brimvale
