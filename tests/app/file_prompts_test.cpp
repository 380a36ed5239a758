// The modal file dialogs leave nothing open behind them.

#include "app/FilePrompts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QListView>
#include <QTimer>

#include <memory>

namespace qm::test {
namespace {

// A list that pops up while the dialog runs and is still open when the
// dialog closes, as the name box's completion list can be: it would take the
// window's next click just to close itself.
TEST(FilePrompts, ADialogClosesThePopupsItLeftOpen)
{
    int argc = 1;
    char name[] = "file-prompts-test";
    char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    QFileDialog dialog(nullptr, QStringLiteral("Pick"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto popup = std::make_unique<QListView>();
    popup->setWindowFlags(Qt::Popup);
    QTimer::singleShot(0, &dialog, [&] {
        popup->show();
        static_cast<QDialog&>(dialog).reject();
    });
    FilePrompts().ExecuteDialog(dialog, QStringLiteral("picture.jpg"));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_FALSE(popup->isVisible());
}

} // namespace
} // namespace qm::test
