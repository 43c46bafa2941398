#pragma once

#include <QColor>
#include <QLabel>

namespace brimvale {

// A tinted symbol of a fixed square size.
class SymbolLabel final : public QLabel {
    Q_OBJECT
public:
    SymbolLabel(const QString& name, const QColor& tint, int side, QWidget* parent = nullptr);

    void setSymbol(const QString& name, const QColor& tint);
    const QString& symbolName() const { return name_; }
    const QColor& tint() const { return tint_; }

private:
    void render();

    QString name_;
    QColor tint_;
    int side_;
};

} // namespace brimvale
