/*
 * Each new connection has its readyRead signal tied to serve, which gathers bytes until a header
 * is complete, turns it into a Request, asks the route for a Response and writes that back. Text
 * of an unfinished header waits in a property of its socket, so connections do not mix. The static
 * helpers build ready-made JSON answers for routes to return.
 */
#include "stub_http_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace harmora::test {

// The first pair with this key wins. The key is compared as it was sent, without decoding, and a
// missing key gives a null string.
QString StubHttpServer::Request::query(const QString& key) const {
    // Decoded by hand: QUrlQuery would keep "%2B" and "+" apart only in some modes.
    const QStringList pairs = url.query(QUrl::FullyEncoded).split(QLatin1Char('&'));
    for (const QString& pair : pairs) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq < 0 || pair.left(eq) != key) continue;
        // Only percent codes are decoded: AC%2FDC becomes AC/DC, while a plus sign stays a plus
        // and does not become a space.
        return QUrl::fromPercentEncoding(pair.mid(eq + 1).toLatin1());
    }
    return {};
}

StubHttpServer::StubHttpServer(Route route, QObject* parent) : QObject(parent), route_(std::move(route)) {
    // Port 0 lets the system choose a free port; baseUrl reads the chosen one back, so it is
    // usable as soon as the constructor returns.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the loop takes them until none
        // is left.
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            // Deletion is deferred because the signal comes from within the socket's own code.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
}

QString StubHttpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

QString StubHttpServer::closedAddress() {
    // The address is built before this local server is destroyed on return, which closes its port.
    StubHttpServer gone;
    return gone.baseUrl();
}

void StubHttpServer::serve(QTcpSocket* socket) {
    // TCP may deliver a header in pieces, so what came earlier is put in front of the new bytes.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("buffer", buffer);
        return;
    }
    // Drops the header just taken, which would otherwise be parsed again with the next bytes on
    // this connection.
    socket->setProperty("buffer", buffer.mid(end + 4));  // GET requests carry no body

    const QList<QByteArray> lines = buffer.left(end).split('\n');
    // Trimming removes the carriage return left by splitting at line feeds. value() gives an empty
    // entry where a malformed line has too few words.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    Request request;
    request.method = first.value(0);
    request.url = QUrl::fromEncoded(first.value(1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // Recorded before the route runs, so the route already finds it in the list, and a delayed
    // answer is counted at once.
    requests << request;
    const Response response = route_ ? route_(request) : Response(404, "{}");

    // The connection stays open after the answer, so Content-Length is what tells the client where
    // the body ends.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + (response.status < 400 ? " OK" : " Error") +
                     "\r\nContent-Type: " + response.contentType +
                     "\r\nContent-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    out += "\r\n" + response.body;
    // A delayed answer may find its socket deleted or closed by the client; the guard and the
    // state check then drop it.
    QPointer<QTcpSocket> guard(socket);
    auto send = [guard, out] {
        if (guard && guard->state() == QAbstractSocket::ConnectedState) guard->write(out);
    };
    // Only the sending waits. The answer is already settled, so a route set during the delay does
    // not alter it.
    if (response.delayMs > 0) QTimer::singleShot(response.delayMs, socket, send);
    else send();
}

namespace {
StubHttpServer::Response json(const QJsonObject& object) {
    return StubHttpServer::Response(200, QJsonDocument(object).toJson(QJsonDocument::Compact));
}
}  // namespace

// Only the cover_xl address varies; the other fields are fixed, so tests can compare against them.
StubHttpServer::Response StubHttpServer::albumHit(const QString& coverXl) {
    QJsonObject album{
        {QStringLiteral("id"), 302127},
        {QStringLiteral("title"), QStringLiteral("Discovery")},
        {QStringLiteral("cover"), QStringLiteral("https://api.example/album/302127/image")},
        {QStringLiteral("cover_big"), QStringLiteral("https://cdn.example/images/cover/abc/500x500-000000-80-0-0.jpg")},
        {QStringLiteral("cover_xl"), coverXl},
        {QStringLiteral("artist"),
         QJsonObject{{QStringLiteral("id"), 27}, {QStringLiteral("name"), QStringLiteral("Daft")}}}};
    return json({{QStringLiteral("data"), QJsonArray{album}}, {QStringLiteral("total"), 1}});
}

StubHttpServer::Response StubHttpServer::artistHit(const QString& pictureXl) {
    QJsonObject artist{{QStringLiteral("id"), 27},
                       {QStringLiteral("name"), QStringLiteral("Daft")},
                       {QStringLiteral("picture_xl"), pictureXl},
                       {QStringLiteral("nb_album"), 36}};
    return json({{QStringLiteral("data"), QJsonArray{artist}}, {QStringLiteral("total"), 1}});
}

// A search that worked but found nothing: status 200 with an empty list, unlike the 404 given
// without a route.
StubHttpServer::Response StubHttpServer::noHit() {
    return json({{QStringLiteral("data"), QJsonArray{}}, {QStringLiteral("total"), 0}});
}

// The error comes with status 200, so a client notices it only by reading the body.
StubHttpServer::Response StubHttpServer::quotaExceeded() {
    return json(
        {{QStringLiteral("error"), QJsonObject{{QStringLiteral("type"), QStringLiteral("Exception")},
                                               {QStringLiteral("message"), QStringLiteral("Quota limit exceeded")},
                                               {QStringLiteral("code"), 4}}}});
}

}  // namespace harmora::test
