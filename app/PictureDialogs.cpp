#include "app/PictureDialogs.h"

#include <QDir>
#include <QFileDialog>

namespace qm {

void SetOpenDialogOptions(QFileDialog& dialog)
{
    dialog.setOptions(QFileDialog::Options());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setSizeGripEnabled(true);
}

void SetSaveDialogOptions(QFileDialog& dialog)
{
    dialog.setOptions(QFileDialog::DontConfirmOverwrite);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setSizeGripEnabled(true);
}

QString ProposedSaveName(const QString& originalFileName)
{
    const qsizetype dot = originalFileName.lastIndexOf(QLatin1Char('.'));
    const qsizetype separator =
        std::max(originalFileName.lastIndexOf(QLatin1Char('/')), originalFileName.lastIndexOf(QDir::separator()));
    const QString stem = dot > separator ? originalFileName.left(dot) : originalFileName;
    return stem + QStringLiteral(".jpg");
}

} // namespace qm
