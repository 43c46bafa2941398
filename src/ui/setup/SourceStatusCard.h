#pragma once

#include "engine/PreflightSummary.h"
#include "ui/setup/PreflightPresentation.h"
#include "ui/setup/SourceThumbnailButton.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QPixmap>
#include <QWidget>
#include <optional>
#include <vector>

class QLabel;
class QHBoxLayout;
class QVBoxLayout;

namespace brimvale {

class AppModel;
class CameraPreviewOpener;
class CapsuleLabel;
class ElidedLabel;
class PreflightHeaderButton;
class RevealFrame;

// What the selected source holds, as the source preview found it, and the current setup's preflight
// summary; absent while there is neither.
class SourceStatusCard final : public QWidget {
    Q_OBJECT
public:
    explicit SourceStatusCard(AppModel& model, QWidget* parent = nullptr);

    void setCameraPreviewOpener(CameraPreviewOpener* opener) { opener_ = opener; }
    void refresh();

    // Whether the model gives the card anything to show, asked before the card is refreshed; the source
    // section hides it otherwise.
    bool modelHasContent() const;
    bool isPreflightExpanded() const { return preflightExpanded_; }
    void setPreflightExpanded(bool expanded);

    SourceThumbnailButton* thumbnailButton() const { return thumbnail_; }
    PreflightHeaderButton* preflightHeader() const { return preflightHeader_; }
    QWidget* badgeRow() const { return badgeRow_; }
    // The expanded summary lines as they come and go.
    RevealFrame* summaryLinesFrame() const { return linesReveal_; }
    // The three preview lines, the badges' texts and the expanded lines, as shown.
    QStringList previewTexts() const;
    QStringList badgeTexts() const;
    QStringList summaryLines() const;
    // The outline colour.
    const QColor& outline() const { return outline_; }
    bool statusLineIsOrange() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openPreview();
    void refreshPreflight(const PreflightSummary& summary);

    AppModel& model_;
    CameraPreviewOpener* opener_ = nullptr;
    bool preflightExpanded_ = false;
    QColor outline_;
    std::optional<QByteArray> shownThumbnail_;
    std::vector<PreflightBadge> shownBadges_;
    std::vector<PreflightLine> shownLines_;

    SourceThumbnailButton* thumbnail_ = nullptr;
    QWidget* previewTexts_ = nullptr;
    QLabel* cameraLabel_ = nullptr;
    ElidedLabel* clipLine_ = nullptr;
    QLabel* statusLine_ = nullptr;
    PreflightHeaderButton* preflightHeader_ = nullptr;
    QWidget* badgeRow_ = nullptr;
    QHBoxLayout* badges_ = nullptr;
    QWidget* linesBox_ = nullptr;
    RevealFrame* linesReveal_ = nullptr;
    QVBoxLayout* lines_ = nullptr;
};

} // namespace brimvale
