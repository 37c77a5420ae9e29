// A scripted stand-in for the Encoder program, for the link's fault tests.
// VELMORA_FAKE_ENCODER names what it does after joining the link:
//   silent     never says hello
//   garbage    on a job list: a frame header no frame may carry
//   oversized  on a job list: a progress text longer than any allowed
//   stale      hello; on a job list: a report before "job list taken", a
//              report for a job it was not given, a bad state, a bad frame
//              size, then "job list taken" and a proper psFinish
//   badframes  hello; on a job list: "job list taken", previews of width 0
//              and of a size their pixels do not match, one good preview,
//              then a proper psFinish
#include "media/EncoderProtocol.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QtEndian>

#include <tuple>

using namespace EncoderProtocol;

namespace {

QByteArray Progress(int Link, int State)
{
    TProgressReport r;
    r.LinkObject = Link;
    r.State = State;
    r.TaskProgress = 100;
    r.TaskFileName = QStringLiteral("/nowhere/out.mp4");
    return Frame(msgProgress, TextPayload(ProgressText(r)));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    QByteArray mode = qgetenv("VELMORA_FAKE_ENCODER");
    QLocalSocket socket;
    socket.connectToServer(QString::fromLocal8Bit(argv[1]));
    if (!socket.waitForConnected(10000))
        return 1;
    QObject::connect(&socket, &QLocalSocket::disconnected, &app, &QCoreApplication::quit);
    if (mode == "silent")
        return app.exec();
    QByteArray pid(4, 0);
    qToLittleEndian<quint32>(quint32(QCoreApplication::applicationPid()), pid.data());
    socket.write(Frame(msgHello, pid));
    socket.flush();
    TFrameReader reader(false);
    QObject::connect(&socket, &QLocalSocket::readyRead, [&] {
        reader.Feed(socket.readAll());
        quint32 code;
        QByteArray payload;
        while (reader.Next(code, payload)) {
            if (code != cmdJobList)
                continue;
            if (mode == "garbage" || mode == "oversized") {
                socket.write(Frame(msgJobListTaken));
                QByteArray header(8, 0);
                qToLittleEndian<quint32>(mode == "garbage" ? 77u : quint32(msgProgress), header.data());
                qToLittleEndian<quint32>(mode == "garbage" ? 0xFFFFFFF0u : kMaxText + 2, header.data() + 4);
                socket.write(header + QByteArray(1024, 'x'));
                socket.flush();
                continue;
            }
            auto text = PayloadText(payload);
            int link = 0;
            if (text) {
                int at = text->indexOf(QStringLiteral("<LinkObject>"));
                link = text->mid(at + 12).section(u'<', 0, 0).toInt();
            }
            if (mode == "badframes") {
                socket.write(Frame(msgJobListTaken));
                socket.write(Progress(link, 2));
                for (auto [w, h, pixels] : {std::tuple{0, 576, 0}, {0, 0, 4}, {4, 9, 4}, {2, 2, 4}}) {
                    QByteArray picture(8 + 4 * pixels, char(0x40));
                    qToLittleEndian<quint32>(quint32(w), picture.data());
                    qToLittleEndian<quint32>(quint32(h), picture.data() + 4);
                    socket.write(Frame(msgPreview, picture));
                }
                socket.write(Progress(link, 5));
                socket.flush();
                continue;
            }
            socket.write(Progress(link, 5)); // before the list was taken
            socket.write(Frame(msgJobListTaken));
            socket.write(Progress(link + 1000, 5)); // not one of its jobs
            socket.write(Progress(link, 42));       // no such state
            socket.write(Frame(msgError, TextPayload(QStringLiteral("неполадка"))));
            socket.write(Progress(link, 5));
            QByteArray bad(8 + 16, 0);
            qToLittleEndian<quint32>(4, bad.data());
            qToLittleEndian<quint32>(9, bad.data() + 4); // says 4 x 9, carries 2 x 2
            socket.write(Frame(msgPreview, bad));
            socket.flush();
        }
    });
    return app.exec();
}
