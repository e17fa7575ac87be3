/*
 * Lets the command line be answered first and otherwise hands control to runHalvera() with a
 * factory for the audio channel.
 */
#include "app_frame.h"
#include "command_line.h"

#include "platform/channel/native_channel.h"

#if defined(HALVERA_HAVE_AUDIO_HOST) && __has_include("platform/audio/audio_host.h")
#include "platform/audio/audio_host.h"
// Needs both the build setting and the header; lacking either, the factory below yields an
// UnavailableHost carrying the reason.
#define HALVERA_USE_AUDIO_HOST 1
#endif

int main(int argc, char **argv)
{
    // --help and --version answer before anything starts, a running player included.
    if (const std::optional<int> status = command_line::answer(argc, argv))
        return *status;
    return runHalvera(argc, argv, []() -> std::shared_ptr<NativeChannel> {
#ifdef HALVERA_USE_AUDIO_HOST
        return std::make_shared<AudioHost>();
#else
        return std::make_shared<UnavailableHost>(QStringLiteral("this build has no audio host"));
#endif
    });
}
