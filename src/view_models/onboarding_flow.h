#pragma once

// The onboarding screen's side of the first-run flow: the coordinator as the QML
// singleton "Onboarding", and the screen's own actions: asking for a refresh of the
// step statuses right after its first frame, step 1 (choose a folder, then scan) and
// "Continue to App" (finish, then the library screen while the screen is still shown).

#include "services/onboarding_coordinator.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>

class QQmlEngine;
class QJSEngine;

struct OnboardingSingleton {
    Q_GADGET
    QML_FOREIGN(OnboardingCoordinator)
    QML_NAMED_ELEMENT(Onboarding)
    QML_SINGLETON
public:
    static OnboardingCoordinator *create(QQmlEngine *, QJSEngine *);
};

class OnboardingFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)

public:
    explicit OnboardingFlow(QObject *parent = nullptr);

    QQuickWindow *window() const { return m_window; }
    void setWindow(QQuickWindow *window);

    // Step 1: the folder chooser; then, with at least one folder (the new one or one
    // stored before), the library scan step.
    Q_INVOKABLE void pickFolderAndScan();
    Q_INVOKABLE void syncArtwork();
    // Records the flow as completed, then goes to the library screen.
    Q_INVOKABLE void continueToApp();
    // {icon, color, word} of a step status's icon.
    Q_INVOKABLE QVariantMap statusLook(const QString &status) const;

    static QCoro::Task<void> _pickFolderAndScan();

signals:
    void windowChanged();

private:
    void _afterFirstFrame();

    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_frameConnection;
    bool m_refreshed = false;
};
