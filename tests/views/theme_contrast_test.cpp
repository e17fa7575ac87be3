// Contrast of both themes: every text and icon colour the views draw, against the
// surface it is drawn on, taken from the theme's own colours and from the colours
// the Material style gives its controls inside the real window. Text needs 4.5:1,
// large text and icons 3:1 (WCAG AA); translucent colours are composed over the
// surface they really lie on.

#include "view_test_support.h"

#include "theme/theme_provider.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>

#include <cmath>

using namespace halvera::test;
using namespace std::chrono_literals;

namespace {

double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c)
{
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// `top` laid over an opaque `under`.
QColor over(const QColor &top, const QColor &under)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(a * top.redF() + (1 - a) * under.redF()),
                            float(a * top.greenF() + (1 - a) * under.greenF()),
                            float(a * top.blueF() + (1 - a) * under.blueF()));
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Colours the style decides for plain controls, read from an item placed in the
// window so that it inherits the window's Material settings as the views do.
const char *const probeSource = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Halvera
Item {
    readonly property QtObject theme: AppTheme
    readonly property Item overlay: Overlay.overlay
    // The one tooltip every control shows, styled by the control it is shown for.
    readonly property QtObject sharedToolTip: ToolTip.toolTip
    readonly property color materialText: Material.foreground
    readonly property color menuSurface: Material.dialogColor
    readonly property color menuHighlight: Material.listHighlightColor
    readonly property color switchHandle: Material.switchCheckedHandleColor
    readonly property color white: "#FFFFFF"
}
)";

QColor colorOf(QObject *object, const char *part)
{
    QObject *item = object ? object->property(part).value<QObject *>() : nullptr;
    return item ? item->property("color").value<QColor>() : QColor();
}

class ThemeProbe {
public:
    explicit ThemeProbe(ViewHarness &view)
    {
        QQmlComponent component(view.root().engine());
        component.setData(probeSource, QUrl(QStringLiteral("file:///theme_probe.qml")));
        m_item.reset(qobject_cast<QQuickItem *>(component.beginCreate(view.root().engine()->rootContext())));
        if (!m_item) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        m_item->setParentItem(view.window()->contentItem());
        component.completeCreate();
    }

    bool ok() const { return m_item != nullptr; }
    QQuickItem *overlay() const { return m_item->property("overlay").value<QQuickItem *>(); }
    QObject *sharedToolTip() const { return m_item->property("sharedToolTip").value<QObject *>(); }

    // Colours read from controls shown in the window.
    void setLive(const QString &name, const QColor &colour) { m_live[name] = colour; }

    // A colour by name: a live one, the probe's, else the theme's.
    QColor color(const QString &name) const
    {
        if (m_live.contains(name))
            return m_live[name];
        const QByteArray key = name.toLatin1();
        const QVariant own = m_item->property(key.constData());
        if (own.isValid())
            return own.value<QColor>();
        const QVariant themed = m_item->property("theme").value<QObject *>()->property(key.constData());
        EXPECT_TRUE(themed.isValid()) << "no colour " << key.constData();
        return themed.value<QColor>();
    }

private:
    std::unique_ptr<QQuickItem> m_item;
    QMap<QString, QColor> m_live;
};

// The tooltip of the app bar's settings button and the scan estimate dialog with its
// raised confirm button, shown in the window, give the colours the style draws them in.
void readLiveColours(ViewHarness &view, ThemeProbe &probe)
{
    QQuickItem *settings = view.find(QStringLiteral("settingsButton"));
    ASSERT_NE(settings, nullptr);
    // The shared tooltip shown for the button, as the pointer over it shows it.
    QObject *tip = probe.sharedToolTip();
    tip->setProperty("parent", QVariant::fromValue(settings));
    tip->setProperty("text", QStringLiteral("Settings"));
    QMetaObject::invokeMethod(tip, "open");
    ASSERT_TRUE(waitUntil([&] { return tip->property("opened").toBool(); })) << "the settings tooltip shows";
    QColor surface = colorOf(tip, "background");
    surface.setAlphaF(surface.alphaF() * float(tip->property("background").value<QObject *>()->property("opacity").toReal()));
    probe.setLive(QStringLiteral("tooltipText"), colorOf(tip, "contentItem"));
    probe.setLive(QStringLiteral("tooltipSurface"), surface);
    QMetaObject::invokeMethod(tip, "close");

    view.click(settings);
    ASSERT_TRUE(waitUntil([&] { return view.isOpen(QStringLiteral("settingsDrawer")); }));
    view.click(view.find(QStringLiteral("refreshMetadataEntry")));
    ASSERT_TRUE(waitUntil([&] { return view.isOpen(QStringLiteral("scanEstimateDialog")); }));
    pump(300ms);
    QObject *dialog = view.findObject(QStringLiteral("scanEstimateDialog"));
    QQuickItem *confirm = view.find(QStringLiteral("estimateConfirmButton"));
    ASSERT_NE(confirm, nullptr);
    probe.setLive(QStringLiteral("dialogSurface"), colorOf(dialog, "background"));
    probe.setLive(QStringLiteral("raisedText"), colorOf(confirm, "contentItem"));
    probe.setLive(QStringLiteral("raisedSurface"), colorOf(confirm, "background"));
    view.click(view.find(QStringLiteral("estimateCancelButton")));
    ASSERT_TRUE(waitUntil([&] { return !view.isOpen(QStringLiteral("scanEstimateDialog")); }));
    pump(300ms);
}

