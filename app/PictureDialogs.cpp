/*
 * Sets up the open and save dialogs and works out the name and the name filter that a save starts
 * from. The functions keep no state; the dialog passed in carries the result.
 */
#include "app/PictureDialogs.h"

#include "files/PhotoItems.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace qm {

void SetOpenDialogOptions(QFileDialog& dialog)
{
    dialog.setOptions(QFileDialog::Options());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setSizeGripEnabled(true);
}

void SetSaveDialogOptions(QFileDialog& dialog)
{
    // setOptions replaces the whole set, so options given to the dialog earlier are dropped.
    dialog.setOptions(QFileDialog::DontConfirmOverwrite);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setSizeGripEnabled(true);
}

QString ProposedSaveName(const QString& originalFileName)
{
    // A dot counts only after the last separator: "/a.b/photo" has none there and becomes
    // "/a.b/photo.jpg". For an empty name both positions are -1, which leaves ".jpg" alone.
    const qsizetype dot = originalFileName.lastIndexOf(QLatin1Char('.'));
    const qsizetype separator =
        std::max(originalFileName.lastIndexOf(QLatin1Char('/')), originalFileName.lastIndexOf(QDir::separator()));
    // A phone's or the web's format is saved as it came, with the caption
    // in its own items and chunks.
    if (dot > separator && IsItemFormatName(originalFileName))
        return originalFileName;
    const QString stem = dot > separator ? originalFileName.left(dot) : originalFileName;
    return stem + QStringLiteral(".jpg");
}

void SelectFilterOf(QFileDialog& dialog, const QString& fileName)
{
    const QString pattern = QStringLiteral("*.") + QFileInfo(fileName).suffix().toLower();
    const QStringList filters = dialog.nameFilters();
    for (const QString& filter : filters) {
        // "Name (*.a *.b)": the patterns stand between the parentheses.
        const QRegularExpressionMatch patterns = QRegularExpression(QStringLiteral("\\(([^)]*)\\)")).match(filter);
        // Whole patterns are compared, so "*.tif" does not match inside "*.tiff"; "SHOT.JPG" looks
        // for "*.jpg".
        if (patterns.hasMatch() && patterns.captured(1).split(QLatin1Char(' ')).contains(pattern)) {
            dialog.selectNameFilter(filter);
            return;
        }
    }
    if (!filters.isEmpty())
        dialog.selectNameFilter(filters.first());
}

} // namespace qm
