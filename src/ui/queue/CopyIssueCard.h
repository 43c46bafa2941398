#pragma once

#include "engine/CopyIssue.h"

#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;

namespace brimvale {

// Why a job failed or waits: what happened, what to do next, the file and destination involved, and the
// raw error behind a "Technical details" disclosure. Shows only what it is given.
class CopyIssueCard final : public QWidget {
    Q_OBJECT
public:
    explicit CopyIssueCard(QWidget* parent = nullptr);

    // A different issue collapses the technical details again.
    void setIssue(const CopyIssue& issue);

    QString titleText() const;
    QString explanationText() const;
    QString nextStepText() const;
    // The shown path rows as "<label>: <path>".
    QStringList pathRows() const;
    QPushButton* technicalToggle() const { return technicalToggle_; }
    bool showsTechnicalDetails() const;
    QString technicalText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setShowTechnical(bool show);

    std::optional<CopyIssue> issue_;
    QLabel* title_ = nullptr;
    QLabel* explanation_ = nullptr;
    QLabel* nextStep_ = nullptr;
    QWidget* fileRow_ = nullptr;
    QLabel* filePath_ = nullptr;
    QWidget* destinationRow_ = nullptr;
    QLabel* destinationPath_ = nullptr;
    QPushButton* technicalToggle_ = nullptr;
    QLabel* technical_ = nullptr;
};

} // namespace brimvale
