// The caption in its bar on photos of every shape: every script painted,
// wrapped within the bar and shrunk to lie in it whole, colour glyphs in
// colour, and what cannot be painted reported.

#include "app/support/CaptionImages.h"
#include "app/support/Window.h"

#include "platform/paint/CaptionPainter.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>

namespace qm::test {
namespace {

// About 2000 characters of words of many lengths, ending in a colour glyph
// that shows whether the last word was painted.
QString LongCaption()
{
    const QStringList words = QStringLiteral("the harbour at dawn with boats and gulls over grey water while "
                                             "fishermen mend their nets on the quay")
                                  .split(' ');
    QString text;
    for (int i = 0; text.size() < 2000; ++i)
        text += words[i % words.size()] + ' ';
    return text + QStringLiteral("🎉");
}

struct TShape {
    const char* name;
    int w, h;
};

// Photos from 30:1 to 1:30, a fifth of a 30000-pixel panorama's size.
constexpr TShape kShapes[] = {
    {"panorama 30:1", 6000, 200}, {"landscape", 1600, 1200}, {"square", 800, 800}, {"strip 1:30", 200, 6000}};

TEST(CaptionFit, EveryScriptIsPaintedWholeInsideItsBarOnEveryShape)
{
    EnsureApplication();
    const struct {
        const char* name;
        QString text;
        bool colour; // ends in a colour glyph
    } texts[] = {
        {"CJK", QStringLiteral("東京の夜"), false},
        {"emoji", QStringLiteral("📷🎉"), true},
        {"Arabic", QStringLiteral("مرحبا بالعالم"), false},
        {"mixed", QStringLiteral("東京の夜 مرحبا Harbour 📷🎉"), true},
        {"2000 characters", LongCaption(), true},
    };
    constexpr int border = 30;
    for (const TShape& shape : kShapes) {
        for (const auto& t : texts) {
            for (int align : {0, 1, 2}) {
                SCOPED_TRACE(testing::Message() << shape.name << ", " << t.name << ", align " << align);
                TCaptionLayout layout = BarBelow(shape.w, shape.h, 0.2f, t.text);
                layout.TextAlign = align;
                const TPaintedBar painted = PaintedBar(layout, border);
                EXPECT_TRUE(painted.Fit.Missing.isEmpty()) << painted.Fit.Missing.toStdString();
                EXPECT_TRUE(painted.Fit.Blank.isEmpty()) << painted.Fit.Blank.toStdString();
                const QRect ink = Ink(painted.Image) | ColourInk(painted.Image);
                ASSERT_FALSE(ink.isEmpty());
                // Inside the bar, clear of the clip at its margins: nothing cut.
                const QRect bar(0, border, painted.Image.width(), painted.Image.height() - 2 * border);
                EXPECT_TRUE(bar.adjusted(1, 1, -1, -1).contains(ink))
                    << "ink " << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
                if (t.colour) {
                    EXPECT_FALSE(ColourInk(painted.Image).isEmpty());
                }
            }
        }
    }
}

// A real panorama's bar: the caption is not blank and not cut.
TEST(CaptionFit, AThirtyThousandPixelPanoramasBarHoldsItsCaption)
{
    EnsureApplication();
    const TPaintedBar painted = PaintedBar(BarBelow(30000, 1000, 0.2f, QStringLiteral("東京の夜 📷🎉 مرحبا")), 10);
    const QRect ink = Ink(painted.Image);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_TRUE(QRect(1, 11, 29998, 198).contains(ink | ColourInk(painted.Image)));
    EXPECT_FALSE(ColourInk(painted.Image).isEmpty());
    // Filling the bar, not a speck in it.
    EXPECT_GT(ink.height(), 50);
    EXPECT_TRUE(CaptionFitWarnings(painted.Fit).isEmpty()) << CaptionFitWarnings(painted.Fit).join('\n').toStdString();
}

TEST(CaptionFit, LongLinesWrapAtWordsAndShrinkOnlyWhenTheyMust)
{
    EnsureApplication();
    // Room to spare: painted at the size asked for, on one line.
    const TPaintedBar shortOne = PaintedBar(BarBelow(1600, 1200, 0.2f, QStringLiteral("Lake at noon")), 0);
    EXPECT_EQ(shortOne.Fit.Factor, 1);
    // Wider than the bar, fewer lines than it holds: wrapped, not shrunk.
    const QString words = QStringLiteral("Lake at noon with hills and a boat on the water ");
    const TPaintedBar wrapped = PaintedBar(BarBelow(1600, 1200, 0.4f, words + words + words), 0);
    EXPECT_EQ(wrapped.Fit.Factor, 1);
    EXPECT_GT(Ink(wrapped.Image).height(), 2 * Ink(shortOne.Image).height());
    // More lines than the bar holds: shrunk, by no more than it must be.
    const TPaintedBar shrunk = PaintedBar(BarBelow(1600, 1200, 0.2f, LongCaption()), 0);
    EXPECT_LT(shrunk.Fit.Factor, 1);
    EXPECT_GT(Ink(shrunk.Image).height(), shrunk.Image.height() * 0.8);
    // A word wider than the bar is shrunk to fit, not broken or cut.
    const TPaintedBar word = PaintedBar(BarBelow(100, 2000, 0.2f, QStringLiteral("Photographers")), 0);
    EXPECT_LT(word.Fit.Factor, 1);
    const TPaintedBar asked = PaintedBar(BarBelow(4000, 2000, 0.2f, QStringLiteral("Photographers")), 0);
    EXPECT_NEAR(double(Ink(word.Image).height()) / Ink(word.Image).width(),
                double(Ink(asked.Image).height()) / Ink(asked.Image).width(), 0.05);
}

TEST(CaptionFit, RightToLeftTextRunsFromTheRight)
{
    EnsureApplication();
    // The emoji comes after the Arabic word, so it lies to its left.
    const TPaintedBar painted = PaintedBar(BarBelow(1600, 1200, 0.2f, QStringLiteral("مرحبا 🎉")), 0);
    const QRect colour = ColourInk(painted.Image);
    ASSERT_FALSE(colour.isEmpty());
    QImage withoutEmoji = painted.Image;
    const QRect arabic = Ink(withoutEmoji.copy(colour.right() + 1, 0, withoutEmoji.width() - colour.right() - 1,
                                               withoutEmoji.height()));
    EXPECT_FALSE(arabic.isEmpty());
    // Leading alignment is the right edge for a right-to-left line.
    EXPECT_GT(colour.left() + arabic.right(), painted.Image.width() / 2);
}

TEST(CaptionFit, ReportsWhatItCannotPaint)
{
    EnsureApplication();
    // A private-use character: no font gives it a glyph.
    const TPaintedBar missing = PaintedBar(BarBelow(1600, 1200, 0.2f, QStringLiteral("Lake \uE000 noon")), 0);
    EXPECT_EQ(missing.Fit.Missing, QStringLiteral("\uE000"));
    ASSERT_EQ(CaptionFitWarnings(missing.Fit).size(), 1);
    EXPECT_TRUE(CaptionFitWarnings(missing.Fit).front().contains(QStringLiteral("\uE000")));
    // Whole scripts the installed fonts cover: nothing to report.
    const QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    for (const QString& covered : {QStringLiteral("東京の夜"), QStringLiteral("서울"), QStringLiteral("📷🎉"),
                                   QStringLiteral("שלום"), QStringLiteral("नमस्ते"), QStringLiteral("สวัสดี"),
                                   QStringLiteral("Ελλάδα"), QStringLiteral("Москва"), QStringLiteral("👩‍👩‍👧")})
        EXPECT_EQ(MissingCharacters(covered, CaptionFont(12, device)), QString()) << covered.toStdString();

    // A caption squeezed below a readable size; one with no room at any
    // size, and one with no bar at all.
    const TPaintedBar tiny = PaintedBar(BarBelow(400, 300, 0.03f, LongCaption().left(200)), 0);
    EXPECT_LT(tiny.Fit.FontPixels, kLegibleTextPixels);
    ASSERT_EQ(CaptionFitWarnings(tiny.Fit).size(), 1);
    EXPECT_TRUE(CaptionFitWarnings(tiny.Fit).front().contains(QStringLiteral("too small to read")));
    const TPaintedBar blank = PaintedBar(BarBelow(400, 300, 0.004f, LongCaption()), 0);
    ASSERT_EQ(CaptionFitWarnings(blank.Fit).size(), 1);
    EXPECT_TRUE(CaptionFitWarnings(blank.Fit).front().contains(QStringLiteral("not painted")));
    QImage canvas = device;
    const TCaptionFit none = FitCaption(TCaptionLayout{QSize(400, 300), QRectF(0, 300, 400, 0), "text", 1, 2, 0}, canvas);
    ASSERT_EQ(CaptionFitWarnings(none).size(), 1);
    EXPECT_TRUE(CaptionFitWarnings(none).front().contains(QStringLiteral("not painted")));
}

} // namespace
} // namespace qm::test
