// Quillmark: one window that puts an undoable caption onto a picture.

#include "app/Unit1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    qm::TForm1 Form1;
    Form1.show();
    return QApplication::exec();
}
