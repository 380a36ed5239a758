// The open and save commands of the window. They map the controls to the
// caption document and back; reading, restoring and writing files is the
// document's (files/CaptionDocument.h).

#include "app/Unit1.h"

#include "app/FilePrompts.h"
#include "app/PictureDialogs.h"
#include "files/CaptionComposition.h"
#include "files/FileErrors.h"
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
#include <QPlainTextEdit>
#include <QTextDocument>

#include <optional>
#include <utility>

namespace qm {
namespace {

const QString kNoRecordInBitmap = QStringLiteral(
    "A bitmap file cannot hold the caption's description: once saved, the caption cannot be edited again. "
    "Save anyway?");

void SetTemplateText(QPlainTextEdit& memo, std::string_view utf8)
{
    memo.setPlainText(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}

std::string TemplateText(const QPlainTextEdit& memo)
{
    // toPlainText() would turn no-break spaces into spaces and so change the
    // values of the packet; the raw text only marks the line ends its own way.
    QString text = memo.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text.toStdString();
}

// What the opened document could not restore, as one message; empty when
// everything was.
std::string Problems(const TCaptionDocument& document)
{
    std::string text = document.RecordError.value_or(std::string());
    for (const std::string& r : document.Refusals)
        text += (text.empty() ? "" : "\n") + r;
    return text;
}

} // namespace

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
    const TCaptionDocument document = OpenCaptionDocument(FileName, EBlocksAhead::Code);
    ShowDocument(document);
    ShowFileInCaption(FOriginalFileName);
    const QString name = QFileInfo(FOriginalFileName).fileName();
    if (document.Damage)
        Label1->setText(QStringLiteral("File damaged ") + name + QStringLiteral(": ") +
                        QString::fromStdString(*document.Damage));
    else
        Label1->setText(QStringLiteral("File loaded ") + name);
    if (const std::string problems = Problems(document); !problems.empty())
        ReportError(std::make_exception_ptr(EDescriptionNotRestored(problems)));
}

void TForm1::ShowDocument(const TCaptionDocument& Document)
{
    FDocument = Document;
    FOriginalFileName = Document.FileName;
    FOriginalBitmap = Document.OriginalPicture;
    Image->SetBitmap(Document.OriginalPicture);
    SetTemplateText(*Memo2, Document.PacketText);
    const TRestoredParts& restored = Document.Restored;
    if (restored.Caption)
        Memo1->SetText(MemoTextFromCaption(Document.Caption));
    if (restored.Settings) {
        SetBarPlace(Document.Settings.BarPosition);
        if (restored.BarRatio)
            FRatio = Document.Settings.BarRatio;
        TRectF r;
        if (restored.BarCut && GetImageDisplayRect(&FOriginalBitmap, r))
            Rectangle1->SetHeight(r.Height() * FRatio);
        if (restored.TextScale)
            TrackBar1->SetValue(Document.Settings.TextScale);
        if (restored.Margins)
            TrackBar2->SetValue(Document.Settings.Margins);
        SelectTextAlign(Document.Settings.TextAlign);
    }
    ImageResized(Image);
}

TCaptionDocument TForm1::CurrentDocument() const
{
    TCaptionDocument document = FDocument;
    document.OriginalPicture = FOriginalBitmap;
    document.Caption = CaptionFromMemoText(Memo1->Text());
    document.Settings.BarPosition = btnPlace->Tag();
    document.Settings.BarRatio = FRatio;
    document.Settings.OriginalHeight = FOriginalBitmap.height();
    document.Settings.TextAlign = FTextAlign;
    document.Settings.TextScale = TrackBar1->Value();
    document.Settings.Margins = TrackBar2->Value();
    document.PacketText = TemplateText(*Memo2);
    return document;
}

void TForm1::btnSaveClick(QObject*)
{
    SetSaveDialogOptions(*SaveDialog1);
    const std::optional<QString> chosen =
        FilePrompts().ExecuteDialog(*SaveDialog1, ProposedSaveName(FOriginalFileName));
    if (!chosen)
        return;
    const QString fileName = *chosen;
    if (QFileInfo::exists(fileName) && !FilePrompts().Confirm(this, QStringLiteral("Overwrite existing file?")))
        return;
    if (!CanHoldRecord(fileName) && !FilePrompts().Confirm(this, kNoRecordInBitmap))
        return;

    const TCaptionDocument document = CurrentDocument();
    SaveCaptionDocument(document, fileName);
    ShowFileInCaption(fileName);
    QString status = QStringLiteral("File saved ") + QFileInfo(fileName).fileName();
    for (const std::string& warning : CaptionWarnings(document))
        status += QStringLiteral("; ") + QString::fromStdString(warning);
    Label1->setText(status);
}

} // namespace qm
