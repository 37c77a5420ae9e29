/*
 * Builds the control XML for spumux and dvdauthor from lists of menus and titles, then runs these
 * tools as child processes. Spumux goes first, once per menu, because dvdauthor reads the videos
 * it writes. The steps share one error text: while it is empty the work goes on, and the first
 * tool run that fills it ends the work. A run waits in a nested event loop, so other handlers, a
 * stop request among them, can arrive while a tool works. Tool output is cut into lines for the
 * log, and a line starting with "err" becomes the error text.
 */
#include "media/ZelDvdUtils.h"

#include "platform/Exceptions.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamWriter>

#include <algorithm>

namespace {

// A spumux button whose y is odd may show on the wrong field: y is evened
// outward, staying inside the frame.
int EvenDown(int Y)
{
    // 101 becomes 100 and 100 stays; a negative y ends at 0.
    return std::max(0, Y - (Y & 1));
}

int EvenUp(int Y, int Height)
{
    // Clamping comes before rounding, so with an even Height the result cannot pass the frame: for
    // 576, 203 gives 204 and 577 gives 576.
    int y = std::min(Y, Height); // frame heights are even
    return y + (y & 1);
}

QString Located(const QString& Program)
{
    // An absolute path is taken as it is or refused; a bare name is searched for in PATH. An empty
    // result means not found, which RunTool turns into an exception.
    if (QFileInfo(Program).isAbsolute())
        return QFileInfo(Program).isExecutable() ? Program : QString();
    return QStandardPaths::findExecutable(Program);
}

} // namespace

void TDVDAuthorMenu::AddButton(std::unique_ptr<TDvdAuthorButton> DvdButton)
{
    if (DvdButton)
        FListButtons.push_back(std::move(DvdButton));
}

TDvdAuthorButton* TDVDAuthorMenu::GetButton(int Index) const
{
    // The menu keeps ownership of the button; an index out of range gives null.
    return Index >= 0 && Index < GetCountButtons() ? FListButtons[size_t(Index)].get() : nullptr;
}

TDvdAuthor::TDvdAuthor() = default;

TDvdAuthor::~TDvdAuthor()
{
    Stop();
    ClearTitles();
    ClearMenus();
}

void TDvdAuthor::AddMenu(std::unique_ptr<TDVDAuthorMenu> Menu)
{
    if (Menu)
        FListMenus.push_back(std::move(Menu));
}

TDVDAuthorMenu* TDvdAuthor::GetMenu(int Index) const
{
    return Index >= 0 && Index < GetCountMenus() ? FListMenus[size_t(Index)].get() : nullptr;
}

void TDvdAuthor::AddTitle(std::unique_ptr<TDvdAuthorTitle> Title)
{
    if (Title)
        FListTitles.push_back(std::move(Title));
}

TDvdAuthorTitle* TDvdAuthor::GetTitle(int Index) const
{
    return Index >= 0 && Index < GetCountTitles() ? FListTitles[size_t(Index)].get() : nullptr;
}

