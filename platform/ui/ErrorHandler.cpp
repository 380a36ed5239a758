/*
 * Turns a caught exception into a message and hands it to one process-wide reporter, or to a modal
 * message box while that reporter is empty.
 */
#include "platform/ui/ErrorHandler.h"

#include <QApplication>
#include <QMessageBox>

#include <stdexcept>

namespace qm {
namespace {

TErrorReporter& Reporter()
{
    static TErrorReporter reporter;
    return reporter;
}

void ShowMessageBox(const QString& message)
{
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationDisplayName(), message);
}

QString MessageOf(const std::exception_ptr& error)
{
    try {
        // Rethrowing is the way to reach the object behind an exception_ptr; the catch clauses
        // then sort out its type.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace

TErrorReporter SetErrorReporter(TErrorReporter reporter)
{
    return std::exchange(Reporter(), std::move(reporter));
}

void ReportError(const std::exception_ptr& error)
{
    if (!error)
        return;
    const QString message = MessageOf(error);
    if (Reporter())
        Reporter()(message);
    else
        ShowMessageBox(message);
}

} // namespace qm
