// The disc studio's entry point.
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The main window is not built yet; say so rather than pretend to start.
    QTextStream(stderr) << QString::fromUtf8(
        "Велмора: главное окно программы ещё не готово, показывать пока нечего.\n"
        "Velmora: the main window is not built yet; there is nothing to show.\n");
    return 2;
}
