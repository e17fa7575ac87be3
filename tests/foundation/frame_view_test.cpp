// The root view rendered offscreen: the route it shows and the stacked dialogs,
// closed by clicking their "Close" buttons as a user would.

#include "app_frame.h"
#include "preferences/preferences.h"
#include "settings/routes.h"
#include "utilities/my_show_dialog.h"

#include "../support/run_task.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

QList<QQuickItem *> findAll(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    if (root->objectName() == name && root->isVisible())
        found.append(root);
    for (QQuickItem *child : root->childItems())
        found += findAll(child, name);
    return found;
}

// The label text under a dialog item.
QString dialogText(QQuickItem *dialog)
{
    const auto labels = findAll(dialog, QStringLiteral("messageText"));
    return labels.isEmpty() ? QString() : labels.first()->property("text").toString();
}

QQuickItem *topDialog(QQuickWindow *window)
{
    QQuickItem *top = nullptr;
    for (QQuickItem *d : findAll(window->contentItem(), QStringLiteral("messageDialog")))
        if (!top || d->z() > top->z())
            top = d;
    return top;
}

void clickItem(QQuickWindow *window, QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

TEST(FrameView, ShowsTheOnboardingRouteAndClosesStackedDialogsTopFirst)
{
    QTemporaryDir dir;
    Preferences::loadFromFile(dir.filePath(QStringLiteral("p.conf")));
    Routes::init();
    MyWindowsApp root;
    ASSERT_TRUE(root.show());
    QQuickWindow *window = root.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->title(), QStringLiteral("396 Halvera"));
    EXPECT_EQ(findAll(window->contentItem(), QStringLiteral("onboardingFlowScreen")).size(), 1);
    EXPECT_EQ(findAll(window->contentItem(), QStringLiteral("libraryScreen")).size(), 0);

    QStringList closedOrder;
    for (const QString text : {QStringLiteral("first"), QStringLiteral("second")})
        halvera::spawn([](QString t, QStringList &order) -> QCoro::Task<void> {
            co_await myShowDialog(t);
            order.append(t);
        }(text, closedOrder));
    halvera::test::pump(100ms);
    ASSERT_EQ(findAll(window->contentItem(), QStringLiteral("messageDialog")).size(), 2);
    QQuickItem *top = topDialog(window);
    EXPECT_EQ(dialogText(top), QStringLiteral("second"));

    clickItem(window, findAll(top, QStringLiteral("closeButton")).first());
    ASSERT_TRUE(halvera::test::waitUntil([&] { return closedOrder.size() == 1; }));
    EXPECT_EQ(closedOrder, QStringList{QStringLiteral("second")});
    halvera::test::pump(50ms);
    top = topDialog(window);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(dialogText(top), QStringLiteral("first"));

    clickItem(window, findAll(top, QStringLiteral("closeButton")).first());
    ASSERT_TRUE(halvera::test::waitUntil([&] { return closedOrder.size() == 2; }));
    halvera::test::pump(50ms);
    EXPECT_EQ(topDialog(window), nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    HalveraApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
