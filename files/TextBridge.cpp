/*
 * Converts paths and captions between QString and byte strings. In paths, bytes outside UTF-8
 * travel as lone surrogates, which NativePath turns back into bytes. Captions just change their
 * line ends on the way.
 */
#include "files/TextBridge.h"

#include "description/LineEnds.h"
#include "platform/Utf8.h"

#include <QFile>

namespace qm {
namespace {

constexpr char16_t kFirstEscape = 0xDC80, kLastEscape = 0xDCFF;

bool IsEscapedByte(const QString& path, qsizetype i)
{
    const char16_t unit = path[i].unicode();
    // After a high surrogate the unit is the second half of an ordinary pair, not an escaped byte.
    return unit >= kFirstEscape && unit <= kLastEscape && (i == 0 || !path[i - 1].isHighSurrogate());
}

} // namespace

std::string NativePath(const QString& path)
{
    std::string bytes;
    qsizetype run = 0; // start of the text not yet converted
    // The extra round at path.size() converts the text after the last escaped byte.
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !IsEscapedByte(path, i))
            continue;
        bytes += QFile::encodeName(path.mid(run, i - run)).toStdString();
        if (i < path.size())
            bytes += char(path[i].unicode() - 0xDC00);
        run = i + 1;
    }
    return bytes;
}

QString PathFromNative(std::string_view path)
{
    QString text;
    for (std::size_t at = 0; at < path.size();) {
        const int length = Utf8SequenceLength(path, at);
        if (length < 0) {
            // Byte 0xE9 becomes U+DCE9, and NativePath subtracts 0xDC00 to get 0xE9 back.
            text += QChar(char16_t(0xDC00 + static_cast<unsigned char>(path[at])));
            ++at;
            continue;
        }
        text += QString::fromUtf8(path.data() + at, length);
        at += std::size_t(length);
    }
    return text;
}

std::string CaptionFromMemoText(const QString& memoText)
{
    return WithLineEnds(memoText.toStdString(), kRecordLineEnd);
}

QString MemoTextFromCaption(std::string_view caption)
{
    return QString::fromStdString(WithLineEnds(caption, kTypedLineEnd));
}

} // namespace qm
