#include "app/FilePrompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include <utility>

namespace qm {
namespace {

class TModalPrompts final : public TFilePrompts {
public:
    std::optional<QString> ExecuteDialog(QFileDialog& dialog, const QString& proposedName) override
    {
        if (!proposedName.isEmpty())
            dialog.selectFile(proposedName);
        const int result = dialog.exec();
        // The name box's completion list can outlive the dialog, and would
        // take the window's next click to close itself.
        while (QWidget* popup = QApplication::activePopupWidget())
            if (!popup->close())
                break;
        if (result != QDialog::Accepted)
            return std::nullopt;
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen.first();
    }

    bool Confirm(QWidget* parent, const QString& question) override
    {
        // No is the default: a stray Enter keeps the existing file.
        return QMessageBox::question(parent, QStringLiteral("Confirm"), question, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    }
};

std::shared_ptr<TFilePrompts>& Replacement()
{
    static std::shared_ptr<TFilePrompts> prompts;
    return prompts;
}

} // namespace

TFilePrompts& FilePrompts()
{
    static TModalPrompts modal;
    if (const auto& replacement = Replacement())
        return *replacement;
    return modal;
}

std::shared_ptr<TFilePrompts> SetFilePrompts(std::shared_ptr<TFilePrompts> prompts)
{
    return std::exchange(Replacement(), std::move(prompts));
}

} // namespace qm
