// Saving from a composed bitmap held as its parts writes the same bytes as
// saving from its full-resolution pixels.

#include "app/support/CommandWindow.h"
#include "files/support/PictureFiles.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Memo.h"
#include "platform/ui/SpeedButton.h"

namespace qm::test {
namespace {

using ComposedSave = CommandTest;

TEST_F(ComposedSave, WritesTheBytesOfAFullComposition)
{
    Form().Memo1->SetText(QStringLiteral("Caption\non two lines"));
    const auto expectSameBytes = [this] {
        Save(Path("parts.jpg"));
        // The view now holds plain full-resolution pixels, as if composed
        // at once.
        Form().Image->SetBitmap(QImage(Form().Image->Bitmap()));
        Save(Path("pixels.jpg"));
        ASSERT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
        EXPECT_EQ(ReadAll(Path("parts.jpg")), ReadAll(Path("pixels.jpg")));
    };
    for (int position : {0, 1}) {
        SCOPED_TRACE(position);
        Form().SetBarPlace(*BarPositionFromStored(position));
        expectSameBytes();
        // A picture opened with its bar, which is cut off again.
        Load(Path("parts.jpg"));
        ASSERT_EQ(Form().FDocument.OriginalPicture.height(), 1200);
        expectSameBytes();
    }
}

} // namespace
} // namespace qm::test