struct Pair {
    const char *where;
    const char *text;     // the colour drawn
    const char *surface;  // the colour under it, perhaps translucent
    const char *base;     // what a translucent surface lies on; nullptr when opaque
    double minimum;
};

constexpr double text = 4.5, iconOrLarge = 3.0;

// The pairs the views draw, in both themes.
const Pair pairs[] = {
    {"page text", "text", "page", nullptr, text},
    {"page secondary text (footer, subtitles, version line)", "dimText", "page", nullptr, text},
    {"accent text on the page (text buttons, Sort By, search titles, timer)", "accentText", "page", nullptr, text},
    {"selected section tab, active genre filter", "green", "page", nullptr, text},
    {"song that cannot be played, in a playlist", "danger", "page", nullptr, text},
    {"icons on the page (header icons)", "accent", "page", nullptr, iconOrLarge},
    {"hovered row title", "text", "rowHover", "page", text},
    {"hovered row subtitle", "dimText", "rowHover", "page", text},
    {"selected row", "onFillText", "accentFill", nullptr, text},
    {"playing bar text", "text", "bar", nullptr, text},
    {"playing bar secondary text", "dimText", "bar", nullptr, text},
    {"playing bar frequency button", "accentText", "bar", nullptr, text},
    {"playing bar favourite icon", "accent", "bar", nullptr, iconOrLarge},
    {"app bar frequency title", "appBarTitle", "appBar", nullptr, text},
    {"app bar and search bar icons", "appBarText", "appBar", nullptr, iconOrLarge},
    {"search field text", "appBarText", "appBar", nullptr, text},
    {"search field placeholder", "onFillDimText", "appBar", nullptr, text},
    {"card title", "cardText", "card", nullptr, text},
    {"card secondary text", "onFillDimText", "card", nullptr, text},
    {"name over a picture, on a white picture", "onFillText", "pictureLabel", "white", text},
    {"dialog text", "text", "dialogSurface", nullptr, text},
    {"dialog secondary text", "dimText", "dialogSurface", nullptr, text},
    {"dialog buttons and accent lines", "accentText", "dialogSurface", nullptr, text},
    {"dialog problem line", "danger", "dialogSurface", nullptr, text},
    {"raised dialog button", "raisedText", "raisedSurface", nullptr, text},
    {"menu item", "materialText", "menuSurface", nullptr, text},
    {"highlighted menu item", "materialText", "menuHighlight", "menuSurface", text},
    {"tooltip over the page", "tooltipText", "tooltipSurface", "page", text},
    {"tooltip over the app bar", "tooltipText", "tooltipSurface", "appBar", text},
    {"drawer entries and switches' labels", "materialText", "page", nullptr, text},
    {"switch thumb", "switchHandle", "page", nullptr, iconOrLarge},
};

void expectReadable(const ThemeProbe &probe, const char *themeName)
{
    for (const Pair &pair : pairs) {
        QColor surface = probe.color(QString::fromLatin1(pair.surface));
        if (pair.base)
            surface = over(surface, probe.color(QString::fromLatin1(pair.base)));
        const QColor drawn = over(probe.color(QString::fromLatin1(pair.text)), surface);
        const double ratio = contrast(drawn, surface);
        EXPECT_GE(ratio, pair.minimum) << themeName << ": " << pair.where << ": " << pair.text << " "
                                       << drawn.name().toStdString() << " on " << pair.surface << " "
                                       << surface.name().toStdString() << " reads at " << ratio << ":1";
    }
}

TEST(ThemeContrast, EveryTextReadsInBothThemes)
{
    ViewHarness view;
    view.storeLibrary({{QStringLiteral("Song")}}); // with no folder the library dialog would open over all
    view.start();
    ThemeProbe probe(view);
    ASSERT_TRUE(probe.ok());
    for (const bool dark : {true, false}) {
        ThemeProvider::current()->setDarkMode(dark);
        pump(250ms); // the frame's colour animation
        readLiveColours(view, probe);
        if (HasFatalFailure())
            return;
        expectReadable(probe, dark ? "dark theme" : "light theme");
    }
}

// Behind the open settings drawer the window darkens in both themes: whatever
// lies under the dim ends up no lighter than it was, and the page's text darker.
TEST(ThemeContrast, TheDrawerDimsTheWindowToDark)
{
    ViewHarness view;
    view.storeLibrary({{QStringLiteral("Song")}}); // with no folder the library dialog would open over all
    view.start();
    view.click(view.find(QStringLiteral("settingsButton")));
    ASSERT_TRUE(waitUntil([&] { return view.isOpen(QStringLiteral("settingsDrawer")); }));
    ThemeProbe probe(view);
    ASSERT_TRUE(probe.ok());
    QQuickItem *dim = nullptr;
    for (QQuickItem *child : probe.overlay()->childItems())
        if (child->isVisible() && child->property("color").isValid())
            dim = child;
    ASSERT_NE(dim, nullptr) << "the drawer dims the window";
    for (const bool dark : {true, false}) {
        ThemeProvider::current()->setDarkMode(dark);
        pump(50ms);
        const QColor colour = dim->property("color").value<QColor>();
        for (const char *under : {"page", "text", "bar"}) {
            const QColor before = probe.color(QString::fromLatin1(under));
            EXPECT_LE(luminance(over(colour, before)), luminance(before))
                << (dark ? "dark" : "light") << " theme: the dim " << colour.name(QColor::HexArgb).toStdString()
                << " lightens " << under;
        }
        EXPECT_LT(luminance(over(colour, probe.color(QStringLiteral("white")))), 0.5)
            << (dark ? "dark" : "light") << " theme: the dim darkens white";
    }
}

} // namespace
