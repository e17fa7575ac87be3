/*
 * Turns a method name and its argument map into a call on the consent or the catalogue, and the
 * result into a QVariant. Only the authorization method can put the question to the user; the
 * fetches read the remembered choice. Their arguments are checked before the consent, so a
 * malformed call fails whatever the user chose.
 */
#include "platform/catalogue/catalogue_methods.h"

#include "platform/catalogue/catalogue_consent.h"
#include "platform/catalogue/music_catalogue.h"
#include "platform/channel/native_channel.h"
#include "preferences/preferences.h"

namespace catalogue_methods {

namespace {
// Converts nothing: a missing value or a number throws, while an empty text passes.
QString textArgument(const QString &method, const QVariantMap &arguments, const QString &name)
{
    const QVariant value = arguments.value(name);
    if (value.typeId() != QMetaType::QString)
        throw NativeChannelError(method, QStringLiteral("a \"%1\" text is needed").arg(name));
    return value.toString();
}
} // namespace

bool handles(const QString &method)
{
    return method == HostMethod::requestMusicAuthorization || method == HostMethod::fetchAlbumArtwork
        || method == HostMethod::fetchArtistImages;
}

QCoro::Task<QVariant> answer(QString method, QVariantMap arguments)
{
    if (method == HostMethod::requestMusicAuthorization) {
        auto asking = CatalogueConsent::i()->request();
        const bool allowed = co_await std::move(asking);
        co_return allowed;
    }
    if (!handles(method))
        throw NativeChannelError(method, QStringLiteral("not a catalogue method"));

    const bool album = method == HostMethod::fetchAlbumArtwork;
    const QString albumName = album ? textArgument(method, arguments, QStringLiteral("albumName")) : QString();
    const QString artistName = textArgument(method, arguments, QStringLiteral("artistName"));
    // Nothing leaves the machine without the user's consent.
    if (!Preferences::onlineArtworkAllowed().value_or(false))
        co_return QVariant();

    std::optional<QString> found;
    std::optional<QString> failure;
    // The message is carried out of the handler and thrown again below as NativeChannelError, so
    // callers meet one type for each std::exception a lookup throws.
    try {
        auto fetching = album ? MusicCatalogue::i()->fetchAlbumArtwork(albumName, artistName)
                              : MusicCatalogue::i()->fetchArtistImage(artistName);
        found = co_await std::move(fetching);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure)
        throw NativeChannelError(method, *failure);
    // An invalid QVariant stands for "nothing found", the same answer as without consent.
    co_return found ? QVariant(*found) : QVariant();
}

} // namespace catalogue_methods
