#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests and benchmarks: it listens on a free port, runs
// in the caller's event loop, records every request and answers through a routing function,
// optionally after a delay (without blocking the loop).
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <functional>

namespace harmora::test {

class StubHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QUrl url;                                 // path and query as sent
        QHash<QByteArray, QByteArray> headers;    // names in lower case
        QString query(const QString& key) const;  // a query value, percent-decoded
    };
    struct Response {
        Response(int status_ = 200, QByteArray body_ = {}, QByteArray contentType_ = "application/json",
                 int delayMs_ = 0)
            : status(status_), body(std::move(body_)), contentType(std::move(contentType_)), delayMs(delayMs_) {}
        int status;
        QByteArray body;
        QByteArray contentType;
        int delayMs;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    using Route = std::function<Response(const Request&)>;

    explicit StubHttpServer(Route route = {}, QObject* parent = nullptr);

    QString baseUrl() const;  // "http://127.0.0.1:<port>"
    // The base address of a server that has stopped: nothing listens there any more.
    static QString closedAddress();
    void setRoute(Route route) { route_ = std::move(route); }
    QList<Request> requests;

    // Deezer-shaped answers.
    static Response albumHit(const QString& coverXl);
    static Response artistHit(const QString& pictureXl);
    static Response noHit();
    static Response quotaExceeded();

private:
    void serve(QTcpSocket* socket);
    QTcpServer server_;
    Route route_;
};

}  // namespace harmora::test
