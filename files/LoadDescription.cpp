// Restoring a picture's description record into the window: the caption, the
// bar position and ratio, the picture without its bar, the text scale, the
// margins and the alignment.
//
// Each setting is restored on its own: one that is missing or does not
// convert leaves the others alone and notes its failure in the status label
// (which the open command then replaces with the name of the file). A ratio
// or an original height that does not fit the picture is refused with a
// message once the rest is restored.

#include "app/Unit1.h"

#include "app/BarGeometry.h"
#include "description/Record.h"
#include "files/FileErrors.h"
#include "files/RecordLimits.h"
#include "files/TextBridge.h"
#include "metadata/ExifData.h"
#include "metadata/XMPErrors.h"
#include "platform/XmlDocument.h"
#include "platform/ui/ErrorHandler.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Memo.h"
#include "platform/ui/Shape.h"
#include "platform/ui/SpeedButton.h"
#include "platform/ui/TrackBar.h"

#include <QFileInfo>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>

#include <string>
#include <vector>

namespace qm {
namespace {

using TRefusals = std::vector<std::string>;

const QString kPlaceNotRestored = QStringLiteral("Error in Place Loading");
const QString kRatioNotRestored = QStringLiteral("!Error in Description Loading");
const QString kTextAlignNotRestored = QStringLiteral("!Error in TextAlign Loading");

// Anything but 0 or 1 puts the bar below the picture.
void RestoreBarPlace(TForm1& form, const TItemList& items)
{
    const std::optional<std::int32_t> p = ReadIntegerSetting(items, kKeyPosition);
    if (p && (*p == 0 || *p == 1)) {
        form.SetBarPlace(*p);
        return;
    }
    form.Label1->setText(kPlaceNotRestored);
    form.SetBarPlace(0);
}

// Rows barTop to barTop + rows of the loaded picture, drawn smoothed; null
// when there is no memory for it.
// Whole rows of an opaque 32-bit picture are already the cut picture, in
// the same format: the cut shares them instead of holding a second picture
// of almost the same size. The shared rows stay read-only; painting on them
// copies.
QImage SharedRows(const QImage& loaded, int top, int rows)
{
    auto owner = std::make_unique<QImage>(loaded);
    const uchar* first = owner->constScanLine(top);
    const qsizetype bytesPerLine = owner->bytesPerLine();
    // Qt ends the owner through this callback once the last copy is gone.
    return QImage(
        first, loaded.width(), rows, bytesPerLine, QImage::Format_RGB32,
        [](void* info) { delete static_cast<QImage*>(info); }, owner.release());
}

QImage CutRows(const QImage& loaded, float barTop, int rows)
{
    const bool opaque32 = loaded.format() == QImage::Format_RGB32;
    if (opaque32 && std::trunc(barTop) == barTop && barTop >= 0 && rows > 0 && barTop + float(rows) <= float(loaded.height()))
        return SharedRows(loaded, int(barTop), rows);
    QImage picture(loaded.width(), rows, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return picture;
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const float width = float(loaded.width());
    painter.drawImage(QRectF(0, 0, width, rows), loaded,
                      QRectF(QPointF(0, barTop), QPointF(width, float(rows) + barTop)));
    return picture;
}

// The ratio, then the picture as it was before the bar was added. False
// when not all of it was restored.
bool RestoreRatioAndPicture(TForm1& form, const TItemList& items, const std::string& separator, TRefusals& refusals)
{
    const std::optional<float> ratio = ReadBarRatio(items, separator);
    if (!ratio)
        return false;
    const std::optional<std::int32_t> height = ReadIntegerSetting(items, kKeyOriginalHeight);
    const QImage& loaded = form.FOriginalBitmap;
    const int position = form.btnPlace->Tag();
    // The bar's height as the composition made it, in single precision.
    const float barTop = height && position == 1 ? BarHeight(*height, *ratio) : 0.0f;
    std::optional<std::string> cutRefused;
    if (height)
        cutRefused = RefuseOriginalHeight(*height, barTop, loaded.height());
    const bool cut = height && !cutRefused;

    if (auto ratioRefused = RefuseBarRatio(*ratio, loaded.width(), cut ? *height : loaded.height())) {
        refusals.push_back(std::move(*ratioRefused));
        return false;
    }
    form.FRatio = *ratio;
    if (!height)
        return false;
    if (cutRefused) {
        refusals.push_back(std::move(*cutRefused));
        return false;
    }
    QImage picture = CutRows(loaded, barTop, *height);
    if (picture.isNull()) {
        refusals.push_back("Original height of the description not restored: not enough memory for the picture");
        return false;
    }
    form.FOriginalBitmap = std::move(picture);
    TRectF r;
    if (form.GetImageDisplayRect(&form.FOriginalBitmap, r))
        form.Rectangle1->SetHeight(r.Height() * form.FRatio);
    return true;
}

// A track bar keeps its value when the setting is missing or no number.
void RestoreTrackBar(TTrackBar& trackBar, const TItemList& items, std::string_view key, const std::string& separator)
{
    if (const std::optional<float> value = ReadTrackBarSetting(items, key, separator))
        trackBar.SetValue(*value);
}

// Anything but 0, 1 or 2 aligns the text left.
void RestoreTextAlign(TForm1& form, const TItemList& items)
{
    const std::optional<std::int32_t> a = ReadIntegerSetting(items, kKeyTextAlign);
    if (a && *a >= 0 && *a <= 2) {
        form.SelectTextAlign(*a);
        return;
    }
    form.Label1->setText(kTextAlignNotRestored);
    form.SelectTextAlign(0);
}

std::string Joined(const TRefusals& refusals)
{
    std::string text;
    for (const std::string& r : refusals)
        text += (text.empty() ? "" : "\n") + r;
    return text;
}

} // namespace

void TForm1::LoadDescription(const QString& FileName)
{
    if (!QFileInfo::exists(FileName))
        return;
    TExifData exifData;
    exifData.LoadFromGraphic(NativePath(FileName));
    const std::string& raw = exifData.XMPPacket().RawXML();
    // A packet larger than the XML layer reads is not taken in: held as the
    // template it would cost its size many times over and could never be
    // saved. Like a packet that cannot be read, it counts as none.
    if (raw.size() > xml::kMaxTextSize) {
        const auto size = static_cast<long long>(raw.size());
        SetTemplateText(*Memo2, TXMPPacket().RawXML());
        throw EXMPPacketTooLarge(size, static_cast<long long>(xml::kMaxTextSize));
    }
    // The packet as text: bytes that are not UTF-8 become replacement
    // characters, in the template of the next save as in the tree read here.
    const std::string text = QString::fromUtf8(raw.data(), qsizetype(raw.size())).toStdString();
    SetTemplateText(*Memo2, text);

    // Zero bytes, which some writers leave behind a packet, read as blanks,
    // as the packet reader reads them.
    std::string parsed = text;
    std::replace(parsed.begin(), parsed.end(), '\0', ' ');
    xml::Document document;
    document.LoadFromXML(parsed);
    const xml::NodePtr description = FindDescriptionElement(document.DocumentNode());
    if (!description)
        return;

    if (const std::optional<std::string> caption = ReadCaption(description))
        Memo1->SetText(MemoTextFromCaption(*caption));

    TRefusals refusals;
    if (const std::unique_ptr<TItemList> items = ReadSettingsItems(description)) {
        const std::string separator = DecimalSeparator();
        RestoreBarPlace(*this, *items);
        if (!RestoreRatioAndPicture(*this, *items, separator, refusals))
            Label1->setText(kRatioNotRestored);
        RestoreTrackBar(*TrackBar1, *items, kKeyScale, separator);
        RestoreTrackBar(*TrackBar2, *items, kKeyMargins, separator);
        RestoreTextAlign(*this, *items);
    }
    ImageResized(Image);
    if (!refusals.empty())
        ReportError(std::make_exception_ptr(EDescriptionNotRestored(Joined(refusals))));
}

} // namespace qm
