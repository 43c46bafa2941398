/*
 * Checks the PDF drawing of the report without a copy job: wrapping and cutting text to a width,
 * stopping a table, counting pages and placing the summary card's lines. The fixture chains a
 * memory buffer, a QPdfWriter, a QPainter and the renderer. Measuring tests need no page, while
 * drawing tests call beginPage first. One test finishes the document, turns it into an image with
 * pdftoppm and inspects its pixels. The stop test builds its own chain because the stop function
 * goes into the renderer's constructor.
 */
#include "report/PDFReportRenderer.h"

#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brimvale {
namespace {

class PDFReportRendererTest : public ::testing::Test {
protected:
    PDFReportRendererTest() : writer_(&buffer_), renderer_(writer_, painter_) {
        buffer_.open(QIODevice::WriteOnly);
        // At 72 dots per inch one unit is one point, so the widths and y values in these tests are
        // points.
        writer_.setResolution(72);
        writer_.setPageSize(QPageSize(QPageSize::Letter));
    }
    // The members are still alive here, and they are destroyed in reverse order afterwards. The
    // summary test has already called finish itself, so a second call must do no harm.
    ~PDFReportRendererTest() override { renderer_.finish(); }

    QBuffer buffer_;
    QPdfWriter writer_;
    QPainter painter_;
    PDFReportRenderer renderer_;
    const QFont& font_ = ReportFonts::shared().tableBody;
};

TEST_F(PDFReportRendererTest, WrapTextCases) {
    const QString ellipsis = QStringLiteral("\u2026");
    struct Case {
        const char* name;
        QString text;
        double width;
        std::optional<int> maxLines;
        QStringList expected;
    };
    // Empty text gives one empty line, but a lone line feed gives no lines at all. A slash stays
    // at the end of its line when the text breaks after it.
    const Case cases[] = {
        {"empty text", "", 100, std::nullopt, {""}},
        {"one line feed", "\n", 100, std::nullopt, {}},
        {"fits", "A001/CLIP", 200, std::nullopt, {"A001/CLIP"}},
        {"breaks after slashes", "A001/CLIP/0001.MXF", 45, std::nullopt, {"A001/", "CLIP/", "0001.MXF"}},
        {"paragraphs", "one\ntwo", 200, std::nullopt, {"one", "two"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(renderer_.wrapText(c.text, c.width, font_, c.maxLines), c.expected) << c.name;
    }

    const QString word = QStringLiteral("A_VERY_LONG_CLIP_NAME_WITHOUT_ANY_BREAK_12345678");
    // Three lines are allowed, but a word without a slash is not spread over them: it becomes one
    // line cut with an ellipsis.
    const QStringList cut = renderer_.wrapText(word, 166, font_, 3);
    ASSERT_EQ(cut.size(), 1);
    EXPECT_TRUE(cut.front().endsWith(ellipsis)) << cut.front().toStdString();
    EXPECT_LE(renderer_.textWidth(cut.front(), font_), 166);

    const QString folder = QStringLiteral("ROOT/FOLDER_ONE/FOLDER_TWO/FOLDER_THREE/FOLDER_FOUR");
    const QStringList one = renderer_.wrapText(folder, 120, font_, 1);
    ASSERT_EQ(one.size(), 1);
    // Pieces that were split after a slash must be joined again without a space between them.
    EXPECT_FALSE(one.front().contains(QStringLiteral("/ ")));
    EXPECT_LE(renderer_.textWidth(one.front(), font_), 120);
}

TEST_F(PDFReportRendererTest, TruncationAndTimecodeRanges) {
    EXPECT_EQ(renderer_.truncatedLine("short", 100, font_, "\u2026"), "short");
    EXPECT_EQ(renderer_.truncatedLine("a long line of text", 2, font_, "\u2026"), QStringLiteral("\u2026"));
    const QString cut = renderer_.truncatedLine("a long line of text", 40, font_, "\u2026");
    EXPECT_TRUE(cut.endsWith(QStringLiteral("\u2026")));
    EXPECT_LE(renderer_.textWidth(cut, font_), 40);

    struct Case {
        std::optional<std::string> start;
        std::optional<std::string> end;
        QString expected;
    };
    // An empty string counts as missing. Without a start the result is a dash, even if there is an
    // end; without an end it is the start alone.
    const Case cases[] = {
        {std::nullopt, "01:00:10:00", QStringLiteral("\u2014")},
        {"", std::nullopt, QStringLiteral("\u2014")},
        {"01:00:00:00", std::nullopt, "01:00:00:00"},
        {"01:00:00:00", "", "01:00:00:00"},
        {"01:00:00:00", "01:00:10:00", "01:00:00:00-01:00:10:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PDFReportRenderer::timecodeRangeText(c.start, c.end), c.expected);
    }
}

// The cut as the layout defines it: the last grapheme dropped until the rest fits with the suffix.
QString cutOneGraphemeAtATime(const PDFReportRenderer& renderer, const QString& text, double width,
                              const QFont& font, const QString& suffix) {
    if (renderer.textWidth(text, font) <= width) {
        return text;
    }
    QString kept = text;
    while (!kept.isEmpty()) {
        // The joined string is measured, as kerning or shaping can make its width differ from the
        // sum of the two parts.
        if (renderer.textWidth(kept + suffix, font) <= width) {
            return kept + suffix;
        }
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, kept);
        graphemes.toEnd();
        // From the end, the previous boundary is the start of the last grapheme. An e with a
        // combining accent takes two code units, so ten of them shrink from 20 to 18 in one step.
        // The finder returns -1 when there is no boundary, and the clamp turns that into an empty
        // string, which ends the loop.
        kept.truncate(std::max<qsizetype>(graphemes.toPreviousBoundary(), 0));
    }
    // The suffix is returned even when it is itself wider than the limit.
    return suffix;
}

TEST_F(PDFReportRendererTest, TruncationKeepsTheLongestFittingGraphemePrefix) {
    const QString suffix = QStringLiteral("\u2026");
    // Cutting by code unit would break several of these: the family emoji is one grapheme of eight
    // UTF-16 units, and a flag is a pair of regional letters. The last text mixes narrow and wide
    // letters, so a cut guessed from an average width would miss.
    const QString texts[] = {
        QStringLiteral("A001C002_220101_R1AB.MXF"),
        QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"),
        QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 family \U0001F1E9\U0001F1EA flags"),
        QStringLiteral("\u6444\u5F71\u673A\u7D20\u6750\u6587\u4EF6\u5939\u526F\u672C"),
        QStringLiteral("iiiiiiiiiiWWWWWWWWWW.........."),
    };
    for (const QString& text : texts) {
        for (const double width : {0.0, 6.0, 15.0, 33.0, 61.0, 90.0, 140.0, 400.0}) {
            EXPECT_EQ(renderer_.truncatedLine(text, width, font_, suffix),
                      cutOneGraphemeAtATime(renderer_, text, width, font_, suffix))
                << text.toStdString() << " at " << width;
        }
    }
}

TEST_F(PDFReportRendererTest, AWordOfMegabytesIsCutWithoutHanging) {
    const QString word(2 * 1024 * 1024, QLatin1Char('9'));
    const auto started = std::chrono::steady_clock::now();
    const QStringList lines = renderer_.wrapText(word, 124, ReportFonts::shared().footer, 3);
    // A bound for a hang, not a speed: cutting a grapheme at a time would take hours; the sanitized cut takes
    // about ten seconds alone and several times that on two busy cores.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(120));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.front().endsWith(QStringLiteral("\u2026")));
    EXPECT_LE(renderer_.textWidth(lines.front(), ReportFonts::shared().footer), 124);
    // A bare ellipsis would pass the checks above, so some of the word must be kept too.
    EXPECT_GT(lines.front().size(), 10);
}

TEST(PDFReportRendererStop, AStopEndsTheTableBeforeTheNextRow) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    QPainter painter;
    int drawn = 0;
    // The function reads the counter by reference and asks for a stop once three previews have
    // been fetched.
    PDFReportRenderer renderer(writer, painter, [&] { return drawn >= 3; });
    std::vector<PDFFileReportRow> rows(400);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        rows[index].fileURL = "/job/clip" + std::to_string(index) + ".txt";
        rows[index].relativePath = rows[index].fileURL.filename().string();
    }
    renderer.beginPage();
    renderer.drawUnifiedFilesTable(rows, QStringLiteral("Verified"), Qt::green,
                                   [&](const std::filesystem::path&) {
                                       ++drawn;
                                       return QImage();
                                   });
    EXPECT_TRUE(renderer.stopped());
    // Rows one to three each fetch a preview; the check before the fourth sees 3 and ends the
    // table. The page number stays 1, although 400 rows would not fit on one page.
    EXPECT_EQ(drawn, 3);
    EXPECT_EQ(renderer.pageNumber(), 1);
    renderer.finish();
}

TEST_F(PDFReportRendererTest, PagesAndHeaderPlacement) {
    renderer_.beginPage();
    EXPECT_EQ(renderer_.pageNumber(), 1);
    // Heights count from the bottom of the page: 792 less 34 is 758, and drawing lowers the value.
    // After the header it is 680.
    EXPECT_EQ(renderer_.y(), 758);
    renderer_.drawHeader("Brimvale Copy Report", "Copied", Qt::blue);
    EXPECT_EQ(renderer_.y(), 758 - 64 - 14);
    renderer_.beginPage();
    EXPECT_EQ(renderer_.pageNumber(), 2);
}

// Each separator of the summary card runs between two rows, through no letter of either.
TEST_F(PDFReportRendererTest, SummarySeparatorsRunBetweenTheRows) {
    renderer_.beginPage();
    renderer_.drawSummary(
        {QStringLiteral("Source: A"), QStringLiteral("Destination: Bg"), QStringLiteral("Result: C")});
    // The PDF is complete only after finish, so the buffer must not be read earlier.
    ASSERT_TRUE(renderer_.finish());
    buffer_.close();
    testsupport::TempDir scratch;
    QFile pdf(QString::fromStdString((scratch.path() / "summary.pdf").string()));
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write(buffer_.data());
    pdf.close();
    // Four pixels to a point: the page is drawn at 288 dots per inch.
    constexpr int scale = 4;
    const auto result =
        testsupport::runProgram({"pdftoppm", "-r", std::to_string(72 * scale), "-gray", "-png", "-singlefile",
                                 pdf.fileName().toStdString(), (scratch.path() / "page").string()});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    const QImage page(QString::fromStdString((scratch.path() / "page.png").string()));
    ASSERT_FALSE(page.isNull());

    // A line darkens the whole width right of the values (the card's edges and its separators), text only
    // the columns of the labels and values.
    const auto darkShare = [&](int row, int from, int to, int below) {
        int dark = 0;
        // The row is in pixels but the two columns are in points; 220 to 540 covers 1280 pixels.
        for (int x = from * scale; x < to * scale; ++x) {
            dark += qGray(page.pixel(x, row)) < below ? 1 : 0;
        }
        return static_cast<double>(dark) / ((to - from) * scale);
    };
    std::vector<int> lines;
    // Starting at -2 lets a line on row 0 count as new. With -1 it would look like the
    // continuation of an earlier one.
    int lastLineRow = -2;
    for (int row = 0; row < 200 * scale; ++row) {
        if (darkShare(row, 220, 540, 240) > 0.9) {
            // Neighbouring dark rows are one line, recorded by its first row: rows 100 to 103 give
            // the single entry 100.
            if (lastLineRow < row - 1) {
                lines.push_back(row);
            }
            lastLineRow = row;
        }
    }
    // The card's top and bottom edges around two separators.
    ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
    // One point inwards from each edge keeps the card's own border out of the search for text.
    const int top = lines.front() + scale;
    const int bottom = lines.back() - scale;
    const std::vector<int> separators(lines.begin() + 1, lines.end() - 1);
    std::vector<bool> ink(static_cast<std::size_t>(bottom + 1), false);
    for (int row = top; row <= bottom; ++row) {
        // The limit of 128 is darker than the 240 used to find lines, so a pale separator is not
        // taken for text.
        ink[static_cast<std::size_t>(row)] = darkShare(row, 48, 200, 128) > 0;
    }
    for (const int separator : separators) {
        SCOPED_TRACE(separator);
        // Ink above and below it, and none on its own rows.
        bool inkAbove = false;
        bool inkBelow = false;
        for (int row = top; row <= bottom; ++row) {
            inkAbove |= row < separator - scale && ink[static_cast<std::size_t>(row)];
            inkBelow |= row > separator + scale && ink[static_cast<std::size_t>(row)];
            // For a separator at row 300 this covers rows 299 to 305, the line with a small
            // allowance on both sides.
            if (row >= separator - 1 && row <= separator + 1 + scale) {
                EXPECT_FALSE(ink[static_cast<std::size_t>(row)]) << row;
            }
        }
        // Without ink on both sides, a separator that had slipped clear of the rows would pass.
        EXPECT_TRUE(inkAbove && inkBelow);
    }
}

} // namespace
} // namespace brimvale
