#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;

namespace brimvale {

class AppModel;

// Which PDF detail switches accept input: none while PDF reports are off; timecode only while media
// metadata is read as well. A switch that does not accept input keeps its value.
struct PdfDetailEnabling {
    bool metadata = false;
    bool timecode = false;
    bool thumbnails = false;
};
PdfDetailEnabling pdfDetailEnabling(bool pdfReports, bool metadata);

// The Preferences window's content: every control shows a preference of the model and writes it back
// at once; there is nothing to confirm.
class PreferencesView final : public QWidget {
    Q_OBJECT
public:
    explicit PreferencesView(AppModel& model, QWidget* parent = nullptr);

    QComboBox* checksumPicker() const { return checksum_; }
    QComboBox* missingFilesPicker() const { return missingFiles_; }
    QCheckBox* textReportSwitch() const { return textReports_; }
    QCheckBox* pdfReportSwitch() const { return pdfReports_; }
    QCheckBox* metadataSwitch() const { return metadata_; }
    QCheckBox* timecodeSwitch() const { return timecode_; }
    QCheckBox* thumbnailsSwitch() const { return thumbnails_; }
    QCheckBox* notificationsSwitch() const { return notifications_; }
    QCheckBox* revealSwitch() const { return reveal_; }
    QCheckBox* ejectSwitch() const { return eject_; }

    // Shows the model's values now.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppModel& model_;
    QComboBox* checksum_ = nullptr;
    QComboBox* missingFiles_ = nullptr;
    QCheckBox* textReports_ = nullptr;
    QCheckBox* pdfReports_ = nullptr;
    QCheckBox* metadata_ = nullptr;
    QCheckBox* timecode_ = nullptr;
    QCheckBox* thumbnails_ = nullptr;
    QCheckBox* notifications_ = nullptr;
    QCheckBox* reveal_ = nullptr;
    QCheckBox* eject_ = nullptr;
};

} // namespace brimvale
