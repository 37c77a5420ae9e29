#pragma once

// Output presets, the presets database (sections of groups of devices of
// presets, with icons and the user's recent, own and last choices) and the
// description of one conversion source.

#include "av/FFTypes.h"
#include "foundation/ZelProjectFile.h"
#include "media/qx_DvdRipping.h"
#include "platform/Geometry.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

class TBitmap32;
class TFFDecoder;
class TDevicePresets;
class TGroupDevices;
class TSectionGroups;
class TDatabasePresets;

// An entry of a list that owns some of its items and only refers to others.
template <class T> struct TListEntry {
    T* Ptr = nullptr;
    std::unique_ptr<T> Own; // set when the list owns Ptr
};

namespace qx_Presets {

enum TFrameSizeMode { fsmSize, fsmOriginalSize };
enum TFrameRateMode { frmRate, frmOriginalRate };
enum TVideoBitrateMode { vbmBitrate, vbmAuto };

// 1 + 0.8 * (a - 75600) / (921600 - 75600) for a = Width * Height (64-bit).
double FrameAreaFactor(int Width, int Height);
// CRC-32 (zlib's) of the text's UTF-16LE bytes.
quint32 TextCrc32(const QString& Text);
// The icon file name of a group, and of a device in a group.
QString GroupIconName(const QString& GroupName);
QString DeviceIconName(const QString& GroupName, const QString& FullName);

class TPreset {
public:
    explicit TPreset(TDevicePresets* AParent);

    TOutputOptions OO;
    TPoint FirstFrameSize;
    bool IsSetAutoSettings = false;
    TFrameSizeMode FrameSizeMode = fsmSize;
    TFrameRateMode FrameRateMode = frmRate;
    TVideoBitrateMode VideoBitrateMode = vbmBitrate;
    TDevicePresets* Parent = nullptr;
    bool Default = false;

    void CopyFrom(const TPreset* Preset);
    void LoadFromXML(ZelProjectFile::TProjectFile* XMLFile, TElementDocXML* ElementXML, const QString& ChildName);
    // The same from the preset's own element, found by the caller.
    void LoadFromElement(ZelProjectFile::TProjectFile* XMLFile, const TElementDocXML* Element);
    void SaveToXML(ZelProjectFile::TProjectFile* XMLFile, TElementDocXML* ElementXML, const QString& ChildName) const;
    QString GetName() const;
    std::array<QString, 2> GetInfoStrings() const;
    int GetQuality() const;
    void SetFrameSize(TPoint Size, float FrameRate);
};

} // namespace qx_Presets

using qx_Presets::TPreset;

class TDevicePresets {
public:
    explicit TDevicePresets(TGroupDevices* AParent);
    ~TDevicePresets();
    TDevicePresets(const TDevicePresets&) = delete;
    TDevicePresets& operator=(const TDevicePresets&) = delete;

    TGroupDevices* Parent = nullptr;
    QString FullName;
    QString ShortName;
    QString IconFile;
    QImage IconImage;

    const QString& MaxFrameSize() const { return FMaxFrameSize; }
    void SetMaxFrameSize(const QString& Value) { FMaxFrameSize = Value; }

    void LoadIcon();
    // The icon as a bitmap of 41 x 41 (SmallSize) or 60 x 60, proportions kept.
    bool SetIconTo(TBitmap32& Dst, bool SmallSize) const;
    // A raw pointer is a reference (never freed by the device); a handed-over
    // preset is owned.
    int AddPreset(TPreset* Preset);
    int AddPreset(std::unique_ptr<TPreset> Preset);
    TPreset* GetPreset(int Index) const;
    // Removes the entry without freeing the preset: an owned one is handed
    // back to the caller.
    std::unique_ptr<TPreset> DelPreset(int Index);
    void MovePreset(int OldIndex, int NewIndex);
    int CountPresets() const { return int(FPresets.size()); }
    void ClearPresets();
    int GetDefaultPreset() const;
    void SetDefaultPreset(int Index);
    void GetPresetNames(QStringList* Strings) const;
    void GetVideoCodecList(QStringList& Strings) const;
    void GetAudioCodecList(QStringList& Strings) const;
    void GetVideoSizeList(QStringList& Strings) const;
    void SaveToXML(ZelProjectFile::TProjectFile* XMLFile, TElementDocXML* ElementXML, int GroupIndex, int DeviceIndex);
    void LoadFromXML(ZelProjectFile::TProjectFile* XMLFile, TElementDocXML* ElementXML, int GroupIndex,
                     int DeviceIndex);
    // The same from the device's own element (nullptr: none), found by the caller.
    void LoadFromElement(ZelProjectFile::TProjectFile* XMLFile, const TElementDocXML* Element);
    void LoadFromFile(const QString& FileName, TSectionGroups* SectionGroups);
    void SaveToFile(const QString& FileName);
    void CopyFrom(const TDevicePresets* Device);
    void SetFrameSize(TPoint Size, float FrameRate, bool CheckSize);
    void UpdateMaxFrameSize();

private:
    std::vector<TListEntry<TPreset>> FPresets;
    QString FMaxFrameSize;
};

class TGroupDevices {
public:
    explicit TGroupDevices(TSectionGroups* AParent);
    ~TGroupDevices();
    TGroupDevices(const TGroupDevices&) = delete;
    TGroupDevices& operator=(const TGroupDevices&) = delete;

    QString Name;
    int Section = 0;
    TSectionGroups* Parent = nullptr;
    QString IconFile;
    QImage IconImage;

