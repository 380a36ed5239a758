// Stand-in until the open command is written.

#include "app/Unit1.h"

#include <QLabel>

namespace qm {

void TForm1::btnLoadClick(QObject*)
{
    Label1->setText(QStringLiteral("Opening pictures is not available yet"));
}

void TForm1::LoadDescription(const QString&) {}

} // namespace qm
