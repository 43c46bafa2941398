#pragma once

#include "ui/queue/JobRowTexts.h"

#include <QWidget>

class QLabel;

namespace brimvale {

class BatchJob;
class CapsuleLabel;
class CopyFlowIndicator;
class SymbolLabel;

// The line under a job's name and destinations: its issue or preflight badge, the reconnect hint,
// source changes or the delivered figures, skipped files, and while copying the flow and the speed.
// Hidden while it has nothing to say, so the row keeps the height it would have without it.
class JobStatusLine final : public QWidget {
    Q_OBJECT
public:
    explicit JobStatusLine(QWidget* parent = nullptr);

    void refresh(const BatchJob& job, const JobRowHeaderItems& items, bool batchPaused);

    // What the line shows, its parts joined by " | ".
    QString text() const;
    bool showsReconnectLabel() const;
    bool showsFlowIndicator() const;

private:
    QLabel* issueTitle_ = nullptr;
    CapsuleLabel* preflightBadge_ = nullptr;
    QWidget* reconnect_ = nullptr;
    SymbolLabel* reconnectIcon_ = nullptr;
    QLabel* reconnectText_ = nullptr;
    QWidget* sourceChanges_ = nullptr;
    QLabel* sourceChangesText_ = nullptr;
    QLabel* deliveryLine_ = nullptr;
    QWidget* skippedFiles_ = nullptr;
    QLabel* skippedFilesText_ = nullptr;
    CopyFlowIndicator* flow_ = nullptr;
    QWidget* speed_ = nullptr;
    QLabel* speedText_ = nullptr;
};

} // namespace brimvale
