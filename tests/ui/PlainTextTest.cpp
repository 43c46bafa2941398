/*
 * Checks that names and paths reach labels, tooltips, alerts and accessible descriptions with
 * markup shown literally and control characters escaped, and that a drop yields a local path. Some
 * tests call the text functions directly; the window tests on names queue one job through
 * OneJobWindow, then walk the finished widgets and read back what they hold. A tooltip's markup is
 * compared after shownToolTip has rendered it, because its stored string may be HTML. The window
 * must have been shown and its events drained before its widgets are read.
 */
#include "ui/text/PlainText.h"

#include "UiTestSupport.h"
#include "platform/PathText.h"
#include "support/AddToBatch.h"
#include "support/DropFolder.h"
#include "ui/ContentView.h"
#include "ui/queue/BatchJobRowView.h"
#include "ui/queue/QueueSection.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTextDocument>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace brimvale {
namespace {

using namespace brimvale::testing;

// What a tooltip shows on screen, as Qt renders it.
QString shownToolTip(const QString& toolTip) {
    // Qt makes the same guess when it shows a tooltip: a string it does not take for rich text
    // appears unchanged, so only the other kind goes through a document.
    if (!Qt::mightBeRichText(toolTip)) {
        return toolTip;
    }
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

TEST(PlainText, PathsShowControlCharactersEscaped) {
    EXPECT_EQ(displayPath("/media/u/CARD/Icon\r"), QStringLiteral("/media/u/CARD/Icon\\r"));
    EXPECT_EQ(displayPath("/srv/a\nb\x1b\tc"), QStringLiteral("/srv/a\\nb\\x1B\\tc"));
    // The bytes C3 AD are UTF-8 for U+00ED, a letter above the C1 range: it must not be escaped
    // byte by byte.
    EXPECT_EQ(displayPath("/media/u/Mus\xc3\xadk"), QStringLiteral("/media/u/Mus\u00edk"));
    // Bidirectional controls too: each name shows in the order it is stored.
    const struct {
        const char* stored;
        const char* shown;
    } bidi[] = {
        {"spoof\u202Evom.exe", "spoof\\u202Evom.exe"},
        {"a\u202Ab\u202Bc\u202Cd\u202De", "a\\u202Ab\\u202Bc\\u202Cd\\u202De"},
        {"\u2066x\u2067y\u2068z\u2069", "\\u2066x\\u2067y\\u2068z\\u2069"},
        {"\u200Eleft\u200Fright", "\\u200Eleft\\u200Fright"},
        {"\u0627\u061C\u0628", "\u0627\\u061C\u0628"},
        // Invisible, C1 control and line breaking characters.
        {"evil\u200B.mov", "evil\\u200B.mov"},
        {"a\xC2\x85"
         "b\xC2\x9B"
         "c\xC2\x80",
         "a\\u0085b\\u009Bc\\u0080"},
        {"one\u2028two\u2029three", "one\\u2028two\\u2029three"},
        // Neighbours of the escaped characters, joiners that scripts need, a cut-off sequence and other
        // scripts stay as they are; U+2065 and U+206A are default-ignorable, so hidden, and escaped.
        {"\u2010\u2030\u2065\u206A\u05D0\u061B\u00A0\u200A\u200C\u200D\u2027\u202F",
         "\u2010\u2030\\u2065\\u206A\u05D0\u061B\u00A0\u200A\u200C\u200D\u2027\u202F"},
        {"end\xE2\x80", "end\xE2\x80"},
    };
    // displayedName gives the escaped name as a string; displayPath must match `shown` behind a
    // folder, converted by displayText, which leaves text already escaped as it is. The cut-off
    // bytes E2 80 stay in the string, and both sides of the path comparison convert them alike.
    for (const auto& c : bidi) {
        EXPECT_EQ(displayedName(c.stored), c.shown) << c.shown;
        EXPECT_EQ(displayPath(std::string("/media/") + c.stored),
                  displayText(std::string("/media/") + c.shown));
    }
}

// The window over one queued job, its card, destination and folder named as given.
struct OneJobWindow {
    // Order matters: the model is built from the fixture and the view from the model, and members
    // are destroyed in reverse, so the window goes before the model and the temporary folders
    // last.
    ModelOnTempFolders fixture;
    AppModel model{fixture.environment()};
    std::optional<ContentView> view;
    std::filesystem::path primary;

    // Whether the job was queued; the window shows it when it was.
    bool open(const std::string& card, const std::string& destination, const std::string& folderName) {
        const auto source = fixture.disk.makeFolder(card);
        fixture.disk.makeFile(card + "/clip.mov", 100);
        primary = fixture.disk.makeFolder(destination);
        testsupport::dropFolder(model, DropRole::source, source);
        testsupport::dropFolder(model, DropRole::destination, primary);
        model.setFolderNameInput(folderName);
        testsupport::addToBatch(model);
        // A refused setup leaves no job; the callers then print the model's alert message to say
        // why.
        if (model.jobs().size() != 1) {
            return false;
        }
        view.emplace(model);
        view->resize(1200, 900);
        view->show();
        drainEvents();
        // Events are drained first so that work queued by showing the window is done before the
        // explicit refresh brings the rows up to date.
        view->refresh();
        return true;
    }
};

TEST(PlainText, NamesWithBidirectionalControlsShowAsStored) {
    OneJobWindow window;
    ASSERT_TRUE(window.open("CARD\u202Egpj.exe", "SSD\u202Evom.exe", "CAM\u202E1gpj"))
        << window.model.alertMessage();
    ContentView& view = *window.view;

    const auto rows = view.queueSection()->rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->folderNameText(), QStringLiteral("CAM\\u202E1gpj"));
    EXPECT_EQ(rows[0]->destinationSummary(), QStringLiteral("To: SSD\\u202Evom.exe"));
    const QChar override(0x202E);
    for (QWidget* widget : view.findChildren<QWidget*>()) {
        const auto* label = qobject_cast<QLabel*>(widget);
        // The streamed message runs only when the expectation fails, and that needs a non-null
        // label, so a widget of another kind never has label->text() called on it.
        EXPECT_FALSE(label && label->text().contains(override)) << label->text().toStdString();
        EXPECT_FALSE(widget->toolTip().contains(override)) << widget->toolTip().toStdString();
        EXPECT_FALSE(widget->accessibleName().contains(override)) << widget->accessibleName().toStdString();
    }
}

TEST(PlainText, ToolTipsShowMarkupLiterally) {
    const QString cases[] = {
        QStringLiteral("<b>bold</b>"),
        QStringLiteral("Primary: /media/<img src=x>/a&amp;b\nBackup: /mnt/<i>x</i>"),
        QStringLiteral("plain words"),
        QStringLiteral("  two  spaces"),
    };
    for (const QString& text : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(shownToolTip(plainToolTip(text)), text);
        // A screen reader reads the tooltip's text as the description, not its markup; a description
        // of the widget's own stays.
        QPushButton button;
        // An earlier tooltip comes first so that the second call must replace a description it set
        // itself, while the button below shows that one set by other code is kept.
        setPlainToolTip(&button, QStringLiteral("earlier"));
        setPlainToolTip(&button, text);
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(&button);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->text(QAccessible::Description), text);
        QPushButton described;
        described.setAccessibleDescription(QStringLiteral("its own"));
        setPlainToolTip(&described, text);
        EXPECT_EQ(described.accessibleDescription(), QStringLiteral("its own"));
    }
    EXPECT_TRUE(plainToolTip({}).isEmpty());
}

