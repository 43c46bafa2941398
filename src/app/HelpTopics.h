#pragma once

#include <QColor>
#include <QString>
#include <vector>

namespace brimvale {

// One topic of the built-in field guide. The id is the topic's identity: it keys the expanded cards.
struct HelpTopic {
    QString id;
    QString title;
    QString summary;
    // A symbol of the icon set.
    QString icon;
    QColor tint;
    // "How To Use", numbered; may be empty.
    std::vector<QString> steps;
    // "Details", bulleted.
    std::vector<QString> details;
    // "Best Practices", bulleted.
    std::vector<QString> bestPractices;
};

// The twelve topics in display order, built once.
const std::vector<HelpTopic>& helpTopics();

// The ids of the topics a new Help window shows expanded.
inline const QString quickStartTopicId = QStringLiteral("quick-start");
inline const QString batchQueueTopicId = QStringLiteral("batch-queue");

// The four tiles of the workflow strip above the topics.
struct WorkflowStep {
    QString number;
    QString title;
    QString caption;
};
const std::vector<WorkflowStep>& workflowSteps();

} // namespace brimvale
