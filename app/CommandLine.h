#pragma once
// The window's command line: `quillmark [FILE]`, as a file manager's "Open
// with" passes it (Qt's own options already taken out; `quillmark caption`
// never gets here).

#include <QString>
#include <QStringList>

#include <optional>

namespace qm {

struct TWindowArguments {
    // The picture to open in the window, when one was named.
    std::optional<QString> File;
    // Text for standard output (--help) and the exit status to end with at
    // once, instead of opening the window.
    std::optional<QString> Reply;
    int ExitStatus = 0;
};

// `arguments` as QCoreApplication::arguments() gives them, the program first.
// A file:// URL names its local file; "--" ends the options, so that a file
// whose name starts with a dash can be named.
TWindowArguments ParseWindowArguments(const QStringList& arguments);

} // namespace qm
