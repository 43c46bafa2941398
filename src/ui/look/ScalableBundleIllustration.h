#pragma once

#include <QWidget>

namespace brimvale {

// A picture of the application's resources scaled to fit, at most `maxHeight` high; the fallback symbol
// in the secondary colour (with 20 points of padding) when the picture is missing.
class ScalableBundleIllustration final : public QWidget {
    Q_OBJECT
public:
    ScalableBundleIllustration(const QString& resourceName, int maxHeight, const QString& fallbackSystemName,
                               QWidget* parent = nullptr);

    void setOpacity(double opacity);
    bool usesFallback() const;
    // Off (the default): the picture keeps its height for its width, as in a scrolling column. On: it
    // is as tall as it may be up to that height and gives way to the texts beside it when room is short.
    void setShrinksToFit(bool shrinks);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return !shrinksToFit_; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString resourceName_;
    int maxHeight_;
    QString fallbackSystemName_;
    double opacity_ = 1.0;
    bool shrinksToFit_ = false;
};

} // namespace brimvale
