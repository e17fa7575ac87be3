#pragma once

// The folder chooser seam. The window layer installs the real dialog (a folder
// picker with no title or start folder); headless runs and tests install their own.
// Without an installed chooser the answer is "cancelled".

#include <QString>
#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace folder_chooser {

using Chooser = std::function<QCoro::Task<std::optional<QString>>()>;

void install(Chooser chooser);
// The chosen folder's path, or none when the user cancelled.
QCoro::Task<std::optional<QString>> choose();

} // namespace folder_chooser
