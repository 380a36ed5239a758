// Stand-in until the save command is written.

#include "app/Unit1.h"

#include <QLabel>

namespace qm {

void TForm1::btnSaveClick(QObject*)
{
    Label1->setText(QStringLiteral("Saving pictures is not available yet"));
}

void TForm1::SaveDescription(TExifData&, const QString&) {}

} // namespace qm
