// A large JPEG in the window: shown at the scale its view needs, decoded
// again sharper when the view grows, and saved from its blocks as if it had
// been decoded whole.

#include "app/support/CommandWindow.h"
#include "jpeg/support/JpegFixtures.h"

#include "files/CaptionDocument.h"
#include "jpeg/JpegScaled.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Memo.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QLabel>

namespace qm::test {
namespace {

using ScaledView = CommandTest;

TEST_F(ScaledView, ShowsTheCoveringScaleGrowsWithTheViewAndSavesTheBlocks)
{
    const int width = 2112, height = 2001;
    WriteFile(Path("large.jpg").toStdString(), MakeJpeg(DetailedPicture(width, height, 2), TJpegOptions()));
    Load(Path("large.jpg"));
    ASSERT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
    TForm1& form = Form();
    ASSERT_TRUE(form.FDocument.Scaled);
    const int first = form.FDocument.Scaled->Eighths;
    ASSERT_LT(first, 8);
    EXPECT_EQ(form.FDocument.OriginalPicture.width(), jpeg::ScaledSide(width, first));
    // The view shows the scaled picture with its bar, never one of full size.
    EXPECT_EQ(form.Image->BitmapSize().width(), form.FDocument.OriginalPicture.width());

    // Grown, the view gets a sharper picture once it is decoded.
    form.resize(form.width() * 2, form.height() * 2);
    (void)QTest::qWaitFor([&] { return form.FDocument.Scaled->Eighths != first; }, 20000);
    ASSERT_GT(form.FDocument.Scaled->Eighths, first);
    const int grown = form.FDocument.Scaled->Eighths;
    EXPECT_EQ(form.FDocument.OriginalPicture.width(), jpeg::ScaledSide(width, grown));
    EXPECT_EQ(form.Image->BitmapSize().width(), form.FDocument.OriginalPicture.width());

    // Saved as it is shown, and as the same photo opened whole saves.
    form.Memo1->SetText(QStringLiteral("Harbour at dawn"));
    Save(Path("shown.jpg"));
    ASSERT_TRUE(form.Label1->text().startsWith(QStringLiteral("File saved"))) << form.Label1->text().toStdString();
    TCaptionDocument whole = OpenCaptionDocument(Path("large.jpg"), EBlocksAhead::Code);
    whole.Caption = form.FDocument.Caption;
    whole.Settings = form.FDocument.Settings;
    SaveCaptionDocument(whole, Path("whole.jpg"));
    EXPECT_TRUE(ReadFile(Path("shown.jpg").toStdString()) == ReadFile(Path("whole.jpg").toStdString()));

    // Opened again, the bar comes off and the photo is shown scaled.
    Load(Path("shown.jpg"));
    ASSERT_TRUE(form.FDocument.Scaled);
    EXPECT_TRUE(form.FDocument.Restored.BarCut);
    EXPECT_EQ(PictureSizeOf(form.FDocument), QSize(width, height));
    EXPECT_EQ(form.Memo1->Text(), "Harbour at dawn");
}

} // namespace
} // namespace qm::test
