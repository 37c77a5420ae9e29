/*
 * Gives the shell's tests a loopback web server with canned answers, a way to empty the settings,
 * ready-made file contents and screenshots. Each new connection goes to Serve, which gathers the
 * request, counts it and answers from the route stored for its path. All of this runs in Qt signal
 * handlers, so a test has to keep events running while it waits. Routes are looked up when a
 * request is complete, so they must be set before that.
 */
#include "ShellTestSupport.h"

#include "foundation/AppRegistry.h"
#include "platform/Registry.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTcpSocket>
#include <QWidget>

#include <memory>

namespace shell_testing {

TestHttpServer::TestHttpServer()
{
    // Port 0 lets the system pick a free port, which Base reads back.
    FServer.listen(QHostAddress::LocalHost, 0);
    connect(&FServer, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket* socket = FServer.nextPendingConnection()) {
            socket->setParent(this);
            Serve(socket);
        }
    });
}

QString TestHttpServer::Base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(FServer.serverPort());
}

void TestHttpServer::Serve(QTcpSocket* socket)
{
    // What a connection keeps is held by the handlers that use it, and goes
    // with them when the socket or the server goes, whichever is first.
    const auto request = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
        request->append(socket->readAll());
        // Waits for the blank line that ends the headers, as they may arrive in pieces. The DONE
        // mark makes later data on the same connection be ignored.
        if (!request->contains("\r\n\r\n") || request->startsWith("DONE"))
            return;
        const QList<QByteArray> first = request->left(request->indexOf("\r\n")).split(' ');
        request->prepend("DONE");
        // "GET /a HTTP/1.1" gives /a; a line without a second word gives an empty path.
        const QString path = QString::fromLatin1(first.value(1));
        // Counted before the lookup, so unknown and silent paths count too.
        ++FHits[path];
        if (!FRoutes.contains(path)) {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        const Route route = FRoutes.value(path);
        if (route.Silent)
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(route.Status) + " X\r\nConnection: close\r\n";
        for (const auto& [name, value] : route.Headers)
            head += name + ": " + value + "\r\n";
        if (route.StreamBytes == 0)
            head += "Content-Length: " + QByteArray::number(route.Body.size()) + "\r\n";
        socket->write(head + "\r\n");
        if (route.StreamBytes == 0) {
            socket->write(route.Body);
            socket->disconnectFromHost();
            return;
        }
        // Streams filler as fast as the reader takes it, until it gives up.
        const auto left = std::make_shared<qint64>(route.StreamBytes);
        const auto more = [socket, left] {
            const QByteArray chunk(256 * 1024, 'x');
            // Keeps at most about 1 MiB queued and resumes on bytesWritten. 300 KiB goes out as
            // 256 and then 44.
            while (*left > 0 && socket->bytesToWrite() < 1024 * 1024) {
                socket->write(chunk.left(qMin<qint64>(chunk.size(), *left)));
                *left -= qMin<qint64>(chunk.size(), *left);
            }
            if (*left == 0)
                socket->disconnectFromHost();
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
    });
}

void ClearAppSettings()
{
    TRegistry registry;
    if (!OpenAppRegistryKey(&registry))
        return;
    for (const QString& name : registry.GetValueNames())
        registry.DeleteValue(name);
}

QByteArray Utf16File(const QString& text)
{
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : text) {
        // Low byte first: U+041F becomes 1F 04.
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

QByteArray PngBytes(int width, int height, quint32 argb)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(argb);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void SaveScreenshot(QWidget& widget, const QString& name)
{
    const QString folder = QStringLiteral(VELMORA_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    widget.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace shell_testing