    void LoadIcon();
    int AddDevice(const QString& Name);
    // A raw pointer is a reference; a handed-over device is owned.
    int AddDevice(TDevicePresets* NewDevice);
    int AddDevice(std::unique_ptr<TDevicePresets> NewDevice);
    bool InsertDevice(int Index, TDevicePresets* NewDevice);
    bool MoveDevice(int OldIndex, int NewIndex);
    TDevicePresets* GetDevice(int Index) const;
    TDevicePresets* GetDevice(const QString& Name) const;
    bool DelDevice(int Index);
    bool DelDevice(const QString& Name);
    int CountDevices() const { return int(FDevices.size()); }
    int FindDevice(const QString& Name) const;
    int FindDevice(const TDevicePresets* Device) const;
    bool ClearDevices();
    void SaveToXML(ZelProjectFile::TProjectFile* XMLFile, TElementDocXML* ElementXML, int GroupIndex);
    void LoadFromXML(ZelProjectFile::TProjectFile* XMLFile, TElementDocXML* ElementXML, int GroupIndex);
    // The same from the group's own element (nullptr: none), found by the caller.
    void LoadFromElement(ZelProjectFile::TProjectFile* XMLFile, const TElementDocXML* Element);

private:
    std::vector<TListEntry<TDevicePresets>> FDevices;
};

class TSectionGroups {
public:
    explicit TSectionGroups(TDatabasePresets* Parent);
    ~TSectionGroups();
    TSectionGroups(const TSectionGroups&) = delete;
    TSectionGroups& operator=(const TSectionGroups&) = delete;

    const QString& DefaultGroup() const { return FDefaultGroup; }
    void SetDefaultGroup(const QString& Value) { FDefaultGroup = Value; }
    const QString& DefaultDevice() const { return FDefaultDevice; }
    void SetDefaultDevice(const QString& Value) { FDefaultDevice = Value; }
    TDatabasePresets* DatabaseParent() const { return FParent; }

    int AddGroup(const QString& Name);
    int AddGroup(std::unique_ptr<TGroupDevices> GroupDevices);
    TGroupDevices* GetGroup(int Index) const;
    bool DelGroup(int Index);
    int MoveGroup(int OldIndex, int NewIndex);
    int CountGroups() const { return int(FGroups.size()); }
    int FindGroup(const QString& Name) const;
    bool ClearGroups();
    TDevicePresets* GetDefaultDevice() const;
    // Takes a group out of the list without freeing it.
    std::unique_ptr<TGroupDevices> TakeGroup(int Index);

private:
    TDatabasePresets* FParent;
    std::vector<std::unique_ptr<TGroupDevices>> FGroups;
    QString FDefaultGroup, FDefaultDevice;
};

class TDatabasePresets {
public:
    TDatabasePresets();
    ~TDatabasePresets();
    TDatabasePresets(const TDatabasePresets&) = delete;
    TDatabasePresets& operator=(const TDatabasePresets&) = delete;

    std::unique_ptr<TDevicePresets> LastDevice;
    std::unique_ptr<TGroupDevices> GroupRecent;
    std::unique_ptr<TGroupDevices> GroupUser;
    std::unique_ptr<TGroupDevices> GroupForFind;

    int DefaultSection() const { return FDefaultSection; }
    void SetDefaultSection(int Value) { FDefaultSection = Value; }
    int CountSections() const { return int(FSections.size()); }
    TSectionGroups* SectionAt(int Index) const;

    int AddGroup(int Section, const QString& Name);
    TGroupDevices* GetGroup(int Section, int Index) const;
    bool DelGroup(int Section, int Index);
    int MoveGroup(int Section, int OldIndex, int NewIndex);
    int CountGroups(int Section) const;
    int FindGroup(int Section, const QString& Name) const;
    bool ClearGroups(int Section);
    bool MoveGroup(int OldSection, int NewSection, const QString& Name);
    bool ClearSections();
    bool GetGroups(QStringList& Strings, int Section, bool ShowAdditionals) const;
    bool GetDevices(QStringList& Strings, int Section, int IndexGroup, bool IndexShowAdditionals) const;
    void FindDevices(const QString& Str, int Category);
    void SetLastDevice(TDevicePresets* NewLastDevice);
    void SetLastDevice(int Section, const QString& GroupName, const QString& DeviceName);
    // Path and AppDataPath are folders with a trailing "/".
    void LoadFromPath(const QString& Path, const QString& AppDataPath);
    void SaveToPath(const QString& Path, const QString& AppDataPath);
    void LoadRecentAndUserGroups(const QString& Path);
    void SaveRecentAndUserGroups(const QString& Path);
    void RemoveFiles(const QString& Path, const TDatabasePresets* NewDataBase);

    // Makes the six sections when there are none (a catalogue built in code).
    void CreateSections();

private:
    std::vector<std::unique_ptr<TSectionGroups>> FSections;
    int FDefaultSection = -1;
};

// The audio choices of one conversion.
struct TAudioEncodeParams {
    int FirstAudioStream = -1;
    int DefaultAudioStream = -1;
    int ActiveAudioStream = -1;
    int Volume = 100;
    bool RemoveAudio = false;
    bool ReplaceAudio = false;
    QString ReplaceSounds;
};

// One conversion source as the decoder found it.
class TInputInfo {
public:
    TInputOptions IO;
    TFileStreamInfo FileStreamInfo;
    QString FormatName;
    TDVDItem DVDItem;
    std::vector<TVideoStreamInfo> VideoStreams;
    std::vector<TAudioStreamInfo> AudioStreams;
    TAudioEncodeParams AudioParams;

    void ReadFromDecoder(const TFFDecoder& Decoder, const TDVDItem* DVDItem);
    void GetAudioStreamsNames(QStringList& Items) const;
    void SetActiveAudioStream(int ItemIndex);
    void CopyFrom(const TInputInfo& Info);
};
