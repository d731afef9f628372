// ArtworkImage and AlbumArtwork in a window: each kind of artwork text shows the file or the
// placeholder, web images come through the disk cache, pictures are decoded at the size shown.
#include "app_test_support.h"
#include "support/stub_http_server.h"
#include "utilities/artwork_paths.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Declared at global scope, because inside a namespace it would name a different function.
void qml_register_types_Harmora_App();

using namespace harmora;
using test::StubHttpServer;

namespace {

// The values of Image.status in Qt Quick, which status() reads as a plain number.
enum ImageStatus { Null = 0, Ready = 1, Loading = 2, Error = 3 };

// A square picture in one colour, `side` pixels wide. The tests look at its size and never at its
// colour.
QByteArray pngBytes(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The tests share one application, engine and window, which are never deleted. Each test owns only
// `item`, the component it shows, and gets a fresh fixture object in which that starts as null.
class ArtworkImageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The suite may be set up again when tests are repeated, and a process can have only one
        // application object.
        if (engine) return;
        static int argc = 1;
        static char arg0[] = "app_artwork_image_test";
        static char* argv[] = {arg0, nullptr};
        new QGuiApplication(argc, argv);
        files = new QTemporaryDir;
        qml_register_types_Harmora_App();
        engine = new QQmlEngine;
        engine->addImportPath(QStringLiteral("qrc:/"));
        // The cache folder lies inside the suite's temporary folder, so it starts empty and the
        // web image test can look into it.
        app::installImageCache(engine, files->filePath(QStringLiteral("image-cache")));
        window = new QQuickWindow;
        window->resize(400, 400);
        window->show();
    }

    void TearDown() override { delete item; }

    // Shows `type` with the artwork text at side × side; the placeholder is a named rectangle.
    QQuickItem* show(const QString& type, const QString& artwork, int side = 64) {
        // Each call removes the component shown before, so pointers from an earlier show(),
        // image() or placeholderItem() must not be used afterwards.
        delete item;
        QQmlComponent component(engine);
        // %2 stands twice in the text, so the one side value fills both width and height: 64 gives
        // "width: 64; height: 64". Only ArtworkImage is given a placeholder; AlbumArtwork is
        // created without one.
        component.setData(
            QStringLiteral("import QtQuick\nimport Harmora.App\n%1 {\n"
                           "  width: %2; height: %2\n"
                           "  %3\n}\n")
                .arg(type)
                .arg(side)
                .arg(type == QLatin1String("ArtworkImage")
                         ? QStringLiteral(
                               "placeholder: Component { Rectangle { objectName: \"placeholder\"; color: \"grey\" } }")
                         : QString())
                .toUtf8(),
            QUrl(QStringLiteral("qrc:/test.qml")));
        // Creation is split in two so that the artwork and the parent are set before the component
        // completes, as if they had been written in its QML. Setting the property from here also
        // spares quoting paths inside the QML text.
        item = qobject_cast<QQuickItem*>(component.beginCreate(engine->rootContext()));
        EXPECT_TRUE(item) << component.errorString().toStdString();
        if (!item) return nullptr;
        item->setProperty("artwork", artwork);
        item->setParentItem(window->contentItem());
        component.completeCreate();
        return item;
    }

    QQuickItem* image() const { return item->findChild<QQuickItem*>(QStringLiteral("artworkImage")); }
    int status() const { return image()->property("status").toInt(); }
    // Waits until loading has ended one way or the other.
    bool settled() {
        // Null counts as ended too: it is the state of an image without a source. Callers
        // therefore check which state was reached.
        return test::processEventsUntil([&] { return status() != Loading; });
    }
    // What the placeholder's loader holds now.
    QObject* placeholderItem() const {
        auto* loader = item->findChild<QQuickItem*>(QStringLiteral("artworkPlaceholder"));
        // A Loader's item is null while it has nothing loaded, so null here means that no
        // placeholder exists.
        return loader ? loader->property("item").value<QObject*>() : nullptr;
    }
    bool showsPlaceholder() const { return item->property("showsPlaceholder").toBool(); }

    static inline QQmlEngine* engine = nullptr;
    static inline QQuickWindow* window = nullptr;
    static inline QTemporaryDir* files = nullptr;
    QQuickItem* item = nullptr;
};

