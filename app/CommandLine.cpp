/*
 * Reads the window's arguments in one pass and yields either a file to open or a usage text with
 * an exit status. Usage ends the pass early; LocalPath turns file URLs into paths.
 */
#include "app/CommandLine.h"

#include <QUrl>

namespace qm {
namespace {

const QString kUsage = QStringLiteral(
    "Usage: quillmark [FILE]\n"
    "       quillmark caption [options] FILE...\n"
    "\n"
    "Opens the window, with FILE (a JPEG, PNG or BMP picture) when one is named.\n"
    "`quillmark caption --help` tells how to caption many photos without a window.\n");

TWindowArguments Usage(int status)
{
    TWindowArguments parsed;
    parsed.Reply = kUsage;
    parsed.ExitStatus = status;
    return parsed;
}

QString LocalPath(const QString& argument)
{
    if (argument.startsWith(QLatin1String("file://"))) {
        const QUrl url(argument);
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    // A plain path passes as it stands, so a percent sign in its name is not decoded.
    return argument;
}

} // namespace

TWindowArguments ParseWindowArguments(const QStringList& arguments)
{
    QStringList files;
    bool options = true;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (options && a == QLatin1String("--")) {
            options = false;
        } else if (options && (a == QLatin1String("--help") || a == QLatin1String("-h"))) {
            return Usage(0);
        } else if (options && a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            // An unknown option ends with status 2, where --help ends with 0. A lone "-" has size
            // 1 and counts as a file name.
            return Usage(2);
        } else {
            files << LocalPath(a);
        }
    }
    // One window shows one picture; the others of its folder are a Page
    // Down away.
    if (files.size() > 1)
        return Usage(2);
    // Without a file both optionals stay empty, and the status stays 0.
    TWindowArguments parsed;
    if (!files.isEmpty())
        parsed.File = files.first();
    return parsed;
}

} // namespace qm
