#pragma once

#include <QWidget>

class QLabel;

namespace brimvale {

// The About window's content: the logo, the name, the tagline, the version line and what Brimvale does.
class AboutView final : public QWidget {
    Q_OBJECT
public:
    explicit AboutView(QWidget* parent = nullptr);

    QLabel* versionLabel() const { return version_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* version_;
};

} // namespace brimvale
