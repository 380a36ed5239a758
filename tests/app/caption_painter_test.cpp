// The caption painted into the bar: the font's own proportions at every size,
// set by the settings alone, and the text box on screen as its preview.

#include "app/support/Window.h"

#include "app/FilePrompts.h"
#include "platform/paint/CaptionPainter.h"
#include "platform/ui/ErrorHandler.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Memo.h"
#include "platform/ui/Shape.h"
#include "platform/ui/SpeedButton.h"
#include "platform/ui/TrackBar.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

namespace qm::test {
namespace {

// The box around the dark pixels of an image.
QRect Ink(const QImage& image)
{
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qGray(line[x]) < 128)
                ink |= QRect(x, y, 1, 1);
    }
    return ink;
}

// A white picture with its bar below, the caption painted into the bar.
QImage Painted(const TCaptionLayout& layout)
{
    const int rows = layout.Picture.height() + int(layout.Bar.height());
    QImage canvas(layout.Picture.width(), rows, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    PaintCaption(p, layout);
    p.end();
    return canvas;
}

TCaptionLayout BarBelow(int w, int h, float ratio, const QString& text)
{
    const int bar = int(std::lround(double(h) * double(ratio)));
    return TCaptionLayout{QSize(w, h), QRectF(0, h, w, bar), text, 1.0f, 2.0f, 0};
}

TEST(CaptionPainter, KeepsTheFontsProportionsAtEveryScale)
{
    EnsureApplication();
    const QString text = QStringLiteral("Harbour at dawn");
    const struct {
        int w, h;
        float scale;
    } cases[] = {{1600, 1200, 1}, {3200, 2400, 1}, {1600, 1200, 3}, {6000, 4000, 2}, {800, 1200, 1.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " scale " << c.scale);
        TCaptionLayout layout = BarBelow(c.w, c.h, 0.3f, text);
        layout.TextScale = c.scale;
        const QImage painted = Painted(layout);
        const QRect ink = Ink(painted);
        ASSERT_FALSE(ink.isEmpty());
        // The text's advance in the caption font at the size the settings
        // give, against the ink laid down: no squeezing in either direction.
        const float unit = CaptionUnit(painted.size());
        const QFontMetricsF metrics(CaptionFont(kCaptionTextPixels * c.scale * unit, painted), &painted);
        QImage reference(painted.size(), QImage::Format_ARGB32_Premultiplied);
        reference.fill(Qt::white);
        {
            QPainter p(&reference);
            p.setFont(CaptionFont(kCaptionTextPixels * c.scale * unit, reference));
            p.drawText(QPointF(10, 10 + metrics.ascent()), text);
        }
        const QRect natural = Ink(reference);
        EXPECT_NEAR(double(ink.width()) / natural.width(), 1.0, 0.03);
        EXPECT_NEAR(double(ink.height()) / natural.height(), 1.0, 0.05);
    }
}

TEST(CaptionPainter, TheSamePhotoAtTwiceTheResolutionGetsTheSameCaptionTwiceAsLarge)
{
    EnsureApplication();
    const QRect small = Ink(Painted(BarBelow(1600, 1200, 0.2f, QStringLiteral("Lake at noon"))));
    const QRect large = Ink(Painted(BarBelow(3200, 2400, 0.2f, QStringLiteral("Lake at noon"))));
    EXPECT_NEAR(double(large.width()) / small.width(), 2.0, 0.05);
    EXPECT_NEAR(double(large.height()) / small.height(), 2.0, 0.1);
    EXPECT_NEAR(double(large.left()) / small.left(), 2.0, 0.1);
}

TEST(CaptionPainter, AlignsWithinTheBarLessItsMarginsAndPaintsNothingOutside)
{
    EnsureApplication();
    const struct {
        int align;
        float margins;
    } cases[] = {{0, 1}, {1, 1}, {2, 1}, {0, 30}, {2, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "align " << c.align << " margins " << c.margins);
        TCaptionLayout layout = BarBelow(1600, 1200, 0.25f, QStringLiteral("Short caption"));
        layout.TextAlign = c.align;
        layout.Margins = c.margins;
        const QImage painted = Painted(layout);
        const QRect ink = Ink(painted);
        ASSERT_FALSE(ink.isEmpty());
        const double inset = c.margins * CaptionUnit(painted.size());
        const double left = inset, right = 1600 - inset;
        EXPECT_GE(ink.left(), left);
        EXPECT_LE(ink.right(), right);
        EXPECT_GE(ink.top(), 1200 + inset);
        const double slack = 60 * CaptionUnit(painted.size()) / 2.6; // the memo's inner margin and side bearing
        if (c.align == 0)
            EXPECT_LT(ink.left() - left, slack);
        else if (c.align == 2)
            EXPECT_LT(right - ink.right(), slack);
        else
            EXPECT_NEAR(ink.center().x(), 800, 8);
    }

    // A word far wider than the bar, on two lines, is shrunk with the margins
    // into the bar: whole, clear of the clip at its edges.
    TCaptionLayout wide = BarBelow(400, 300, 0.2f, QString(40, QLatin1Char('W')) + "\n" + QString(40, 'W'));
    wide.Margins = 5;
    wide.TextScale = 4;
    const QImage painted = Painted(wide);
    const QRect ink = Ink(painted);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_TRUE(QRect(1, 301, 398, 58).contains(ink));
    EXPECT_GT(ink.width(), 300);
}

TEST(CaptionPainter, NothingToPaintPaintsNothing)
{
    EnsureApplication();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        QString text;
        float scale, margins;
        QRectF bar;
    } cases[] = {
        {QString(), 1, 2, QRectF(0, 100, 200, 40)},
        {"text", 0, 2, QRectF(0, 100, 200, 40)},
        {"text", nan, 2, QRectF(0, 100, 200, 40)},
        {"text", -1, 2, QRectF(0, 100, 200, 40)},
        {"text", 1, 2, QRectF(0, 100, 200, 0)},
    };
    for (const auto& c : cases) {
        const TCaptionLayout layout{QSize(200, 100), c.bar, c.text, c.scale, c.margins, 0};
        QImage canvas(200, 140, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::white);
        QPainter p(&canvas);
        const TCaptionFit fit = PaintCaption(p, layout);
        p.end();
        EXPECT_EQ(Ink(canvas), QRect()) << c.text.toStdString() << " scale " << c.scale << " margins " << c.margins;
        // A caption with text that paints nothing says why.
        EXPECT_EQ(fit.Blank.isEmpty(), c.text.isEmpty());
    }
}

