#pragma once

#include "platform/Geometry.h"

#include <QByteArray>
#include <QDateTime>
#include <QDialog>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;
class TBitmap32;
class TRegistry;
class TWebGet;

// The maker's news: every two days a short item is downloaded and, when it is
// new, active and meant for this program, shown in a small window.

// Whether a news item excluded by the value of an "IgnoreApp" line names
// this program's full variant ("velmora,full" in any letter case).
bool IsNewsIgnored(const QString& Value);

// Rect fitted to the aspect Width:Height, centred on the side that is cut;
// Rect itself when Width or Height is not positive.
TRect FitRectKeepAspect(const TRect& Rect, int Width, int Height);

// Whether the check is due at Now (the switch "ZelNewsCheck" not off, and the
// last download two or more days ago, or none).
bool NewsCheckDue(TRegistry& Registry, const QDateTime& Now);

// The value of Name in lines of the form Name=Value: the first line whose
// name matches ignoring case; empty when none does.
QString NewsValue(const QStringList& Params, const QString& Name);

// The news text between the first begin and the first end marker of the
// whole text, trimmed; empty when either is missing or they stand reversed.
QString NewsText(const QStringList& Params);

// A whole decimal number, optionally signed, and nothing else.
std::optional<int> PlainDecimal(const QString& text);

// The two downloads of one check, shown on the main thread when both are in.
class TThreadCheckNews : public QObject {
    Q_OBJECT
public:
    explicit TThreadCheckNews(QObject* parent = nullptr);
    ~TThreadCheckNews() override;

    // Starts both downloads; the object frees itself when done.
    void Execute();

    // The downloads; none when absent, failed or at most one byte long.
    std::optional<QByteArray> TextStream;
    std::optional<QByteArray> ImageStream;

private:
    void Downloaded();
    void DoTerminate();

    std::unique_ptr<TWebGet> FText;
    std::unique_ptr<TWebGet> FImage;
    int FPending = 0;
};

// Starts a news check when it is due at Now; the running check (it frees
// itself), or null when none was started.
TThreadCheckNews* StartNewsCheck(const QDateTime& Now = QDateTime::currentDateTime());

class TFormNews : public QDialog {
    Q_OBJECT
public:
    explicit TFormNews(QWidget* Owner);
    ~TFormNews() override;

    // Fills the window from the news lines and picture; false when the item
    // is not to be shown.
    bool FillNews(const QStringList* Params, const TBitmap32* Bitmap32);

    void ButtonURLClick();

    int FLastShowNewsId = -1;

    QWidget* PanelTitle;
    QLabel* ImageTitle;
    QLabel* LabelTitle;
    QLabel* Image32;
    QWidget* PanelTextNews;
    QLabel* LabelTextNews;
    QWidget* PanelBottom;
    QCheckBox* CheckBox;
    QPushButton* ButtonURL;
    QPushButton* ButtonClose;

private:
    void FormDestroy();
};
