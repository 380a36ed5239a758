// The small controls the window is built from: float geometry, track bar
// values, the memo, file dialog settings, the image list, the error handler.

#include "app/support/Window.h"

#include "platform/Exceptions.h"
#include "platform/ui/ErrorHandler.h"
#include "platform/ui/FileFilter.h"
#include "platform/Geometry.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/Memo.h"
#include "platform/ui/Shape.h"
#include "platform/ui/TrackBar.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QSlider>
#include <QTextBlock>
#include <QTextLayout>

#include <cmath>
#include <limits>

namespace qm::test {
namespace {

// Tables of inputs and expected results check the geometry helpers, while the controls are built
// without the main window, driven through their own methods and read back, partly through the Qt
// widgets beneath them. The ControlsTest fixture only ensures that the application object exists,
// which widgets need; the geometry and file filter tests do without it. Order matters in the track
// bar's table, where each step starts from the value the one before it left.
TEST(Geometry, FitIntoKeepsTheAspectRatioAndCentres)
{
    // The smaller of the two ratios wins. For 1600x1200 in 640x550 they are 0.4 and about 0.458,
    // so the result is 640x480 and the 70 spare rows are split into 35 above and 35 below.
    const struct {
        float w, h;
        TRectF bounds;
        TRectF fitted;
    } cases[] = {
        {1600, 1200, {0, 0, 640, 550}, {0, 35, 640, 515}},
        {300, 600, {0, 0, 640, 550}, {182.5f, 0, 457.5f, 550}},
        {64, 55, {0, 0, 640, 550}, {0, 0, 640, 550}},      // scaled up
        {320, 275, {10, 20, 650, 570}, {10, 20, 650, 570}}, // bounds off the origin
        {300, 200, {0, 0, 0, 550}, {0, 0, 300, 200}},       // no width: own size
        {300, 200, {0, 0, 640, -1}, {0, 0, 300, 200}},
        {0, 0, {0, 0, 640, 550}, {0, 0, 0, 0}},             // no size: k = 0
    };
    for (const auto& c : cases) {
        const TRectF r = FitInto(c.w, c.h, c.bounds);
        EXPECT_EQ(r.Left, c.fitted.Left) << c.w << "x" << c.h;
        EXPECT_EQ(r.Top, c.fitted.Top) << c.w << "x" << c.h;
        EXPECT_EQ(r.Right, c.fitted.Right) << c.w << "x" << c.h;
        EXPECT_EQ(r.Bottom, c.fitted.Bottom) << c.w << "x" << c.h;
    }
}

TEST(Geometry, SnapCutsTheCornerDownAndRoundsTheSizeHalvesToEven)
{
    // The size is rounded by itself, not the right edge. In the first row the left 14.444 becomes
    // 14 and the width 611.111 becomes 611, so the right is 625, where rounding 625.555 would give
    // 626. At scale 1.5 the same width is 916.67 device pixels, rounded to 917 and divided by 1.5
    // again.
    const struct {
        TRectF in;
        float scale;
        TRectF out;
    } cases[] = {
        {{14.444f, 0.4f, 625.555f, 550.4f}, 1, {14, 0, 625, 550}},
        {{-2.5f, -2.5f, 0.5f, 0.5f}, 1, {-2, -2, 1, 1}},       // trunc toward zero
        {{0, 0, 10.5f, 11.5f}, 1, {0, 0, 10, 12}},            // halves to even
        {{0, 0, 1.25f, 1.75f}, 2, {0, 0, 1, 2}},               // 2.5 -> 2, 3.5 -> 4 device pixels
        {{14.444f, 0, 625.555f, 550}, 1.5f, {14, 0, 14 + 917 / 1.5f, 550}},
        {{0.9f, 0.7f, 10.9f, 10.7f}, 1.5f, {1 / 1.5f, 1 / 1.5f, 1 / 1.5f + 10, 1 / 1.5f + 10}},
        {{3.7f, 3.7f, 4.7f, 4.7f}, 0, {3, 3, 4, 4}},          // no scale: 1
        {{3.7f, 3.7f, 4.7f, 4.7f}, -2, {3, 3, 4, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.Left << "," << c.in.Top << " scale " << c.scale);
        const TRectF r = SnapToPixels(c.in, c.scale);
        EXPECT_EQ(r.Left, c.out.Left);
        EXPECT_EQ(r.Top, c.out.Top);
        EXPECT_EQ(r.Right, c.out.Right);
        EXPECT_EQ(r.Bottom, c.out.Bottom);
        // A scale of zero or less is taken as 1, so multiplying by it would check nothing.
        if (c.scale > 0) {
            // Left and top on device pixels, width and height whole device pixels.
            EXPECT_EQ(std::fmod(r.Left * c.scale, 1.0f), 0.0f);
            EXPECT_EQ(std::fmod(r.Top * c.scale, 1.0f), 0.0f);
            // The width is a difference of two floats, so it gets a tolerance that the edges do
            // not need.
            EXPECT_NEAR(r.Width() * c.scale, std::round(r.Width() * c.scale), 1e-3);
        }
    }
}

class ControlsTest : public testing::Test {
protected:
    void SetUp() override { EnsureApplication(); }
};

TEST_F(ControlsTest, TrackBarKeepsFloatValuesInRangeAndReportsRealChanges)
{
    TTrackBar bar(nullptr);
    bar.SetRange(1, 30);
    int changes = 0;
    QObject::connect(&bar, &TTrackBar::Changed, [&] { ++changes; });
    // The last number is the running total of reports. 40 is held to 30 and reported, while 1000
    // ends at the same 30 and is not. NaN leaves the 1 in place, and an infinity goes to the end
    // on its side.
    const struct {
        float set;
        float kept;
        int changes;
    } steps[] = {
        {12.5f, 12.5f, 1},
        {12.5f, 12.5f, 1}, // same value: no report
        {40, 30, 2},
        {1000, 30, 2},     // still 30
        {0, 1, 3},
        {std::numeric_limits<float>::quiet_NaN(), 1, 3},
        {-std::numeric_limits<float>::infinity(), 1, 3},
        {std::numeric_limits<float>::infinity(), 30, 4},
    };
    for (const auto& s : steps) {
        bar.SetValue(s.set);
        EXPECT_EQ(bar.Value(), s.kept) << s.set;
        EXPECT_EQ(changes, s.changes) << s.set;
    }
    // The slider shows the nearest whole step and reports the user's moves.
    bar.SetValue(12.25f);
    EXPECT_EQ(bar.Slider()->value(), 12);
    bar.Slider()->setValue(20);
    EXPECT_EQ(bar.Value(), 20.0f);
}

TEST_F(ControlsTest, ShapeKeepsItsFloatSizeAndRoomForOverhangingChildren)
{
    QWidget host;
    host.resize(400, 300);
    TRectangleShape frame(&host);
    frame.SetOverhang(4);
    frame.SetBounds(14.5f, 464.25f, 611, 92.8f);
    EXPECT_EQ(frame.X(), 14.5f);
    EXPECT_EQ(frame.Y(), 464.25f);
    EXPECT_EQ(frame.Width(), 611.0f);
    EXPECT_EQ(frame.Height(), 92.8f);
    // The widget is the frame plus 4 on each side, widened to whole pixels. Across, 10.5 to 629.5
    // becomes 10 to 630, so 620 wide; down, 460.25 to 561.05 becomes 460 to 562, so 102 high.
    // FrameOrigin is the frame's corner inside that: 14.5 - 10 and 464.25 - 460.
    EXPECT_EQ(frame.geometry(), QRect(10, 460, 620, 102));
    EXPECT_EQ(frame.FrameOrigin(), QPointF(4.5, 4.25));

    TRectangleShape handle(&frame);
    // Children are placed from the frame's corner, not the widget's: 4.5 - 3 = 1.5 and 4.25 - 3 =
    // 1.25 both start at pixel 1, and the ends 7.5 and 7.25 widen to 8, giving 7 by 7.
    handle.SetBounds(-3, -3, 6, 6);
    // A handle on the frame's corner lies half outside the frame, inside the room.
    EXPECT_EQ(handle.geometry(), QRect(1, 1, 7, 7));
    // A negative size shows as nothing.
    frame.SetHeight(-5);
    EXPECT_EQ(frame.Height(), -5.0f);
    // Only the overhang on both sides is left, with one pixel for rounding.
    EXPECT_LE(frame.geometry().height(), 2 * 4 + 1);
}

// The memo wraps its lines as the painted caption wraps in the bar, and
// shrinks a text that would not fit: nothing scrolls out of sight.
TEST_F(ControlsTest, MemoWrapsLongLinesAndShrinksWhatWouldNotFit)
{
    QWidget host;
    TMemo memo(&host);
    memo.resize(200, 80);
    host.show();
    const QString line = QStringList(12, QStringLiteral("harbour")).join(' ');
    memo.SetText(line + QStringLiteral("\nshort"));
    // Pending events are handled first, so that layout waiting for the event loop is done before
    // it is measured.
    QCoreApplication::processEvents();
    // A block is a paragraph, so the one newline makes two; wrapping adds lines inside a block and
    // no breaks to Text().
    EXPECT_EQ(memo.document()->blockCount(), 2);
    EXPECT_GT(memo.document()->firstBlock().layout()->lineCount(), 1);
    EXPECT_EQ(memo.horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(memo.Text(), line + QStringLiteral("\nshort"));
    const qreal fitting = memo.font().pointSizeF();

    memo.SetText(QStringList(20, line).join('\n'));
    QCoreApplication::processEvents();
    EXPECT_LT(memo.font().pointSizeF(), fitting);
    EXPECT_LE(memo.document()->size().height(), memo.viewport()->height() + 1);
    EXPECT_EQ(memo.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(memo.Scale(), 1.0f) << "the scale stays the user's setting";
}

TEST(FileFilter, DialogSettingsBecomeQtSettings)
{
    EXPECT_EQ(NameFiltersFrom(QStringLiteral("JPEG File|*.jpg|PNG File|*.png|Bitmap File|*.bmp")),
              (QStringList{"JPEG File (*.jpg)", "PNG File (*.png)", "Bitmap File (*.bmp)"}));
    // Names and patterns come in pairs, so a last name without a pattern is dropped.
    EXPECT_EQ(NameFiltersFrom(QStringLiteral("All|*.*|Dangling")), QStringList{"All (*.*)"});
    EXPECT_TRUE(NameFiltersFrom(QString()).isEmpty());
    for (const char* ext : {"*.jpg", ".jpg", "jpg"})
        EXPECT_EQ(DefaultSuffixFrom(QLatin1String(ext)), "jpg") << ext;
}

TEST_F(ControlsTest, ImageListResolvesAnIndexThroughItsName)
{
    TImageList list(nullptr);
    QPixmap red(16, 16);
    red.fill(Qt::red);
    list.Add(QStringLiteral("a"), QIcon(red));
    // An entry with a null icon still counts and keeps its index; only its picture is null.
    list.Add(QStringLiteral("b"), QIcon());
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Name(0), "a");
    EXPECT_FALSE(list.Picture(0).isNull());
    EXPECT_TRUE(list.Picture(1).isNull());
    // With two entries, -1 and 2 are the nearest indexes outside; they give a null picture and an
    // empty name.
    for (int outside : {-1, 2})
        EXPECT_TRUE(list.Picture(outside).isNull() && list.Name(outside).isEmpty()) << outside;
}

TEST_F(ControlsTest, UncaughtErrorsReachTheReporterWithTheirMessage)
{
    QStringList shown;
    const TErrorReporter previous = SetErrorReporter([&](const QString& m) { shown << m; });
    // The exception brings its own message, the thrown int has none and becomes "Unknown error",
    // and the handler that returns normally reports nothing, so three calls leave two messages.
    RunHandler([] { throw EReadError(); });
    RunHandler([] { throw 42; });
    RunHandler([] {});
    // The reporter refers to the local list, so it must be replaced before the list goes out of
    // scope.
    SetErrorReporter(previous);
    EXPECT_EQ(shown, (QStringList{"Stream read error", "Unknown error"}));
}

} // namespace
} // namespace qm::test
