// A picture file dropped onto the window opens as if it had been chosen in
// the open dialog, after the same question about unsaved changes.

#include "app/Unit1.h"

#include "platform/ui/ErrorHandler.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace qm {
namespace {

// The first dragged item when it is an existing local file, as the open
// dialog would only give such a file; empty otherwise.
QString DroppedFile(const QMimeData* data)
{
    if (data == nullptr || !data->hasUrls())
        return QString();
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return QString();
    const QString path = urls.first().toLocalFile();
    return QFileInfo(path).isFile() ? path : QString();
}

} // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (!DroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const QString path = DroppedFile(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    // Opened once the drop is over, so that the program that the file came
    // from is not kept waiting behind an error message.
    QMetaObject::invokeMethod(
        this,
        [this, path] {
            RunHandler([this, &path] {
                if (MayLeaveChanges())
                    OpenPictureFile(path);
            });
        },
        Qt::QueuedConnection);
}

} // namespace qm
