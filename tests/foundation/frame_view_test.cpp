// The root view rendered offscreen: the route it shows and the stacked dialogs,
// closed by clicking their "Close" buttons as a user would.

#include "app_frame.h"
#include "services/app_logger.h"
#include "preferences/preferences.h"
#include "settings/routes.h"
#include "utilities/my_show_dialog.h"

#include "../support/run_task.h"

#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Goes depth first with a parent ahead of its children, so matches come in tree order. In Qt Quick
// isVisible() is also false when an ancestor is hidden, so a screen kept in the tree but hidden is
// not counted. `root` must not be null.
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
    // A dialog without a visible label gives an empty string, so a comparison fails rather than
    // first() being called on an empty list.
    const auto labels = findAll(dialog, QStringLiteral("messageText"));
    return labels.isEmpty() ? QString() : labels.first()->property("text").toString();
}

// Compares stackIndex instead of trusting child order: with indexes 0 and 1 the dialog at 1 wins.
// Null means that no dialog is visible, which the end of the stacking test relies on.
QQuickItem *topDialog(QQuickWindow *window)
{
    QQuickItem *top = nullptr;
    for (QQuickItem *d : findAll(window->contentItem(), QStringLiteral("messageDialog")))
        if (!top || d->property("stackIndex").toInt() > top->property("stackIndex").toInt())
            top = d;
    return top;
}

void clickItem(QQuickWindow *window, QQuickItem *item)
{
    // An item's own position is relative to its parent, while mouseClick wants window coordinates.
    // An item 80 by 30 whose corner maps to (100, 200) is clicked at (140, 215).
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

TEST(FrameView, ShowsTheOnboardingRouteAndClosesStackedDialogsTopFirst)
{
    QTemporaryDir dir;
    // The file does not exist yet, so onboarding counts as not completed, and the onboarding
    // screen is expected below. This has to come before the root view is built and shown.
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
    // The lambda captures nothing on purpose: a coroutine's parameters live in its own frame, but
    // captures would vanish with the temporary lambda while the dialog is still open. `order` is a
    // reference, so closedOrder must outlive both coroutines.
    for (const QString &text : {QStringLiteral("first"), QStringLiteral("second")})
        halvera::spawn([](QString t, QStringList &order) -> QCoro::Task<void> {
            // Suspends until this dialog is closed, so closedOrder records the order of closing,
            // not of opening.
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
    // The resumed coroutine does not prove that the closed dialog has left the item tree, so the
    // event loop gets a little longer before the tree is searched again.
    halvera::test::pump(50ms);
    top = topDialog(window);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(dialogText(top), QStringLiteral("first"));

    clickItem(window, findAll(top, QStringLiteral("closeButton")).first());
    ASSERT_TRUE(halvera::test::waitUntil([&] { return closedOrder.size() == 2; }));
    halvera::test::pump(50ms);
    EXPECT_EQ(topDialog(window), nullptr);
}

// Exceptions that escape event delivery are logged and do not end the program:
// "ViewkitError" when a view was handling the event, "Runloop error" otherwise.
class Throwing : public QObject {
public:
    bool event(QEvent *e) override
    {
        // Only the test's own event throws; the rest go to the base class, so ordinary object
        // events still work.
        if (e->type() == QEvent::User)
            throw std::runtime_error("handler failed");
        return QObject::event(e);
    }
};

// Differs from Throwing in its base class, and that alone must move the log entry from "Runloop
// error" to "ViewkitError".
class ThrowingItem : public QQuickItem {
public:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error("item handler failed");
        return QQuickItem::event(e);
    }
};

TEST(FrameView, EscapedErrorsAreLoggedByTheirHook)
{
    AppLogger::_resetForTests();
    AppLogger::init();
    Throwing plain;
    ThrowingItem item;
    QEvent e1(QEvent::User), e2(QEvent::User);
    // sendEvent delivers at once on this call stack, so an exception that got past the application
    // would fail the test here.
    EXPECT_TRUE(QCoreApplication::sendEvent(&plain, &e1));
    EXPECT_TRUE(QCoreApplication::sendEvent(&item, &e2));

    // A QML error raised while a view runs its code.
    Routes::init();
    MyWindowsApp root;
    ASSERT_TRUE(root.show());
    // Built on the root view's own engine, so the script error takes the path that errors in the
    // program's own views take.
    QQmlComponent broken(root.engine());
    broken.setData("import QtQuick\nItem { Component.onCompleted: undefinedFunction() }", QUrl("qrc:/broken.qml"));
    // The call to the undefined function runs inside create(), when the item completes. The caller
    // owns the object, and being declared after `root` it is destroyed before the engine.
    std::unique_ptr<QObject> created(broken.create());
    halvera::test::pump(std::chrono::milliseconds(50));

    QFile log(AppLogger::filePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // The match spans the line break: the heading and message must be followed directly by a line
    // starting with "#0 ", the first stack frame.
    EXPECT_TRUE(text.contains(QStringLiteral(" Runloop error | error: handler failed\n#0 "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(" ViewkitError | error: item handler failed\n#0 "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("undefinedFunction"))) << text.toStdString();
    AppLogger::_resetForTests();
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while the application object is constructed, so these variables
    // must be set before `app`.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    HalveraApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
