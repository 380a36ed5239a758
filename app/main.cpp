// Quillmark: one window that puts an undoable caption onto a picture; with
// "caption" as its first argument, the same captions for many photos without
// a window.

#include "app/Unit1.h"
#include "batch/CaptionCommand.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    if (qm::IsCaptionCommand(argc, argv))
        return qm::RunCaptionCommand(argc, argv);
    QApplication application(argc, argv);
    qm::TForm1 Form1;
    Form1.show();
    return QApplication::exec();
}
