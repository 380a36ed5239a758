// The open and save commands of the window. They map the controls to the
// caption document and back; reading, restoring and writing files is the
// document's (files/CaptionDocument.h).

#include "app/Unit1.h"

#include "app/Album.h"
#include "app/FilePrompts.h"
#include "app/PictureDialogs.h"
#include "files/CaptionComposition.h"
#include "files/FileErrors.h"
#include "files/SaveFormats.h"
#include "files/SaveNotes.h"
#include "files/TextBridge.h"
#include "platform/ui/ErrorHandler.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Memo.h"
#include "platform/ui/Shape.h"
#include "platform/ui/SpeedButton.h"
#include "platform/ui/TrackBar.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QStringList>
#include <QTextDocument>

#include <QCoreApplication>

#include <future>
#include <optional>
#include <utility>

namespace qm {
namespace {

const QString kNoRecordInBitmap = QStringLiteral(
    "A bitmap file cannot hold the caption's description: once saved, the caption cannot be edited again.");

// The question a save that would lose something asks before it writes:
// the record a bitmap cannot hold, and what the photo has that the chosen
// format leaves out. Nothing when the save keeps all of it.
std::optional<QString> LossQuestion(const TCaptionDocument& document, const QString& fileName)
{
    QStringList parts;
    if (!CanHoldRecord(fileName))
        parts << kNoRecordInBitmap;
    if (const std::vector<std::string> dropped = DroppedBySave(document, fileName); !dropped.empty())
        parts << QStringLiteral("The photo would be %1.").arg(QString::fromStdString(DroppedNote(dropped, fileName)));
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QLatin1Char(' ')) + QStringLiteral(" Save anyway?");
}

// What the opened document could not restore and the user has to be told
// of: why its record could not be read, the settings that do not fit the
// picture. Empty when there is nothing of the kind.
std::string Problems(const TCaptionDocument& document)
{
    std::string text = document.RecordError.value_or(std::string());
    for (const std::string& r : document.Refusals)
        text += (text.empty() ? "" : "\n") + r;
    return text;
}

// The one verdict on a damaged photo, at its open and at a save.
QString DamageVerdict(const QString& name, const std::string& damage)
{
    return name + QStringLiteral(" is damaged: ") + QString::fromStdString(damage) +
           QStringLiteral(". It is shown as far as it could be read, and it cannot be captioned.");
}

} // namespace

void TForm1::btnLoadClick(QObject*)
{
    if (!MayLeaveChanges())
        return;
    SetOpenDialogOptions(*OpenDialog1);
    const std::optional<QString> chosen = FilePrompts().ExecuteDialog(*OpenDialog1, QString());
    if (!chosen)
        return;
    OpenPictureFile(*chosen);
}

void TForm1::btnAlbumClick(QObject* Sender)
{
    if (const auto* button = qobject_cast<TSpeedButton*>(Sender))
        OpenAlbumNeighbour(button->Tag());
}

void TForm1::OpenAlbumNeighbour(int Step)
{
    // The album is the folder of the file the title names: the picture
    // opened, or the file it was last saved as.
    if (titleFile_.isEmpty()) {
        ShowStatus(QStringLiteral("Open a picture first: its folder is the album"));
        return;
    }
    const std::optional<QString> next = AlbumNeighbour(titleFile_, Step);
    if (!next) {
        ShowStatus(Step > 0 ? QStringLiteral("This is the last picture of the folder")
                            : QStringLiteral("This is the first picture of the folder"));
        return;
    }
    if (!MayLeaveChanges())
        return;
    OpenPictureFile(*next);
}

void TForm1::OpenPictureFile(const QString& FileName)
{
    TCaptionDocument document = OpenCaptionDocument(FileName, EBlocksAhead::Scaled, ViewInDevicePixels());
    ShowDocument(std::move(document));
    ShowFileInCaption(FDocument.FileName);
    ShowOpenedStatus(FDocument);
}