// The text box shows the caption as it will be painted, shrunk by the
// display's rows per picture row, at every window size.
TEST_F(WindowTest, TheTextBoxPreviewsThePaintedCaption)
{
    TForm1& f = Form();
    f.TrackBar1->SetValue(120);
    f.TrackBar2->SetValue(6);
    // One line; and lines wrapped and shrunk into the bar as the save does.
    QString wrapped;
    while (wrapped.size() < 400)
        wrapped += QStringLiteral("Lake and hills at noon with a boat ");
    for (const QString& text : {QStringLiteral("Lake and hills"), wrapped})
    for (const QSize window : {QSize(640, 572), QSize(1000, 700), QSize(420, 900)}) {
        SCOPED_TRACE(testing::Message() << text.size() << " characters, " << window.width() << "x" << window.height());
        f.Memo1->SetText(text);
        f.resize(window);
        QCoreApplication::processEvents();
        TRectF r;
        ASSERT_TRUE(f.GetShownDisplayRect(r));
        const QSize composed = f.Image->BitmapSize();
        const double unitsPerRow = double(r.Height()) / composed.height();

        const TCaptionLayout layout{f.FDocument.OriginalPicture.size(),
                                    QRectF(0, 1200, 1600, composed.height() - 1200),
                                    f.Memo1->Text(),
                                    f.Memo1->Scale(),
                                    6.0f,
                                    0};
        const QRect painted = Ink(Painted(layout));
        // Only the text: the handles, the frame and the text cursor are dark too.
        f.Memo1->clearFocus();
        for (TRectangleShape* e : {f.Edge1, f.Edge2, f.Edge3, f.Edge4, f.Edge5, f.Edge6, f.Edge7, f.Edge8})
            e->hide();
        const QImage shown = f.grab().toImage();
        for (TRectangleShape* e : {f.Edge1, f.Edge2, f.Edge3, f.Edge4, f.Edge5, f.Edge6, f.Edge7, f.Edge8})
            e->show();
        const QRect inside(int(f.Rectangle1->X()) + 2, int(f.Rectangle1->Y()) + 2, int(f.Rectangle1->Width()) - 4,
                           int(f.Rectangle1->Height()) - 4);
        const QRect preview = Ink(shown.copy(inside)).translated(inside.topLeft());
        ASSERT_FALSE(preview.isEmpty());
        // Glyphs rasterised at another size differ by a pixel here and there.
        EXPECT_NEAR(preview.width(), painted.width() * unitsPerRow, 2 + painted.width() * unitsPerRow * 0.02);
        EXPECT_NEAR(preview.height(), painted.height() * unitsPerRow, 3);
        EXPECT_NEAR(preview.left() - double(r.Left), painted.left() * unitsPerRow, 3);
        EXPECT_NEAR(preview.top() - double(r.Top), painted.top() * unitsPerRow, 3);
    }
}

