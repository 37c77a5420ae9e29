#include "platform/RussianQt.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace {

void InstallAtStart()
{
    InstallRussianQtTexts();
}

} // namespace

void UseRussianQt()
{
    // The language a desktop's own file dialog takes its texts in, when the
    // desktop offers one in place of Qt's.
    qputenv("LANGUAGE", "ru");
    // Run by the application object's constructor (at once when it exists).
    qAddPreRoutine(&InstallAtStart);
}

QTranslator* InstallRussianQtTexts()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QLocale::setDefault(russian);
    // "qt" names the catalogue that brings qtbase's and the other modules' texts.
    auto translator = std::make_unique<QTranslator>(app);
    if (!translator->load(russian, QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator.get()))
        return nullptr;
    return translator.release();
}
