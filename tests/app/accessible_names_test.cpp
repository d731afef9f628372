// Screen readers (and the end-to-end tests) find the window's controls by the names and roles the
// screens give them. Its own program: Qt Quick decides once per process how to read them.
#include "app_entry.h"
#include "app_test_support.h"
#include "host_window.h"

#include <QAccessible>
#include <QQuickItem>
#include <gtest/gtest.h>

using namespace harmora;

namespace {

void collect(QAccessibleInterface* node, QStringList& out, int depth = 0) {
    if (!node || depth > 40) return;
    out << QStringLiteral("%1:%2").arg(int(node->role())).arg(node->text(QAccessible::Name));
    for (int i = 0; i < node->childCount(); ++i) collect(node->child(i), out, depth + 1);
}

}  // namespace

// On a busy desktop the window is shown, focused and asked about before its screens load.
TEST(AccessibleNames, StayWhenTheWindowIsAskedBeforeItsScreensLoad) {
    const test::HostWindow h = test::startHostWindow("app_accessible_names_test");
    ASSERT_TRUE(test::processEventsUntil([] { return QAccessible::isActive(); }))
        << "no accessibility bus: run it through tests/e2e/run-e2e";
    app::main({h.window, &h.messengers->app(), h.registry});
    h.window->show();
    // What the window's first expose does to its still empty root.
    h.window->contentItem()->setSize(QSizeF(900, 600));
    ASSERT_EQ(h.window->rootObject(), nullptr) << "the screens loaded before the window was asked";

    // The first screen of a new listener: a button's own name and a role and name set on a card.
    const QString button = QStringLiteral("%1:Choose Folder").arg(int(QAccessible::Button));
    const QString card = QStringLiteral("%1:1) Add Music Folder (Required)").arg(int(QAccessible::Grouping));
    QStringList seen;
    const bool named = test::processEventsUntil([&] {
        seen.clear();
        collect(QAccessible::queryAccessibleInterface(h.window), seen);
        return seen.contains(button) && seen.contains(card);
    });
    EXPECT_TRUE(named) << seen.join(QLatin1Char('\n')).toStdString();
}
