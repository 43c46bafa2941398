#pragma once

#include "app/HelpTopics.h"

#include <QAbstractButton>
#include <QWidget>
#include <set>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace brimvale {

class ElidedLabel;
class RoundedPanel;
class SymbolLabel;

// The clickable header row of a topic card; it draws nothing but a focus ring.
class CardHeaderButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit CardHeaderButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One topic: a header that expands and collapses the card, and while expanded the topic's "How To
// Use", "Details" and "Best Practices" blocks (only those with items).
class HelpTopicCard final : public QWidget {
    Q_OBJECT
public:
    HelpTopicCard(const HelpTopic& topic, QWidget* parent = nullptr);

    const HelpTopic& topic() const { return topic_; }
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    CardHeaderButton* header() const { return header_; }
    // The titles of the blocks shown, in order; none while collapsed.
    QStringList shownBlockTitles() const;
    // The outline drawn now: the topic's tint while expanded, the neutral stroke while collapsed.
    QColor outlineColor() const;

signals:
    void toggleRequested();

private:
    const HelpTopic& topic_;
    bool expanded_ = false;
    RoundedPanel* panel_;
    CardHeaderButton* header_;
    ElidedLabel* summaryLine_;
    QLabel* summaryFull_;
    SymbolLabel* chevron_;
    QWidget* body_;
};

// The Help window's content: a header, the four workflow steps and a card per topic. A new view shows
// "Quick Start" and "Batch Queue" expanded; which cards are expanded is never saved.
class HelpView final : public QWidget {
    Q_OBJECT
public:
    explicit HelpView(QWidget* parent = nullptr);

    const std::vector<HelpTopicCard*>& cards() const { return cards_; }
    const std::set<QString>& expandedTopics() const { return expandedTopics_; }
    // Expands a collapsed card, collapses an expanded one.
    void toggle(const QString& topicId);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::set<QString> expandedTopics_;
    std::vector<HelpTopicCard*> cards_;
};

} // namespace brimvale
