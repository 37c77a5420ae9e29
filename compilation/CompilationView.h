#pragma once

// What the compilation controller shows around the docked page's file list:
// the path box, the history buttons, the size labels, the waiting panel and
// the empty-list hint. The page binds its widgets to these values (each
// change is signalled); the controller and the tests work on them without
// any widget.

#include <QObject>
#include <QString>

class TCompilationView : public QObject {
    Q_OBJECT
public:
    explicit TCompilationView(QObject* Parent = nullptr) : QObject(Parent) {}

    // The path box: the disc path of the shown folder ("\A\B").
    const QString& PathText() const { return FPathText; }
    void SetPathText(const QString& Value);

    bool BackEnabled() const { return FBackEnabled; }
    bool ForwardEnabled() const { return FForwardEnabled; }
    void SetBackEnabled(bool Value);
    void SetForwardEnabled(bool Value);

    // Used size and free space under the disc-fill bar; the free-space
    // colour is a TColor ($00BBGGRR).
    const QString& UsedSizeText() const { return FUsedSizeText; }
    void SetUsedSizeText(const QString& Value);
    const QString& FreeSizeText() const { return FFreeSizeText; }
    quint32 FreeSizeColor() const { return FFreeSizeColor; }
    void SetFreeSize(const QString& Text, quint32 Color);

    bool WaitPanelVisible() const { return FWaitPanelVisible; }
    void SetWaitPanelVisible(bool Value);

    // The empty-list hint drawn over the list: nothing, one line, or two.
    const QString& HintText() const { return FHintText; }
    const QString& HintSecondLine() const { return FHintSecondLine; }
    void SetHint(const QString& First, const QString& Second);

    // The autorun page's two path boxes.
    const QString& AutorunProgramText() const { return FAutorunProgramText; }
    void SetAutorunProgramText(const QString& Value);
    const QString& AutorunIconText() const { return FAutorunIconText; }
    void SetAutorunIconText(const QString& Value);

signals:
    void PathTextChanged(const QString& Text);
    void NavigationChanged();
    void SizeTextsChanged();
    void WaitPanelChanged(bool Visible);
    void HintChanged();
    void AutorunTextsChanged();
    // The list should take the keyboard focus.
    void FocusListRequested();
    // In-place editing of the name in that row should start.
    void EditRequested(int Row);

private:
    QString FPathText;
    bool FBackEnabled = false;
    bool FForwardEnabled = false;
    QString FUsedSizeText;
    QString FFreeSizeText;
    quint32 FFreeSizeColor = 0;
    bool FWaitPanelVisible = false;
    QString FHintText;
    QString FHintSecondLine;
    QString FAutorunProgramText;
    QString FAutorunIconText;
};
