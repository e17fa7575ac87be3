#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

#include <utility>

namespace halvera {

// A save that keeps failing (a full disk fails every save of a file until room is
// made) is reported once: the first failure of a run of failures of one file says
// so, the ones after it are quiet until a save of that file succeeds again.
class SaveFailures {
public:
    // True when this failure of `file` is the first since its last success: the
    // caller then prints its line.
    static bool shouldReport(const QString &file)
    {
        QMutexLocker lock(&mutex());
        bool &failing = state()[file];
        return !std::exchange(failing, true);
    }

    static void succeeded(const QString &file)
    {
        QMutexLocker lock(&mutex());
        state().remove(file);
    }

private:
    static QHash<QString, bool> &state()
    {
        static QHash<QString, bool> failing;
        return failing;
    }
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
};

} // namespace halvera
