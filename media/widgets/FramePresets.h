#pragma once

// The preset chooser: the groups of one category (formats, telephones and
// players, web sites) on the left, the devices of the chosen group as icons
// on the right, a search field below. It owns the presets database, keeps
// the last device chosen in each category between runs and offers the two
// built-in targets (HD video, AVI).

#include "media/qx_Presets.h"
#include "media/widgets/QxStringGrid.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class TAppDataManager;

class TFramePagePresets : public QWidget {
public:
    explicit TFramePagePresets(QWidget* AOwner = nullptr);
    // Writes the last choices for the next run.
    ~TFramePagePresets() override;

    QListWidget* GroupsList;
    QWidget* PanelClient;
    TQxStringGrid* DevicesList;
    QWidget* PanelNoPresets;
    QLabel* LabelNoPresets;
    QWidget* PanelFind;
    QLabel* ImageSearch;
    QLineEdit* FindEdit;
    QTimer UpdateDevicesTimer;

    QString DatabaseFolder;
    std::unique_ptr<TDatabasePresets> DatabasePresets;
    int Category = -1;
    int SelectGroupIndex = -1;
    QString LastGroup;
    QString LastDevice;
    std::unique_ptr<TDevicePresets> LastFormatPresets;
    std::unique_ptr<TDevicePresets> LastDevicePresets;
    std::unique_ptr<TDevicePresets> LastSitePresets;
    std::function<void(TFramePagePresets* Sender)> OnDblClickDevice;

    // Loads the catalogue of the program folder and the user's own groups
    // ("Presets/" of the per-user folder), then the last choices.
    void LoadDataBase(TAppDataManager& AppDataManager);
    void FrameOnCreate();
    void SelectCategory(int CategoryIndex);
    void SelectGroup(int Index);
    // Chooses the device at Index of the shown group; False always.
    bool SelectDevice(int Index);
    void SetDeviceItemIndex(int X, int Y, bool ChangeTopRow);
    void SelectLastPresets();
    void LoadLastPresets();
    void SaveLastPresets();
    // The sixth device of the second group of formats; nullptr when none.
    TDevicePresets* GetAVIPresets() const;
    // A new HD device (720p default, 1080p) each call; the previous one is freed.
    TDevicePresets* GetHDPresets();
    // The last-choice copy of a category (0..2), nullptr for others.
    TDevicePresets* LastPresets(int ACategory) const;

    // The search field's prompt of a category and whether a text is one.
    static QString PromptText(int ACategory);
    static bool IsPromptText(const QString& Text);
    // Separator items of the group list and items drawn 4 pixels taller.
    bool IsSeparatorItem(int Index) const;
    bool IsTallItem(int Index) const;
    int GroupsListMeasureItem(int Index) const;

    // Handlers, as the controls call them.
    void FindEditChange();
    void FindEditEnter();
    void FindEditExit();
    void GroupsListMouseMove(QPoint At);
    void GroupsListClick();
    void UpdateDevicesTimerTimer();
    void DevicesListMouseMove(QPoint At);
    void DevicesListMouseLeave();
    void DevicesListMouseEnter();
    void DevicesListMouseUp(QPoint At);
    void DevicesListKeyDown(int Key);
    void DevicesListDblClick();
    void FrameResize();
    void DevicesListDrawCell(QPainter& Canvas, int ACol, int ARow, const QRect& Rect, bool Selected);
    void GroupsListDrawItem(QPainter& Canvas, int Index, const QRect& Rect, bool Selected);

protected:
    void resizeEvent(QResizeEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void FillGroupsList(const QStringList& Names);
    // The device of a grid cell of the shown group, nullptr for none.
    TDevicePresets* DeviceAtCell(int ACol, int ARow) const;
    void ScrollCellIntoView(int X, int Y);

    std::unique_ptr<TDevicePresets> LastHDPresets;
    bool FFilling = false;
};
