/*
 * Checks the built-in guide twice over: as data, for the topics' order, list sizes and wording,
 * and as widgets, for how the cards open, take clicks and show their texts. The naming example and
 * the advice on sources copied before are held against the program's own functions and warning.
 * Each widget test gets a HelpView of its own, where a card is opened or closed by clicking its
 * header. These tests rely on quick-start and batch-queue being open at first and the other cards
 * closed.
 */
#include "app/HelpWindow.h"

#include "app/HelpTopics.h"
#include "model/AlreadyCopied.h"
#include "model/FolderNaming.h"

#include <QLabel>
#include <chrono>
#include <ctime>
#include <gtest/gtest.h>
#include <set>

namespace brimvale {
namespace {

// Every text the guide shows.
QStringList allTexts() {
    QStringList texts;
    for (const HelpTopic& topic : helpTopics()) {
        texts << topic.title << topic.summary;
        for (const auto* list : {&topic.steps, &topic.details, &topic.bestPractices}) {
            for (const QString& item : *list) {
                texts << item;
            }
        }
    }
    for (const WorkflowStep& step : workflowSteps()) {
        texts << step.title << step.caption;
    }
    return texts;
}

TEST(HelpTopics, TwelveDistinctTopicsInOrderWithTheirLists) {
    struct Expected {
        const char* id;
        const char* title;
        std::size_t steps, details, bestPractices;
    };
    // The numbers are the lengths of the three lists: batch-queue needs ten steps, nine details
    // and three best practices. A topic moved or an item added in the guide needs the same change
    // here.
    const Expected expected[] = {
        {"quick-start", "Quick Start", 6, 3, 3},
        {"sources-destinations", "Sources And Destinations", 4, 4, 3},
        {"preflight", "Preflight Checks", 4, 4, 3},
        {"batch-queue", "Batch Queue", 10, 9, 3},
        {"copy-verification", "Copy, Resume, And Verification", 4, 13, 3},
        {"inspect-copy", "Inspect Copy", 4, 3, 3},
        {"media-preview", "Media Preview", 5, 6, 3},
        {"supported-media", "Supported Cameras, Cards, And File Types", 0, 7, 3},
        {"reports", "Text And PDF Reports", 3, 6, 3},
        {"preferences", "Preferences", 4, 5, 3},
        {"speed-reliability", "Speed And Reliability Tips", 0, 6, 3},
        {"troubleshooting", "Troubleshooting", 5, 6, 3},
    };
    const std::vector<HelpTopic>& topics = helpTopics();
    // Has to stop the test on a mismatch, since the loop indexes this table by the guide's own
    // count and would read past its end.
    ASSERT_EQ(topics.size(), std::size(expected));
    std::set<QString> ids;
    for (std::size_t index = 0; index < topics.size(); ++index) {
        const HelpTopic& topic = topics[index];
        SCOPED_TRACE(expected[index].id);
        EXPECT_EQ(topic.id, QString::fromUtf8(expected[index].id));
        EXPECT_EQ(topic.title, QString::fromUtf8(expected[index].title));
        EXPECT_EQ(topic.steps.size(), expected[index].steps);
        EXPECT_EQ(topic.details.size(), expected[index].details);
        EXPECT_EQ(topic.bestPractices.size(), expected[index].bestPractices);
        EXPECT_FALSE(topic.summary.isEmpty());
        EXPECT_TRUE(topic.tint.isValid());
        ids.insert(topic.id);
    }
    // The set drops repeats, so a smaller size means two topics share an id, and card() would find
    // only the first of them.
    EXPECT_EQ(ids.size(), topics.size());
}

TEST(HelpTopics, TextsNameThisDesktopNotAnother) {
    // The match is by substring and minds case; the space in "Mac " keeps a word such as Machine
    // from counting.
    const char* foreign[] = {"macOS",   "Mac ",      "Finder",       "Final Cut",       "FCP",    "Apple",
                             "ImageIO", "QuickLook", "AVFoundation", "System Settings", "bundled"};
    for (const QString& text : allTexts()) {
        for (const char* word : foreign) {
            EXPECT_FALSE(text.contains(QString::fromUtf8(word))) << text.toStdString();
        }
    }
}

// The guide tells what the program does: its naming example is a name Date + Label makes, and a source
// copied before goes to a new time-stamped folder, not into the earlier one.
TEST(HelpTopics, TextsTellWhatTheProgramDoes) {
    std::tm noon{};
    // tm_year counts from 1900 and tm_mon from 0, so 9 is October.
    noon.tm_year = 2026 - 1900;
    noon.tm_mon = 9;
    noon.tm_mday = 1;
    // Noon lies twelve hours from either midnight, so a daylight-saving hour could not move the
    // day; tm_isdst of -1 leaves that question to mktime.
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    const auto date = std::chrono::system_clock::from_time_t(std::mktime(&noon));
    const QString madeName =
        QString::fromStdString(cameraRollDatePart(date) + "_" + sanitizeFolderName("CAM1"));
    const QString joined = allTexts().join(QLatin1Char('\n'));
    // The full stop right after the name makes the whole name count: a longer one that only begins
    // like it would not match.
    EXPECT_TRUE(joined.contains(QStringLiteral("such as ") + madeName + QLatin1Char('.')))
        << madeName.toStdString();
    // The warning is checked for the phrase first, so the guide is held to words the program
    // really uses.
    ASSERT_TRUE(QString::fromUtf8(alreadyCopiedWarning.data(), alreadyCopiedWarning.size())
                    .contains(QStringLiteral("new time-stamped folder")));
    // Without this flag the loop would pass when no text mentions the case at all.
    bool toldCopiedBefore = false;
    for (const QString& text : allTexts()) {
        if (text.contains(QStringLiteral("copied before"))) {
            toldCopiedBefore = true;
            EXPECT_TRUE(text.contains(QStringLiteral("new time-stamped folder"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("skip"))) << text.toStdString();
        }
    }
    EXPECT_TRUE(toldCopiedBefore);
}

class Help : public ::testing::Test {
protected:
    HelpView view;

    // Gives null for an unknown id, and the tests use the result unchecked, so an id renamed in
    // the guide has to be renamed here.
    HelpTopicCard* card(const QString& id) const {
        for (HelpTopicCard* card : view.cards()) {
            if (card->topic().id == id) {
                return card;
            }
        }
        return nullptr;
    }
    // Ids come in the order of the cards, not of the clicks: quick-start closed and opened again
    // is first once more.
    QStringList expandedIds() const {
        QStringList ids;
        for (HelpTopicCard* card : view.cards()) {
            if (card->isExpanded()) {
                ids << card->topic().id;
            }
        }
        return ids;
    }
};

TEST_F(Help, ANewWindowExpandsQuickStartAndBatchQueueOnly) {
    ASSERT_EQ(view.cards().size(), helpTopics().size());
    for (std::size_t index = 0; index < view.cards().size(); ++index) {
        EXPECT_EQ(view.cards()[index]->topic().id, helpTopics()[index].id);
    }
    EXPECT_EQ(expandedIds(), (QStringList{"quick-start", "batch-queue"}));
    EXPECT_EQ(card("quick-start")->shownBlockTitles(),
              (QStringList{"How To Use", "Details", "Best Practices"}));
    EXPECT_TRUE(card("inspect-copy")->shownBlockTitles().isEmpty());
}

TEST_F(Help, AClickOnAHeaderFlipsThatCardAlone) {
    HelpTopicCard* reports = card("reports");
    reports->header()->click();
    EXPECT_EQ(expandedIds(), (QStringList{"quick-start", "batch-queue", "reports"}));
    EXPECT_TRUE(reports->header()->isChecked());
    card("quick-start")->header()->click();
    EXPECT_EQ(expandedIds(), (QStringList{"batch-queue", "reports"}));
    card("quick-start")->header()->click();
    EXPECT_EQ(expandedIds(), (QStringList{"quick-start", "batch-queue", "reports"}));
    // The header is one named button for screen readers.
    EXPECT_EQ(reports->header()->accessibleName(), QStringLiteral("Text And PDF Reports"));
    EXPECT_EQ(reports->header()->accessibleDescription(), reports->topic().summary);
}

TEST_F(Help, TheWholeHeaderRowTakesTheClickButNotItsMargin) {
    view.resize(760, 680);
    view.show();
    HelpTopicCard* quickStart = card("quick-start");
    CardHeaderButton* header = quickStart->header();
    // Where a click lands is the widget the event goes to: the icon, the texts, the chevron and the gaps
    // between them are all the button.
    for (QWidget* part : header->findChildren<QWidget*>()) {
        if (!part->isVisibleTo(&view)) {
            continue;
        }
        const QPoint centre = part->mapTo(&view, part->rect().center());
        // childAt passes over widgets that are transparent for mouse events, so an icon or label
        // inside the header has to be so, or it would be found here in the button's place.
        EXPECT_EQ(view.childAt(centre), header) << part->metaObject()->className();
    }
    const QPoint gap = header->mapTo(&view, QPoint(header->width() - 40, header->height() / 2));
    EXPECT_EQ(view.childAt(gap), header);
    const QPoint margin = header->mapTo(&view, QPoint(header->width() / 2, -7));
    EXPECT_NE(view.childAt(margin), header);
}

TEST_F(Help, CardsWithoutStepsBeginWithDetails) {
    for (const char* id : {"supported-media", "speed-reliability"}) {
        SCOPED_TRACE(id);
        HelpTopicCard* shown = card(QString::fromUtf8(id));
        shown->header()->click();
        EXPECT_EQ(shown->shownBlockTitles(), (QStringList{"Details", "Best Practices"}));
    }
}

TEST_F(Help, AnExpandedCardShowsEveryItemAsWrappedPlainText) {
    view.resize(760, 680);
    view.show();
    for (HelpTopicCard* shown : view.cards()) {
        SCOPED_TRACE(shown->topic().id.toStdString());
        // A click flips a card, so one that is open already must be left alone or it would close.
        if (!shown->isExpanded()) {
            shown->header()->click();
        }
        QStringList visible;
        for (QLabel* label : shown->findChildren<QLabel*>()) {
            if (label->isVisibleTo(&view) && !label->text().isEmpty()) {
                visible << label->text();
                // With Qt's automatic format a text that looks like markup would be rendered as
                // such.
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
            }
        }
        for (const auto* list :
             {&shown->topic().steps, &shown->topic().details, &shown->topic().bestPractices}) {
            for (const QString& item : *list) {
                EXPECT_TRUE(visible.contains(item)) << item.toStdString();
            }
        }
    }
}

TEST_F(Help, TheOutlineShowsWhetherACardIsExpanded) {
    HelpTopicCard* quickStart = card("quick-start");
    QColor tint = quickStart->topic().tint;
    tint.setAlphaF(0.35f);
    EXPECT_EQ(quickStart->outlineColor(), tint);
    quickStart->header()->click();
    // reports was never opened here, so it supplies the colour of a closed card, whatever that is.
    EXPECT_EQ(quickStart->outlineColor(), card("reports")->outlineColor());
    EXPECT_NE(quickStart->outlineColor(), tint);
}

} // namespace
} // namespace brimvale
