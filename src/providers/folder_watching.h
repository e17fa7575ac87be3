#pragma once

// Whether the library follows its folders on disk after a scan. The player does (a
// change starts a scan of the changed files); halvera-cli scan does not: it scans once,
// and a folder that keeps changing (a download under way) would otherwise start scan
// after scan and the command would not end.

namespace folder_watching {

inline bool &enabledFlag()
{
    static bool enabled = true;
    return enabled;
}

inline bool enabled() { return enabledFlag(); }
inline void setEnabled(bool on) { enabledFlag() = on; }

} // namespace folder_watching
