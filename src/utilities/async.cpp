/*
 * Turns exceptions into text and log lines, and adapts work without a value to the timed race in
 * the header.
 */
#include "utilities/async.h"

#include "services/app_logger.h"
#include "utilities/stack_trace.h"

#include <cstdio>
#include <stdexcept>

namespace halvera {

QString describeException(std::exception_ptr error)
{
    try {
        // Rethrowing a null exception_ptr is undefined, so null skips to the last return.
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
    return QStringLiteral("no exception");
}

void reportUncaught(std::exception_ptr error)
{
    const QString text = describeException(error);
    std::fprintf(stderr, "Uncaught zone error: %s\n", text.toLocal8Bit().constData());
    AppLogger::_writeLine(QStringLiteral("Uncaught zone error"), text, currentStackTrace(2));
}

QCoro::Task<bool> withTimeout(QCoro::Task<void> task, std::chrono::milliseconds limit)
{
    // Gives the work a value to race with: finishing in time yields true, running out yields
    // nullopt, and has_value() tells them apart. A failure within the limit is rethrown to the
    // caller.
    auto asBool = [](QCoro::Task<void> work) -> QCoro::Task<bool> {
        co_await std::move(work);
        co_return true;
    };
    // The task is made in its own statement: g++ 12 can mishandle temporaries
    // created inside a co_await expression.
    auto raced = withTimeout<bool>(asBool(std::move(task)), limit);
    const std::optional<bool> finished = co_await std::move(raced);
    co_return finished.has_value();
}

} // namespace halvera