QByteArray TDvdAuthor::SpumuxXml(const TDVDAuthorMenu& Menu) const
{
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("subpictures"));
    w.writeStartElement(QStringLiteral("stream"));
    w.writeStartElement(QStringLiteral("spu"));
    w.writeAttribute(QStringLiteral("start"), QStringLiteral("00:00:00.00"));
    // A picture without a file name is left out instead of being written as an empty attribute.
    if (!Menu.MenuImagesNormal.isEmpty())
        w.writeAttribute(QStringLiteral("image"), Menu.MenuImagesNormal);
    if (!Menu.MenuImagesMove.isEmpty())
        w.writeAttribute(QStringLiteral("highlight"), Menu.MenuImagesMove);
    if (!Menu.MenuImagesDown.isEmpty())
        w.writeAttribute(QStringLiteral("select"), Menu.MenuImagesDown);
    // Black pixels of the highlight pictures let the menu video show through.
    w.writeAttribute(QStringLiteral("transparent"), QStringLiteral("000000"));
    w.writeAttribute(QStringLiteral("force"), QStringLiteral("yes"));
    for (int i = 0; i < Menu.GetCountButtons(); ++i) {
        const TDvdAuthorButton* b = Menu.GetButton(i);
        w.writeStartElement(QStringLiteral("button"));
        w.writeAttribute(QStringLiteral("name"), b->Name);
        // Left and right are limited to the frame but not evened, since the field problem concerns
        // y alone. A button from 101 to 203 in y is written as 100 to 204.
        w.writeAttribute(QStringLiteral("x0"), QString::number(std::max(0, b->Rect.Left)));
        w.writeAttribute(QStringLiteral("y0"), QString::number(EvenDown(b->Rect.Top)));
        w.writeAttribute(QStringLiteral("x1"), QString::number(std::min(720, b->Rect.Right)));
        w.writeAttribute(QStringLiteral("y1"), QString::number(EvenUp(b->Rect.Bottom, FrameHeight())));
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

QByteArray TDvdAuthor::DvdauthorXml() const
{
    const QString format = VideoFormat == davfNTSC ? QStringLiteral("ntsc") : QStringLiteral("pal");
    // Shared by the menus and the titles, so that format and aspect agree throughout the control
    // file.
    auto video = [&](QXmlStreamWriter& w) {
        w.writeStartElement(QStringLiteral("video"));
        w.writeAttribute(QStringLiteral("format"), format);
        if (AspectRatio == daar4_3) {
            w.writeAttribute(QStringLiteral("aspect"), QStringLiteral("4:3"));
        } else {
            w.writeAttribute(QStringLiteral("aspect"), QStringLiteral("16:9"));
            w.writeAttribute(QStringLiteral("widescreen"), QStringLiteral("nopanscan"));
        }
        w.writeEndElement();
    };
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("dvdauthor"));
    w.writeStartElement(QStringLiteral("vmgm"));
    if (!FListMenus.empty()) {
        w.writeStartElement(QStringLiteral("menus"));
        video(w);
        w.writeStartElement(QStringLiteral("pgc"));
        // The disc's top-level menu has no picture of its own; it passes straight on to the menus
        // of the titleset.
        w.writeTextElement(QStringLiteral("pre"), QStringLiteral("jump titleset 1 menu;"));
        w.writeEndElement();
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("titleset"));
    if (!FListMenus.empty()) {
        w.writeStartElement(QStringLiteral("menus"));
        video(w);
        // The menu added first becomes the root menu, the one the jump above lands on, so the
        // order of AddMenu calls matters.
        bool first = true;
        for (const auto& menu : FListMenus) {
            w.writeStartElement(QStringLiteral("pgc"));
            if (first)
                w.writeAttribute(QStringLiteral("entry"), QStringLiteral("root"));
            first = false;
            for (int i = 0; i < menu->GetCountButtons(); ++i) {
                const TDvdAuthorButton* b = menu->GetButton(i);
                w.writeStartElement(QStringLiteral("button"));
                // The name must equal the one SpumuxXml wrote: by it dvdauthor ties this command
                // to the rectangle in the menu video.
                w.writeAttribute(QStringLiteral("name"), b->Name);
                w.writeCharacters(b->Command);
                w.writeEndElement();
            }
            w.writeStartElement(QStringLiteral("vob"));
            w.writeAttribute(QStringLiteral("file"), menu->MenuDst);
            // The menu holds after its video has played until the viewer picks a button.
            w.writeAttribute(QStringLiteral("pause"), QStringLiteral("inf"));
            w.writeEndElement();
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeStartElement(QStringLiteral("titles"));
    video(w);
    for (const auto& title : FListTitles) {
        w.writeStartElement(QStringLiteral("pgc"));
        w.writeStartElement(QStringLiteral("vob"));
        w.writeAttribute(QStringLiteral("file"), title->TitleFile);
        w.writeEndElement();
        if (!title->TitleCommand.isEmpty())
            w.writeTextElement(QStringLiteral("post"), title->TitleCommand);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

void TDvdAuthor::GenerateDVD()
{
    // Each run starts afresh: an old error would block dvdauthor below, and an old stop flag would
    // end the run at its first tool.
    Errors.clear();
    FStopped = false;
    if (!FListMenus.empty())
        RunSpumux();
    if (Errors.isEmpty())
        RunDvdauthor();
}

void TDvdAuthor::Stop()
{
    // The flag is set even when no process is running, so that RunTool refuses the next one.
    // Killing a running tool makes it finish, which ends the wait in RunTool.
    FStopped = true;
    if (FProcess && FProcess->state() != QProcess::NotRunning)
        FProcess->kill();
}

QString TDvdAuthor::WriteControlFile(const QString& Name, const QByteArray& Xml) const
{
    QString path = QDir(TempPath).filePath(Name);
    QFile f(path);
    // The flush brings out a failed write, such as on a full disk, here and not later as a
    // puzzling tool error. The file is closed on return, before the tool reads it.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(Xml) != Xml.size() || !f.flush())
        throw Exception(QStringLiteral("Не удалось записать файл \"%1\"").arg(path));
    return path;
}

void TDvdAuthor::RunSpumux()
{
    try {
        int n = 0;
        for (const auto& menu : FListMenus) {
            ++n;
            QString xml = WriteControlFile(QStringLiteral("spumux_%1.xml").arg(n), SpumuxXml(*menu));
            // The menu video goes in through stdin and comes out with its buttons through stdout,
            // hence the two file names.
            RunTool(SpumuxProgram, {QStringLiteral("-m"), QStringLiteral("dvd"), xml}, menu->MenuSrc, menu->MenuDst,
                    QStringLiteral("PlxSpumux.PlxGenerate = false"));
            if (!Errors.isEmpty())
                return;
        }
    } catch (const Exception& e) {
        // Exceptions end here as text, so the caller of GenerateDVD has one place to look for
        // failures.
        Errors = e.ClassName() + QStringLiteral(": ") + e.Message();
    }
}

void TDvdAuthor::RunDvdauthor()
{
    try {
        QString xml = WriteControlFile(QStringLiteral("dvdauthor.xml"), DvdauthorXml());
        // With no input or output file, RunTool gives dvdauthor an empty stdin and collects both
        // its output channels.
        RunTool(DvdauthorProgram, {QStringLiteral("-o"), DvdPath, QStringLiteral("-x"), xml}, QString(), QString(),
                QStringLiteral("PlxDvdauthorPgc.PlxGenerate = false"));
    } catch (const Exception& e) {
        Errors = e.ClassName() + QStringLiteral(": ") + e.Message();
    }
}

void TDvdAuthor::RunTool(const QString& Program, const QStringList& Args, const QString& InFile, const QString& OutFile,
                         const QString& StartError)
{
    const QString name = QFileInfo(Program).fileName();
    const QString path = Located(Program);
    if (path.isEmpty())
        throw Exception(
            StartError +
            QStringLiteral(" (не найдена программа %1; её устанавливает пакет Debian \"dvdauthor\")").arg(name));
    // Catches a stop that came while there was no process to kill.
    if (FStopped) {
        Errors = QStringLiteral("Создание DVD остановлено.");
        return;
    }
    // A missing input would otherwise read as a tool that failed to start.
    if (!InFile.isEmpty() && !QFileInfo(InFile).isFile())
        throw Exception(StartError + QStringLiteral(" (нет файла \"%1\")").arg(InFile));
    QProcess process;
    process.setProgram(path);
    process.setArguments(Args);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The spumux control file names no video format, so it is handed over through the environment.
    env.insert(QStringLiteral("VIDEO_FORMAT"),
               VideoFormat == davfNTSC ? QStringLiteral("NTSC") : QStringLiteral("PAL"));
    process.setProcessEnvironment(env);
    if (!TempPath.isEmpty())
        process.setWorkingDirectory(TempPath);
    // Without an input file the tool reads end of file at once and cannot wait for input.
    if (!InFile.isEmpty())
        process.setStandardInputFile(InFile);
    else
        process.setStandardInputFile(QProcess::nullDevice());
    if (!OutFile.isEmpty())
        process.setStandardOutputFile(OutFile, QIODevice::Truncate);
    else
        process.setProcessChannelMode(QProcess::MergedChannels);

    // Both belong to a single run: a leftover half line or error mark must not colour the next
    // tool's result.
    FPending.clear();
    FErrLine = false;
    QEventLoop loop;
    // spumux writes the video to stdout and talks on stderr; dvdauthor
    // talks on both, merged into stdout.
    auto read = [&] {
        AddOutput(OutFile.isEmpty() ? process.readAllStandardOutput() : process.readAllStandardError());
    };
    // The loop is the context of these connections and is destroyed before the process, so no
    // handler runs while the process is torn down.
    QObject::connect(&process, &QProcess::readyReadStandardError, &loop, read);
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, read);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // A program that fails to start never emits finished, so the loop would wait forever. Other
    // errors are ignored here: after a crash finished still comes.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            loop.quit();
    });
    FProcess = &process;
    fwork = true;
    process.start();
    // A start can fail at once, inside start(). The quit would then come before exec() and be
    // lost, so the loop is not entered.
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    fwork = false;
    FProcess = nullptr;
    // Takes what is still buffered when the process has ended.
    read();
    // A last line without a line end would otherwise be missing from the log, and with it perhaps
    // the error.
    if (!FPending.isEmpty()) {
        AddLine(QString::fromLocal8Bit(FPending));
        FPending.clear();
    }
    if (process.error() == QProcess::FailedToStart)
        throw Exception(StartError + QStringLiteral(" (не удалось запустить %1: %2)").arg(name, process.errorString()));
    // Tested before the exit status, because a killed process counts as crashed and a stop would
    // be reported as a crash.
    if (FStopped) {
        Errors = QStringLiteral("Создание DVD остановлено.");
        return;
    }
    // A tool that dies or fails without an "ERR" line must not pass for one
    // that made the folder.
    if (process.exitStatus() == QProcess::CrashExit) {
        // The tool's own error line says more than this general text, so it is kept.
        if (!FErrLine)
            Errors = QStringLiteral("Программа %1 аварийно завершилась.").arg(name);
    } else if (process.exitCode() != 0 && !FErrLine) {
        Errors = QStringLiteral("Программа %1 завершилась с ошибкой (код %2).").arg(name).arg(process.exitCode());
    }
}

void TDvdAuthor::AddOutput(const QByteArray& Bytes)
{
    // Output arrives in arbitrary pieces: "INFO: a\nER" followed by "R: b\n" gives the lines
    // "INFO: a" and "ERR: b". The unfinished rest waits here for the next piece.
    FPending += Bytes;
    for (;;) {
        qsizetype end = -1;
        // A carriage return ends a line too, so progress text that rewrites itself is split up.
        // The empty line inside "\r\n" is dropped below.
        for (qsizetype i = 0; i < FPending.size(); ++i)
            if (FPending[i] == '\n' || FPending[i] == '\r') {
                end = i;
                break;
            }
        if (end < 0)
            return;
        QByteArray line = FPending.left(end);
        FPending.remove(0, end + 1);
        if (!line.isEmpty())
            AddLine(QString::fromLocal8Bit(line));
    }
}

void TDvdAuthor::AddLine(const QString& Line)
{
    FLog << Line;
    // Case does not matter, and of several such lines the last one stays as the error. It fails
    // the run even when the tool exits with code 0.
    if (Line.left(3).toLower() == QLatin1String("err")) {
        Errors = Line;
        FErrLine = true;
    }
}
