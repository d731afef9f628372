#pragma once
// Helpers of the tests that run QML in the host window: finding items, reading what they show and
// what they tell assistive tools, and the chores every such fixture repeats.
#include "app_test_support.h"
#include "main_window.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace harmora::test {

// Delegates of a list are only in the item tree, not among the QObject children.
inline QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

// Visible items only: closed dialogs keep their items.
inline QQuickItem* findShown(QQuickItem* root, const QString& name) {
    if (!root || !root->isVisible()) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findShown(child, name)) return found;
    return nullptr;
}

inline QString textOf(QQuickItem* item) {
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

inline QString accessibleText(QObject* object, QAccessible::Text kind) {
    QAccessibleInterface* iface = object ? QAccessible::queryAccessibleInterface(object) : nullptr;
    return iface ? iface->text(kind) : QString();
}

inline QString accessibleName(QObject* object) { return accessibleText(object, QAccessible::Name); }

inline bool accessiblePress(QObject* object) {
    QAccessibleInterface* iface = object ? QAccessible::queryAccessibleInterface(object) : nullptr;
    if (!iface || !iface->actionInterface()) return false;
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    return true;
}

// Gathers the engine's QML warnings into `into` for as long as the engine lives.
inline void collectQmlWarnings(QQmlEngine* engine, QStringList& into) {
    QObject::connect(engine, &QQmlEngine::warnings, [&into](const QList<QQmlError>& errors) {
        for (const QQmlError& e : errors) into << e.toString();
    });
}

// Builds a QML snippet as a child of the app's root, the way a screen would hold it; null when it
// is no item.
inline QQuickItem* buildUnderRoot(host::MainWindow* window, const QTemporaryDir& home, const QByteArray& qml) {
    QQmlComponent component(window->engine());
    component.setData(qml, QUrl::fromLocalFile(home.filePath(QStringLiteral("snippet.qml"))));
    QObject* object = component.beginCreate(window->engine()->rootContext());
    EXPECT_TRUE(object) << component.errorString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) return nullptr;
    item->setParentItem(qobject_cast<QQuickItem*>(window->rootObject()));
    component.completeCreate();
    return item;
}

// The window as it is, when HARMORA_SCREENSHOT_DIR names a folder.
inline void saveWindowShot(host::MainWindow* window, const char* name) {
    const QByteArray dir = qgetenv("HARMORA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) window->grabWindow().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name));
}

}  // namespace harmora::test
