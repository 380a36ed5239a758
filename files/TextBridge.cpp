#include "files/TextBridge.h"

#include <QFile>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTextDocument>

namespace qm {

std::string NativePath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

std::string DecimalSeparator()
{
    return QLocale().decimalPoint().toStdString();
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

void SetTemplateText(QPlainTextEdit& memo, std::string_view utf8)
{
    memo.setPlainText(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}

std::string TemplateText(const QPlainTextEdit& memo)
{
    // toPlainText() would turn no-break spaces into spaces and so change the
    // values of the packet; the raw text only marks the line ends its own way.
    QString text = memo.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text.toStdString();
}

} // namespace qm
