#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

class QLabel;

namespace brimvale {

class SymbolLabel;

// A text, with an optional leading symbol, on a capsule of its own colour: badges and markers.
class CapsuleLabel final : public QWidget {
    Q_OBJECT
public:
    CapsuleLabel(const QFont& font, int horizontalPadding, int verticalPadding, QWidget* parent = nullptr);

    // `symbol` empty: no symbol. The background is drawn as given (colour and opacity).
    void setContent(const QString& symbol, const QString& text, const QColor& foreground,
                    const QColor& background);
    QString text() const;
    const QColor& foreground() const { return foreground_; }
    const QColor& background() const { return background_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SymbolLabel* symbol_;
    QLabel* text_;
    QColor foreground_;
    QColor background_;
};

} // namespace brimvale