void TForm1::ShowOpenedStatus(const TCaptionDocument& Document)
{
    const QString name = QFileInfo(Document.FileName).fileName();
    if (Document.Damage) {
        ShowStatus(QStringLiteral("File damaged ") + name + QStringLiteral(": ") +
                   QString::fromStdString(*Document.Damage));
        ReportError(std::make_exception_ptr(EPictureFileError(DamageVerdict(name, *Document.Damage).toStdString())));
        return;
    }
    // The settings of the photo's record that fell back to their defaults,
    // and whether the record could be read at all, stay in view; the reasons
    // come in a message.
    QStringList notes;
    if (Document.RecordError)
        notes << QStringLiteral("caption record unreadable");
    if (Document.Restored.OwnSettings)
        for (const std::string& n : Document.Notes)
            notes << QString::fromStdString(n);
    QString status = QStringLiteral("File loaded ") + name;
    if (!notes.isEmpty())
        status += QStringLiteral(" - not restored: ") + notes.join(QStringLiteral("; "));
    ShowStatus(status);
    if (const std::string problems = Problems(Document); !problems.empty())
        ReportError(std::make_exception_ptr(EDescriptionNotRestored(problems)));
}

void TForm1::ShowDocument(TCaptionDocument Document)
{
    const DescriptionSettings shown = FDocument.Settings;
    const TRestoredParts& restored = Document.Restored;
    DescriptionSettings& settings = Document.Settings;
    // What the record did not give stays as the window shows it.
    if (!restored.Settings) {
        settings.BarPosition = shown.BarPosition;
        settings.TextAlign = shown.TextAlign;
    }
    if (!restored.BarRatio)
        settings.BarRatio = shown.BarRatio;
    if (!restored.TextScale)
        settings.TextScale = shown.TextScale;
    if (!restored.Margins)
        settings.Margins = shown.Margins;
    // Every picture starts with its own caption, or none: nothing typed for
    // another picture carries over.
    if (!restored.Caption)
        Document.Caption.clear();
    FDocument = std::move(Document);

    Image->SetBitmap(FDocument.OriginalPicture);
    Memo1->SetText(MemoTextFromCaption(FDocument.Caption));
    Memo1->document()->clearUndoRedoStacks();
    // A track bar keeps a value within its range, and the document what it
    // shows.
    TrackBar1->SetValue(FDocument.Settings.TextScale);
    TrackBar2->SetValue(FDocument.Settings.Margins);
    FDocument.Settings.TextScale = TrackBar1->Value();
    FDocument.Settings.Margins = TrackBar2->Value();
    ShowTextAlign();
    ShowBarPlace();
    ImageResized(Image);
}

TSaveNotes TForm1::SaveWhilePainting(const QString& fileName)
{
    // A copy, so that what the window does meanwhile (a sharper picture
    // decoded in the background) cannot change the document being saved.
    std::future<TSaveNotes> saving = std::async(
        std::launch::async, [document = FDocument, fileName] { return SaveCaptionDocument(document, fileName); });
    if (saving.wait_for(kPaintEvery) != std::future_status::ready) {
        ShowStatus(QStringLiteral("Saving ") + QFileInfo(fileName).fileName() + QStringLiteral("..."));
        while (saving.wait_for(kPaintEvery) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    return saving.get();
}

void TForm1::btnSaveClick(QObject*)
{
    if (FDocument.Damage)
        throw EPictureFileError(
            DamageVerdict(QFileInfo(FDocument.FileName).fileName(), *FDocument.Damage).toStdString());
    SetSaveDialogOptions(*SaveDialog1);
    const QString proposed = ProposedSaveName(FDocument.FileName);
    SelectFilterOf(*SaveDialog1, proposed);
    const std::optional<QString> chosen = FilePrompts().ExecuteDialog(*SaveDialog1, proposed);
    if (!chosen)
        return;
    const QString fileName = *chosen;
    CheckSaveFormat(fileName);
    if (QFileInfo::exists(fileName) && !FilePrompts().Confirm(this, QStringLiteral("Overwrite existing file?")))
        return;
    if (const std::optional<QString> question = LossQuestion(FDocument, fileName);
        question && !FilePrompts().Confirm(this, *question))
        return;

    // A save that fails leaves the status as it was: the error says why.
    const QString statusBefore = Label1->text();
    TSaveNotes saved;
    FSaving = true;
    try {
        WaitForCodingAhead(fileName);
        saved = SaveWhilePainting(fileName);
    } catch (...) {
        FSaving = false;
        ShowStatus(statusBefore);
        throw;
    }
    FSaving = false;
    ShowFileInCaption(fileName);
    QString status = QStringLiteral("File saved ") + QFileInfo(fileName).fileName();
    for (const std::string& warning : CaptionWarnings(FDocument))
        status += QStringLiteral("; ") + QString::fromStdString(warning);
    if (saved.BlocksNotKept)
        status += QStringLiteral("; ") + QString::fromStdString(EncodedAnewNote(*saved.BlocksNotKept, fileName));
    ShowStatus(status);
}

} // namespace qm