class SaveTo final : public TFilePrompts {
public:
    explicit SaveTo(QString path) : path_(std::move(path)) {}
    std::optional<QString> ExecuteDialog(QFileDialog&, const QString&) override { return path_; }
    bool Confirm(QWidget*, const QString&) override { return true; }

private:
    QString path_;
};

QByteArray SavedBytes(TForm1& f, const QString& path)
{
    const std::shared_ptr<TFilePrompts> previous = SetFilePrompts(std::make_shared<SaveTo>(path));
    QStringList errors;
    const TErrorReporter reporter = SetErrorReporter([&](const QString& m) { errors << m; });
    f.btnSave->click();
    SetErrorReporter(reporter);
    SetFilePrompts(previous);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a save writes depends on the settings alone: not on the window's size
// nor on the sizes it had before.
TEST_F(WindowTest, TheSavedCaptionDoesNotDependOnTheWindow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TForm1& f = Form();
    f.Memo1->SetText(QStringLiteral("Lake and hills\nat noon"));
    f.TrackBar1->SetValue(90);
    f.SelectTextAlign(1);
    const QByteArray first = SavedBytes(f, dir.filePath(QStringLiteral("first.jpg")));
    ASSERT_FALSE(first.isEmpty());
    for (const QSize window : {QSize(1200, 900), QSize(300, 700), QSize(640, 572)}) {
        f.resize(window);
        QCoreApplication::processEvents();
        EXPECT_EQ(SavedBytes(f, dir.filePath(QStringLiteral("again.jpg"))), first)
            << window.width() << "x" << window.height();
    }
}

// The status after a save names what the caption lost in its bar.
TEST_F(WindowTest, TheSaveStatusNamesCharactersNoFontHas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TForm1& f = Form();
    f.Memo1->SetText(QStringLiteral("Lake \uE000"));
    ASSERT_FALSE(SavedBytes(f, dir.filePath(QStringLiteral("a.jpg"))).isEmpty());
    EXPECT_TRUE(f.Label1->text().startsWith(QStringLiteral("File saved a.jpg; no installed font has the character")))
        << f.Label1->text().toStdString();
    f.Memo1->SetText(QStringLiteral("東京の夜 📷🎉 مرحبا"));
    ASSERT_FALSE(SavedBytes(f, dir.filePath(QStringLiteral("a.jpg"))).isEmpty());
    EXPECT_EQ(f.Label1->text(), QStringLiteral("File saved a.jpg"));
}

} // namespace
} // namespace qm::test
