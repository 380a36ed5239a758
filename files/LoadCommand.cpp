// The open command: a picture file chosen in the open dialog (or dropped onto
// the window) is shown, and the description it carries is restored.

#include "app/Unit1.h"

#include "files/FileErrors.h"
#include "files/FilePrompts.h"
#include "files/PictureCodec.h"
#include "files/PictureDialogs.h"
#include "platform/ui/ImageView.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>

#include <optional>

namespace qm {

void TForm1::btnLoadClick(QObject*)
{
    SetOpenDialogOptions(*OpenDialog1);
    const std::optional<QString> chosen = FilePrompts().ExecuteDialog(*OpenDialog1, QString());
    if (!chosen)
        return;
    OpenPictureFile(*chosen);
}

void TForm1::OpenPictureFile(const QString& FileName)
{
    const QFileInfo file(FileName);
    FOriginalFileName = file.absoluteFilePath();
    // Opening a named pipe would wait for a writer, a device may never end:
    // only regular files are read.
    if (file.exists() && !file.isFile())
        throw EPictureFileError("Cannot open picture " + file.fileName().toStdString() + ": not a regular file");
    Image->SetBitmap(DecodePicture(FOriginalFileName));
    // Implicitly shared: the view's bitmap is replaced, never changed in
    // place, so this is a copy without the cost of one.
    FOriginalBitmap = Image->Bitmap();
    LoadDescription(FOriginalFileName);
    ShowFileInCaption(FOriginalFileName);
    ImageResized(Image);
    Label1->setText(QStringLiteral("File loaded ") + QFileInfo(FOriginalFileName).fileName());
}

} // namespace qm
