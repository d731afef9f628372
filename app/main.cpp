// The app library's entry: the start-up sequence, run inside the error guard.
#include "app_entry.h"

#include "platform/console.h"
#include "platform/error_hooks.h"
#include "platform/window_manager.h"
#include "preferences/preferences.h"
#include "providers/folder_dialog_picker.h"
#include "providers/library_artwork.h"
#include "providers/library_provider.h"
#include "providers/player_provider.h"
#include "providers/song_tuning.h"
#include "providers/save_file_picker.h"
#include "providers/song_export.h"
#include "providers/tuning.h"
#include "services/app_logger.h"
#include "services/artwork_service.h"
#include "integration/application_bus.h"
#include "integration/file_opener.h"
#include "integration/mpris_service.h"
#include "settings/routes.h"
#include "theme/app_theme.h"
#include "utilities/artwork_paths.h"
#include "services/guard.h"
#include "windows_app.h"

#include <QDBusConnection>
#include <QDirIterator>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>

void qml_register_types_Harmora_App();

namespace harmora::app {
namespace {

HostContext& context() {
    static HostContext ctx;
    return ctx;
}

// Fonts come only from the app's own files; nothing is fetched.
void loadFonts() {
    QDirIterator it(QStringLiteral(":/Harmora/App/fonts"));
    while (it.hasNext()) QFontDatabase::addApplicationFont(it.next());
    QFont font(QStringLiteral("Changa"));
    QGuiApplication::setFont(font);
}

WindowManager* windowManager() {
    return context().registry ? context().registry->service<WindowManager>(QStringLiteral("window_manager")).get()
                              : nullptr;
}

std::function<void()> raiser(QQuickView* window) {
    return [w = QPointer<QQuickView>(window)] {
        if (!w) return;
        if (w->windowState() & Qt::WindowMinimized) w->showNormal();
        else w->show();
        w->raise();
        w->requestActivate();
    };
}

void startMediaControls(QQuickView* window, WindowsApp* windowsApp) {
    MprisService::WindowHooks hooks;
    hooks.raise = raiser(window);
    hooks.quit = [windowsApp] { launch(windowsApp->onWindowClose()); };
    MprisService::start(QDBusConnection::sessionBus(), std::move(hooks), windowsApp);
}

// Popups that Qt makes itself (the built-in folder dialog, tooltips) take the style's defaults,
// not the app's page, and would open with pink buttons. The defaults are read once, when the
// first screen is made. Only the colours follow the app: Qt's folder dialog paints parts of
// itself light whatever the theme, and a dark default leaves its path and list unreadable.
void followThemeInQtPopups() {
    const AppThemeData& theme = Preferences::isDarkMode() ? AppTheme::darkTheme() : AppTheme::lightTheme();
    const std::pair<const char*, QByteArray> defaults[] = {
        {"QT_QUICK_CONTROLS_MATERIAL_ACCENT", theme.accent.name().toLatin1()},
        {"QT_QUICK_CONTROLS_MATERIAL_PRIMARY", theme.primary.name().toLatin1()},
    };
    for (const auto& [name, value] : defaults)
        if (!qEnvironmentVariableIsSet(name)) qputenv(name, value);
}

QCoro::Task<> startUp() {
    QStringList deferred;  // failures before the log is open, written once it is
    loadFonts();

    try {
        co_await Preferences::load();
    } catch (...) {
        const QString why = errorText(std::current_exception());
        consolePrint(QStringLiteral("Failed to load preferences, using defaults: ") + why);
        deferred << QStringLiteral("Failed to load preferences: ") + why;
    }
    if (const std::optional<QString> notice = Preferences::unreadableFileNotice()) deferred << *notice;

    Preferences::setAppOpenCount(Preferences::appOpenCount() + 1);
    followThemeInQtPopups();
    applyTuningStartupRule();

    WindowManager* wm = windowManager();
    try {
        if (!wm) throw std::runtime_error("no window manager service");
        wm->ensureInitialized();
    } catch (...) {
        const QString why = errorText(std::current_exception());
        consolePrint(QStringLiteral("Failed to initialise the window manager: ") + why);
        deferred << QStringLiteral("Failed to initialise the window manager: ") + why;
    }

    co_await AppLogger::init();
    for (const QString& line : deferred) AppLogger::writeLine(line);

    // Sets a damaged index aside itself; anything else it meets is logged, and the app starts
    // without stored artwork rather than without a screen.
    try {
        co_await ArtworkService::i()->init();
    } catch (...) {
        AppLogger::writeLine(QStringLiteral("Failed to initialise the artwork service"),
                             errorText(std::current_exception()));
    }

    QQmlEngine* engine = context().window ? context().window->engine() : nullptr;
    if (engine) {
        QObject::connect(engine, &QQmlEngine::warnings, engine, [](const QList<QQmlError>& errors) {
            for (const QQmlError& e : errors)
                AppLogger::writeLine(QStringLiteral("Error reported by the UI framework"), e.toString(),
                                     e.url().toString() + QLatin1Char(':') + QString::number(e.line()));
        });
    }
    setUnhandledErrorHook([](const QString& error, const QString& stack) {
        AppLogger::writeLine(QStringLiteral("Unhandled error in the event loop"), error, stack);
    });

    Routes::init();

    // The player first: the engine gets the tuning before any screen. The library starts
    // loading its songs when it is made.
    PlayerProvider::i();
    SongTuning::i()->setEnabled(true);
    LibraryProvider::i()->setArtwork(serviceLibraryArtwork());
    if (context().window) {
        QQmlEngine* windowEngine = context().window->engine();
        LibraryProvider::i()->setFolderPicker(makeFolderPicker(windowEngine, context().window));
        SongExport::i()->setPickers(std::make_shared<SaveFileDialogPicker>(windowEngine, context().window),
                                    makeFolderPicker(windowEngine, context().window,
                                                     QStringLiteral("Choose a folder for the retuned copies")));
    }
    if (context().window) {
        auto* windowsApp = new WindowsApp(wm, context().window);
        context().window->setSource(QUrl(QStringLiteral("qrc:/Harmora/App/qml/Main.qml")));
        if (context().desktopBus) startMediaControls(context().window, windowsApp);
        FileOpener::i()->setScreensReady();
    }
}

// The window shows before its screens load. Its first resize makes Qt Quick look up the
// "Accessible" attached type once for the whole process: looked up before Qt Quick's types are
// registered, every name and role the screens set would stay hidden from screen readers.
void registerQuickTypes(QQmlEngine* engine) {
    QQmlComponent probe(engine);
    probe.setData("import QtQuick\nQtObject {}\n", QUrl());
    if (probe.isError()) consolePrint(QStringLiteral("Qt Quick did not load: ") + probe.errorString());
}

}  // namespace

const HostContext& hostContext() { return context(); }
void setHostContext(const HostContext& host) { context() = host; }

void main(const HostContext& host) {
    setHostContext(host);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));  // the one supported locale
    QQuickStyle::setStyle(QStringLiteral("Material"));
    qml_register_types_Harmora_App();
    if (host.window) {
        host.window->engine()->addImportPath(QStringLiteral("qrc:/"));
        installImageCache(host.window->engine());
        registerQuickTypes(host.window->engine());
    }
    if (host.desktopBus && host.window)
        exportApplication(QDBusConnection::sessionBus(), raiser(host.window), host.window);
    FileOpener::i()->open(host.openAtStart);
    launch(startUp());
}

}  // namespace harmora::app
