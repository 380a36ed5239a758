// Quillmark: one window that puts an undoable caption onto a picture; with
// "caption" as its first argument, the same captions for many photos without
// a window.

#include "app/CommandLine.h"
#include "app/Unit1.h"
#include "batch/CaptionCommand.h"
#include "platform/ui/ErrorHandler.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (qm::IsCaptionCommand(argc, argv))
        return qm::RunCaptionCommand(argc, argv);
    QApplication application(argc, argv);
    const qm::TWindowArguments arguments = qm::ParseWindowArguments(QApplication::arguments());
    if (arguments.Reply) {
        std::fputs(arguments.Reply->toLocal8Bit().constData(), arguments.ExitStatus == 0 ? stdout : stderr);
        return arguments.ExitStatus;
    }
    qm::TForm1 Form1;
    Form1.show();
    if (arguments.File)
        // Once the window is up, so that an error shows over it.
        QMetaObject::invokeMethod(
            &Form1,
            [&Form1, file = *arguments.File] { qm::RunHandler([&] { Form1.OpenPictureFile(file); }); },
            Qt::QueuedConnection);
    return QApplication::exec();
}
