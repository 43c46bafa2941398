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

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString resourceName_;
    int maxHeight_;
    QString fallbackSystemName_;
    double opacity_ = 1.0;
};

} // namespace brimvale