// A URL counts only when it is a local file with an absolute path. One naming a remote host or a
// relative file gives nothing, and a web address ahead of a local file is passed over, so /b is
// returned from second place.
TEST(PlainText, DropsAcceptTheFirstLocalFileOnly) {
    struct Case {
        const char* name;
        QList<QUrl> urls;
        std::optional<std::filesystem::path> expected;
    };
    const Case cases[] = {
        {"one folder", {QUrl::fromLocalFile("/media/u/CARD")}, std::filesystem::path("/media/u/CARD")},
        {"two folders: the first",
         {QUrl::fromLocalFile("/a"), QUrl::fromLocalFile("/b")},
         std::filesystem::path("/a")},
        {"web address", {QUrl("https://example.com/card.zip")}, std::nullopt},
        {"web then local",
         {QUrl("https://example.com/x"), QUrl::fromLocalFile("/b")},
         std::filesystem::path("/b")},
        {"remote file host", {QUrl("file://server/share/card")}, std::nullopt},
        {"sftp", {QUrl("sftp://host/card")}, std::nullopt},
        {"relative file", {QUrl("file:card")}, std::nullopt},
        {"no urls", {}, std::nullopt},
        {"non-ascii name",
         {QUrl::fromLocalFile(QString::fromUtf8("/media/u/Kärtchen 1"))},
         std::filesystem::path("/media/u/K\xC3\xA4rtchen 1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        data.setUrls(c.urls);
        EXPECT_EQ(firstLocalFile(&data), c.expected);
    }
    QMimeData text;
    text.setText(QStringLiteral("/media/u/CARD"));
    EXPECT_EQ(firstLocalFile(&text), std::nullopt);
    // A null pointer gives no path rather than a crash, as does a drop of plain text, even one
    // that reads like a path.
    EXPECT_EQ(firstLocalFile(nullptr), std::nullopt);
}

// A setup and a job whose names carry markup: every label and tooltip shows them as typed.
TEST(PlainText, NamesWithMarkupAreShownAsTyped) {
    OneJobWindow window;
    // File names cannot hold "/", so the markup here is of tags that need no closing.
    ASSERT_TRUE(window.open("<b>CARD", "<img src=x>SSD&amp;", "<u>CAM1")) << window.model.alertMessage();
    ContentView& view = *window.view;
    const auto& primary = window.primary;

    const auto rows = view.queueSection()->rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->folderNameText(), QStringLiteral("<u>CAM1"));
    EXPECT_EQ(rows[0]->destinationSummary(), QStringLiteral("To: <img src=x>SSD&amp;"));

    int labelsWithMarkup = 0;
    for (QLabel* label : view.findChildren<QLabel*>()) {
        if (label->text().contains(QLatin1Char('<'))) {
            ++labelsWithMarkup;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    // At least three must have been found, or the loop above could pass by checking nothing.
    EXPECT_GE(labelsWithMarkup, 3);
    int toolTipsWithMarkup = 0;
    for (QWidget* widget : view.findChildren<QWidget*>()) {
        const QString shown = shownToolTip(widget->toolTip());
        if (shown.contains(QStringLiteral("<img src=x>SSD&amp;"))) {
            ++toolTipsWithMarkup;
            // The tooltip must hold the full path of the destination, not just its last part, with
            // the tags still readable after rendering.
            EXPECT_TRUE(shown.contains(QString::fromStdString(primary.string()))) << shown.toStdString();
        }
    }
    EXPECT_GE(toolTipsWithMarkup, 1);
}

TEST(PlainText, AlertShowsTheMessageAsPlainTextAndDismissalClearsTheFlag) {
    ModelOnTempFolders fixture;
    AppModel model(fixture.environment());
    ContentView view(model);
    view.resize(1000, 800);
    view.show();
    // Nothing was made at this path, so the drop fails and raises the alert.
    testsupport::dropFolder(model, DropRole::source, fixture.disk.path() / "<b>missing</b>");
    ASSERT_TRUE(model.isShowingAlert());
    drainEvents();
    QMessageBox* box = view.alertBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), QStringLiteral("Dropped source does not exist."));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Brimvale"));
    box->button(QMessageBox::Ok)->click();
    drainEvents();
    EXPECT_FALSE(model.isShowingAlert());
    // Dismissal clears the flag and removes the box but leaves the message in the model, so the
    // flag and not an empty message tells whether an alert is showing.
    EXPECT_EQ(model.alertMessage(), "Dropped source does not exist.");
    EXPECT_EQ(view.alertBox(), nullptr);
}

} // namespace
} // namespace brimvale
