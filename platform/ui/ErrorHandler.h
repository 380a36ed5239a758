#pragma once
// The default handler of errors that a command does not catch: it shows the
// error's message and the program goes on with the state the command reached.
//
// Qt cannot carry an exception through its event loop, so every handler that
// the window binds to a signal or an event runs inside RunHandler.

#include <QString>

#include <exception>
#include <functional>
#include <utility>

namespace qm {

using TErrorReporter = std::function<void(const QString& message)>;

// Replaces the reporter (a message box by default); an empty one restores it.
// Returns the one replaced.
TErrorReporter SetErrorReporter(TErrorReporter reporter);

// Reports the error that `error` holds.
void ReportError(const std::exception_ptr& error);

template <class F>
void RunHandler(F&& handler)
{
    try {
        std::forward<F>(handler)();
    } catch (...) {
        ReportError(std::current_exception());
    }
}

} // namespace qm
