#pragma once

// Places for the conversion page's tests: the program folder with the shipped
// catalogue and the Encoder, a private per-user data folder, and screenshots.

#include "foundation/ZelAppDataUtils.h"
#include "media/tests/EncodeRunTest.h"

#include <QDir>
#include <QWidget>

#include <memory>

namespace widget_test {

// The program folder, a private runtime folder and a private per-user data
// folder for the lifetime of the object.
class Places {
public:
    Places() : FSavedData(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", FData.Path().toLocal8Bit());
        AppData = std::make_unique<TAppDataManager>(QStringLiteral("Velmora"));
    }
    ~Places()
    {
        AppData.reset();
        qputenv("XDG_DATA_HOME", FSavedData);
    }
    QString DataPath() const { return FData.Path(); }

    std::unique_ptr<TAppDataManager> AppData;

private:
    encode_run::TestPlaces FPlaces;
    testing_support::TempFolder FData;
    QByteArray FSavedData;
};

// Saves a picture of the widget into the build's screenshot folder for a
// person to look at.
inline void Screenshot(QWidget& Widget, const QString& Name)
{
    QDir().mkpath(QStringLiteral(VELMORA_SCREENSHOT_DIR));
    Widget.grab().save(QStringLiteral(VELMORA_SCREENSHOT_DIR "/") + Name + QStringLiteral(".png"));
}

} // namespace widget_test
