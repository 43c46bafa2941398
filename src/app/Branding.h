#pragma once

#include <QString>
#include <QWidget>
#include <optional>

namespace brimvale {

// The About window's version line from a version and a build, each trimmed: "Version 1.2 (Build 45)",
// "Version 1.2", "Build 45", or "Version —" when neither is given.
QString appVersionText(const std::optional<QString>& shortVersion, const std::optional<QString>& build);
// The version line of this build.
QString appVersionText();

// The application's mark as a rounded tile of `side` × `side`, with a faint outline and a shadow. When
// the mark cannot be drawn, the tile shows the monogram "BV" instead.
class BrandLogo final : public QWidget {
    Q_OBJECT
public:
    explicit BrandLogo(int side, QWidget* parent = nullptr, const QString& markFile = defaultMarkFile());

    static QString defaultMarkFile();
    // Whether the mark itself is drawn, rather than the monogram.
    bool showsMark() const { return showsMark_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int side_;
    QString markFile_;
    bool showsMark_;
};

} // namespace brimvale
