/*
 * Holds one chooser for the whole process; a later install replaces it, and choose calls whichever
 * is there at that moment.
 */
#include "platform/folders/folder_chooser.h"

namespace {
folder_chooser::Chooser &installed()
{
    static folder_chooser::Chooser chooser;
    return chooser;
}
} // namespace

namespace folder_chooser {

void install(Chooser chooser)
{
    installed() = std::move(chooser);
}

QCoro::Task<std::optional<QString>> choose()
{
    if (!installed())
        co_return std::nullopt;
    co_return co_await installed()();
}

} // namespace folder_chooser
