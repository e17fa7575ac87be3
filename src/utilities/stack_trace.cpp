/*
 * Captures up to 64 frames of the calling thread, turns them into text and demangles C++ names
 * where a line has the expected form.
 */
#include "utilities/stack_trace.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>

namespace halvera {

QString currentStackTrace(int skipFrames)
{
    void *frames[64];
    const int count = backtrace(frames, 64);
    char **symbols = backtrace_symbols(frames, count);
    QString text;
    for (int i = skipFrames; i < count; ++i) {
        QString line = symbols ? QString::fromLocal8Bit(symbols[i]) : QStringLiteral("?");
        // Demangle "binary(_Z...+0x1f) [0x...]" where possible.
        const int open = line.indexOf(QLatin1Char('('));
        const int plus = line.indexOf(QLatin1Char('+'), open);
        // A name needs at least one character between the signs: "lib(+0x1f)" has none and is kept
        // as it is.
        if (open >= 0 && plus > open + 1) {
            const QByteArray mangled = line.mid(open + 1, plus - open - 1).toLatin1();
            int status = 0;
            char *demangled = abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status);
            if (status == 0 && demangled)
                line = line.left(open + 1) + QString::fromLocal8Bit(demangled) + line.mid(plus);
            std::free(demangled);
        }
        text += QStringLiteral("#%1 %2\n").arg(i - skipFrames).arg(line);
    }
    // The strings lie in the same allocation as the array, so one free releases them all.
    std::free(symbols);
    return text.trimmed();
}

} // namespace halvera
