/*
 * Lets QML reach objects that exist already instead of having the engine build new ones. Each
 * struct is only a carrier for the registration: QML_FOREIGN names the real type, and the engine
 * calls the struct's create() when it needs the singleton. Every create() returns through
 * keepCppOwned(), so the lifetime of the object stays with the C++ side.
 */
#pragma once

// The frame's own state objects, as QML singletons: each answers the one instance
// the frame created, which stays owned by C++.

#include "platform/catalogue/catalogue_consent.h"
#include "providers/menu_provider.h"
#include "settings/routes.h"
#include "theme/theme_provider.h"
#include "utilities/my_show_dialog.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

namespace frame_singletons {
// The engine takes ownership of what a singleton's create() returns unless it is marked otherwise,
// and would delete it on its own shutdown. Null is passed through unmarked, so an object has to
// exist before QML first asks for it.
template <typename T>
T *keepCppOwned(T *object)
{
    if (object)
        QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    return object;
}
} // namespace frame_singletons

struct ThemeSingleton {
    Q_GADGET
    QML_FOREIGN(ThemeProvider)
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
public:
    static ThemeProvider *create(QQmlEngine *, QJSEngine *)
    {
        return frame_singletons::keepCppOwned(ThemeProvider::current());
    }
};

struct MenuSingleton {
    Q_GADGET
    QML_FOREIGN(MenuProvider)
    QML_NAMED_ELEMENT(MenuProvider)
    QML_SINGLETON
public:
    static MenuProvider *create(QQmlEngine *, QJSEngine *)
    {
        return frame_singletons::keepCppOwned(MenuProvider::current());
    }
};

struct RouterSingleton {
    Q_GADGET
    QML_FOREIGN(Router)
    QML_NAMED_ELEMENT(Router)
    QML_SINGLETON
public:
    static Router *create(QQmlEngine *, QJSEngine *) { return frame_singletons::keepCppOwned(Routes::router()); }
};

struct DialogsSingleton {
    Q_GADGET
    QML_FOREIGN(DialogBridge)
    QML_NAMED_ELEMENT(Dialogs)
    QML_SINGLETON
public:
    static DialogBridge *create(QQmlEngine *, QJSEngine *)
    {
        return frame_singletons::keepCppOwned(DialogBridge::i());
    }
};

struct CatalogueConsentSingleton {
    Q_GADGET
    QML_FOREIGN(CatalogueConsent)
    QML_NAMED_ELEMENT(CatalogueConsent)
    QML_SINGLETON
public:
    static CatalogueConsent *create(QQmlEngine *, QJSEngine *)
    {
        return frame_singletons::keepCppOwned(CatalogueConsent::i());
    }
};
