// The Encoder program: converts the job lists the main program sends it over
// the local link named by its one argument.
#include "media/EncoderSession.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    TEncoderSession session;
    if (!session.Open(QString::fromLocal8Bit(argv[1])))
        return 1;
    return app.exec();
}