TEST_F(ArtworkImageTest, LocalTextsShowTheFileOrThePlaceholder) {
    const QString picture = files->filePath(QStringLiteral("cover.png"));
    test::writeFileBytes(picture, pngBytes(512));
    const QString deleted = files->filePath(QStringLiteral("gone.png"));
    // Written and then removed, so the path is a usable one in an existing folder and only the
    // file is missing.
    test::writeFileBytes(deleted, pngBytes(8));
    QFile::remove(deleted);
    QDir::setCurrent(files->path());  // a relative path must not be found through the working folder

    struct Case {
        const char* name;
        QString artwork;
        bool image;
    } cases[] = {
        {"absolute path of an existing file", picture, true},
        {"file address of an existing file", QUrl::fromLocalFile(picture).toString(), true},
        {"deleted file", deleted, false},
        {"file address of a deleted file", QUrl::fromLocalFile(deleted).toString(), false},
        {"relative path", QStringLiteral("cover.png"), false},
        {"unsupported scheme", QStringLiteral("ftp://127.0.0.1/cover.png"), false},
        {"qrc address", QStringLiteral("qrc:/Harmora/App/assets/images/logo_harmora.png"), false},
        {"empty text", QString(), false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(show(QStringLiteral("ArtworkImage"), c.artwork)) << c.name;
        ASSERT_TRUE(settled()) << c.name;
        // A text that gives no picture must end as Null and not as Error, which shows that the
        // image was given no source instead of trying one and failing.
        EXPECT_EQ(status(), c.image ? Ready : Null) << c.name;
        EXPECT_EQ(showsPlaceholder(), !c.image) << c.name;
        // The placeholder must not merely be covered by the picture: its item may exist only while
        // it is shown.
        EXPECT_EQ(placeholderItem() != nullptr, !c.image) << c.name;
    }
}

TEST_F(ArtworkImageTest, PicturesAreDecodedAtTheSizeShown) {
    const QString picture = files->filePath(QStringLiteral("big.png"));
    test::writeFileBytes(picture, pngBytes(1024));
    ASSERT_TRUE(show(QStringLiteral("ArtworkImage"), picture, 48));
    ASSERT_TRUE(settled());
    ASSERT_EQ(status(), Ready);
    // The limit is in physical pixels: 48 at a ratio of 1, 72 at 1.5. Rounding up allows for
    // ratios that give a fraction.
    const qreal dpr = window->effectiveDevicePixelRatio();
    EXPECT_LE(image()->implicitWidth(), std::ceil(48 * dpr)) << "a 1024-pixel picture in a 48-pixel tile";
    EXPECT_LE(image()->implicitHeight(), std::ceil(48 * dpr));
}

TEST_F(ArtworkImageTest, WebImagesLoadOnceThroughTheDiskCache) {
    const QByteArray png = pngBytes(300);
    StubHttpServer stub([&](const StubHttpServer::Request&) {
        StubHttpServer::Response r{200, png, "image/png"};
        // Keeps the answer fresh for a day. Without a lifetime the cache could ask the server
        // again, and the request count below would no longer prove anything.
        r.headers << qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=86400"));
        return r;
    });
    const QString url = stub.baseUrl() + QStringLiteral("/images/cover/abc/480x480-000000-80-0-0.jpg");
    ASSERT_TRUE(show(QStringLiteral("ArtworkImage"), url, 64));
    ASSERT_TRUE(settled());
    EXPECT_EQ(status(), Ready);
    EXPECT_FALSE(showsPlaceholder());
    // Must hold before first() is called, which needs a list that is not empty.
    ASSERT_EQ(stub.requests.size(), 1);
    EXPECT_TRUE(stub.requests.first().headers.value("user-agent").startsWith("Harmora/"));

    // Another size misses the in-memory pictures, so this one can only come from the disk.
    ASSERT_TRUE(show(QStringLiteral("ArtworkImage"), url, 100));
    ASSERT_TRUE(settled());
    EXPECT_EQ(status(), Ready);
    EXPECT_EQ(stub.requests.size(), 1) << "the second showing is served by the cache";
    // Shows that the picture was really stored in the folder given to installImageCache().
    EXPECT_FALSE(QDir(files->filePath(QStringLiteral("image-cache"))).isEmpty());
}

TEST_F(ArtworkImageTest, UnreachableWebImagesKeepThePlaceholder) {
    const QString closed = StubHttpServer::closedAddress();
    ASSERT_TRUE(show(QStringLiteral("ArtworkImage"), closed + QStringLiteral("/cover.jpg")));
    ASSERT_TRUE(settled());
    // Unlike the local texts that are turned down, a web address is really requested, so its
    // failure shows as Error.
    EXPECT_EQ(status(), Error);
    EXPECT_TRUE(showsPlaceholder());
    ASSERT_NE(placeholderItem(), nullptr);
    // The name proves that this is the rectangle show() passed in, not some default of the
    // component.
    EXPECT_EQ(placeholderItem()->objectName(), QStringLiteral("placeholder"));
}

TEST_F(ArtworkImageTest, AlbumArtworkFallsBackToTheLogo) {
    ASSERT_TRUE(show(QStringLiteral("AlbumArtwork"), files->filePath(QStringLiteral("missing.png")), 64));
    QQuickItem* logo = nullptr;
    // The logo is looked up anew on each pass, because it may not exist until the missing picture
    // has been noticed. Waiting for Ready makes sure its decoded size is known.
    ASSERT_TRUE(test::processEventsUntil([&] {
        logo = item->findChild<QQuickItem*>(QStringLiteral("albumArtworkLogo"));
        return logo && logo->property("status").toInt() == Ready;
    }));
    EXPECT_LE(logo->implicitWidth(), 256) << "the 512-pixel logo is decoded at the one size cards share";
    // A width of 0 would also meet the upper limit, so this makes sure a picture was loaded.
    EXPECT_GT(logo->implicitWidth(), 0);
}

}  // namespace
