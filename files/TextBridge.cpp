#include "files/TextBridge.h"

#include <QFile>

namespace qm {

std::string NativePath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

std::string CaptionFromMemoText(const QString& memoText)
{
    QString caption = memoText;
    caption.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return caption.toStdString();
}

QString MemoTextFromCaption(std::string_view caption)
{
    QString text = QString::fromUtf8(caption.data(), qsizetype(caption.size()));
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace qm
