#pragma once

// Turns finished menu videos and converted titles into a DVD-video folder with
// the dvdauthor package's tools: per menu a spumux control file that puts the
// buttons and their highlight pictures into the menu video, then one
// dvdauthor control file for the whole disc. The tools run as child processes
// with argument lists while the caller's event loop keeps running; every line
// they print goes to Log, and a line beginning "err" (any case) becomes Errors.

#include "platform/Geometry.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QProcess;

enum TDvdAuthorAspectRatio : int { daar16_9 = 0, daar4_3 = 1 };
// The TV norm of the disc; dvdauthor needs it for menus without video of
// their own (the video manager's).
enum TDvdAuthorVideoFormat : int { davfPAL = 0, davfNTSC = 1 };

class TDvdAuthorButton {
public:
    // Shared by the spumux and dvdauthor steps.
    QString Name;
    // The DVD command run when the button is activated.
    QString Command;
    // In pixels of the menu picture; Right and Bottom one past the button.
    TRect Rect;
};

class TDVDAuthorMenu {
public:
    TDVDAuthorMenu() = default;
    ~TDVDAuthorMenu() { ClearButtons(); }
    TDVDAuthorMenu(const TDVDAuthorMenu&) = delete;
    TDVDAuthorMenu& operator=(const TDVDAuthorMenu&) = delete;

    // The menu video to put the buttons into, and the one spumux writes.
    QString MenuSrc;
    QString MenuDst;
    // The highlight pictures of the normal, selected and activated state.
    QString MenuImagesNormal;
    QString MenuImagesMove;
    QString MenuImagesDown;

    // A missing button is ignored.
    void AddButton(std::unique_ptr<TDvdAuthorButton> DvdButton);
    TDvdAuthorButton* GetButton(int Index) const;
    int GetCountButtons() const { return int(FListButtons.size()); }
    void ClearButtons() { FListButtons.clear(); }

private:
    std::vector<std::unique_ptr<TDvdAuthorButton>> FListButtons;
};

class TDvdAuthorTitle {
public:
    // The title's MPEG file.
    QString TitleFile;
    // The DVD command run when the title ends.
    QString TitleCommand = QStringLiteral("call menu;");
};

class TDvdAuthor {
public:
    TDvdAuthor();
    ~TDvdAuthor();
    TDvdAuthor(const TDvdAuthor&) = delete;
    TDvdAuthor& operator=(const TDvdAuthor&) = delete;

    // Every line the tools printed.
    const QStringList& Log() const { return FLog; }

    // Empty after GenerateDVD when the folder was made.
    QString Errors;
    // Where the control files are written.
    QString TempPath;
    // The target folder (VIDEO_TS and AUDIO_TS are made in it).
    QString DvdPath;
    TDvdAuthorAspectRatio AspectRatio = daar16_9;
    TDvdAuthorVideoFormat VideoFormat = davfPAL;
    // The tools; found on the PATH unless a path is given.
    QString SpumuxProgram = QStringLiteral("spumux");
    QString DvdauthorProgram = QStringLiteral("dvdauthor");

    void AddMenu(std::unique_ptr<TDVDAuthorMenu> Menu);
    TDVDAuthorMenu* GetMenu(int Index) const;
    int GetCountMenus() const { return int(FListMenus.size()); }
    void ClearMenus() { FListMenus.clear(); }
    void AddTitle(std::unique_ptr<TDvdAuthorTitle> Title);
    TDvdAuthorTitle* GetTitle(int Index) const;
    int GetCountTitles() const { return int(FListTitles.size()); }
    void ClearTitles() { FListTitles.clear(); }

    // The spumux step for every menu (when there are menus), then, unless it
    // failed, the dvdauthor step. Never raises: the outcome is Errors.
    void GenerateDVD();
    // Ends a running tool at once (the build was stopped); the step then
    // fails.
    void Stop();
    // A tool is running.
    bool Working() const { return fwork; }

    // The control files as written, for a menu and for the disc.
    QByteArray SpumuxXml(const TDVDAuthorMenu& Menu) const;
    QByteArray DvdauthorXml() const;

private:
    void RunSpumux();
    void RunDvdauthor();
    // Runs the tool until it ends, serving the event loop; raises when it
    // cannot start (StartError is the text kept from the authoring library)
    // and sets Errors when it fails.
    void RunTool(const QString& Program, const QStringList& Args, const QString& InFile, const QString& OutFile,
                 const QString& StartError);
    void AddOutput(const QByteArray& Bytes);
    void AddLine(const QString& Line);
    QString WriteControlFile(const QString& Name, const QByteArray& Xml) const;
    int FrameHeight() const { return VideoFormat == davfNTSC ? 480 : 576; }

    QStringList FLog;
    std::vector<std::unique_ptr<TDvdAuthorTitle>> FListTitles;
    std::vector<std::unique_ptr<TDVDAuthorMenu>> FListMenus;
    QPointer<QProcess> FProcess;
    bool fwork = false;
    bool FStopped = false;
    // What the tool printed after its last line end.
    QByteArray FPending;
    bool FErrLine = false;
};
