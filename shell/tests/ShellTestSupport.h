#pragma once

// Helpers of the shell's tests: a small web server on this machine, the
// program's settings reset, and screenshots for people to look at.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>

#include "platform/testing/TestSupport.h"

class QWidget;

namespace shell_testing {

// Serves fixed answers by path on 127.0.0.1 (a port of its own).
class TestHttpServer : public QObject {
    Q_OBJECT
public:
    struct Route {
        int Status = 200;
        QByteArray Body;
        QList<QPair<QByteArray, QByteArray>> Headers;
        // Accepts the request and never answers.
        bool Silent = false;
        // Streams this many filler bytes with no length announced.
        qint64 StreamBytes = 0;
    };

    TestHttpServer();
    QString Base() const;
    void Set(const QString& path, const Route& route) { FRoutes[path] = route; }
    void Set(const QString& path, const QByteArray& body) { FRoutes[path] = Route{200, body, {}, false, 0}; }
    // Requests seen for path.
    int Hits(const QString& path) const { return FHits.value(path); }

private:
    void Serve(QTcpSocket* socket);
    QTcpServer FServer;
    QMap<QString, Route> FRoutes;
    QMap<QString, int> FHits;
};

// Deletes every value under the program's settings key.
void ClearAppSettings();

// UTF-16LE with a byte-order mark, as the news and update files are written.
QByteArray Utf16File(const QString& text);

// A PNG of the given size and colour.
QByteArray PngBytes(int width, int height, quint32 argb);

// Saves what widget shows into the build's screenshot folder as name.png.
void SaveScreenshot(QWidget& widget, const QString& name);

using testing_support::WaitFor;

} // namespace shell_testing
