/*
 * Drives the task wizard through a real main window against virtual drives, so a test can press
 * buttons, drop files and then inspect the resulting disc. Drives are added first, then MakeWindow
 * builds the form and its hosting; Open, Drop and Next work on that pair and need it to exist.
 * Failed checks in the helpers are EXPECTs, so the test carries on after them.
 */
#include "WizardTestSupport.h"

#include "engine/MmcCommands.h"
#include "engine/tests/ImageTestSupport.h"
#include "foundation/UserFolders.h"
#include "foundation/ZelAppUtils.h"
#include "shell/ShellParts.h"
#include "shell/WizardPage.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

namespace wizardtest {

OwnDataFolder::OwnDataFolder() : FOld(qgetenv("XDG_DATA_HOME"))
{
    // The body runs after FOld has captured the previous value, which the destructor puts back.
    qputenv("XDG_DATA_HOME", QFile::encodeName(FFolder.Path()));
}

OwnDataFolder::~OwnDataFolder()
{
    qputenv("XDG_DATA_HOME", FOld);
}

WizardRoad::WizardRoad()
{
    RegisterShellParts();
    // The handler captures this, so the destructor has to replace it before the fixture's memory
    // goes.
    SetPowerOffHandler([this] {
        ++powerOffs;
        return powerOffAnswer;
    });
}

WizardRoad::~WizardRoad()
{
    // The hosting was built on a reference to the form, so it goes first.
    hosting.reset();
    form.reset();
    SetPowerOffHandler({});
    // What the shell offered at start goes with the test.
    for (int mode : {0, 1, 2, 9, 10})
        UnregisterWizardPage(mode);
    TMainForm::SetDialogOpener(TMainDialog::EraseDisc, nullptr);
    SetEraseDiscDialogLauncher({});
}

vdrive::VirtualDrive WizardRoad::AddDrive(const QString& Name, vdrive::MediumKind Kind)
{
    vdrive::VirtualDrive d = drives.Add(Name);
    // Emptying the drive first means that kind None simply leaves it without a disc.
    d.RemoveMedium();
    if (Kind != vdrive::MediumKind::None) {
        EXPECT_TRUE(d.InsertBlank(Kind));
    }
    return d;
}

void WizardRoad::MakeWindow()
{
    form = std::make_unique<TMainForm>();
    form->TimerShowNews->stop();
    form->TimerCheckUpdates->stop();
    hosting = std::make_unique<TWizardHosting>(*form);
    form->SetWizardFrame(hosting.get());
    form->resize(956, 720);
    form->show();
}

TFormWizard* WizardRoad::Open(QToolButton* TMainForm::*Button)
{
    // Qt ignores click() on a disabled button, so no new wizard would come from this press.
    EXPECT_TRUE((form.get()->*Button)->isEnabled());
    (form.get()->*Button)->click();
    return hosting->Wizard();
}

void WizardRoad::Drop(const QStringList& Paths)
{
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : Paths)
        urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    const QPoint at(form->width() / 2, form->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.get(), &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.get(), &drop);
    // Qt's drag and drop events only borrow the mime data, so it must outlive both of them and be
    // freed here.
    delete mime;
}

void WizardRoad::Next()
{
    W().ButtonNext->click();
}

void WizardRoad::NextAndWaitForFinish()
{
    Next();
    // W() dereferences the hosted wizard, hence the null test before it on every poll.
    EXPECT_TRUE(testing_support::WaitFor([&] { return hosting->Wizard() && W().WizardPage() == 3; }))
        << "page " << W().WizardPage() << "; " << Messages().join(QStringLiteral(" | ")).toStdString();
}

QStringList WizardRoad::Messages() const
{
    QStringList out;
    for (const auto& a : prompt.asked)
        out << a.text;
    return out;
}

bool WizardRoad::TrayOpened(int Drive) const
{
    // The drive state is the process's: a second handle sees the tray as the wizard left it.
    auto device = drivetest::Selected(Drive);
    // Sense 3A/02 is the SCSI code for no medium with the tray open; a closed empty tray gives
    // another qualifier. The sense is read only after the command has failed.
    return !TestUnitReady(*device) && device->LastSenseInfo.AddSenseCode == 0x3A &&
           device->LastSenseInfo.AddSenQual == 0x02;
}

QString WizardRoad::Dump(const vdrive::VirtualDrive& Drive)
{
    // The counter gives dump0.iso, dump1.iso and so on, so a later dump leaves earlier ones in
    // place.
    const QString path = out.File(QStringLiteral("dump%1.iso").arg(FDumps++));
    EXPECT_TRUE(Drive.DumpImage(path));
    return path;
}

QString WizardRoad::JolietLabel(const QString& Image)
{
    QFile f(Image);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray image = f.read(64 * 2048);
    // ISO 9660 volume descriptors start at sector 16, and type 0xFF ends the set.
    for (quint32 n = 16; n < 64; ++n) {
        const QByteArray s = imagetest::Sector(image, n);
        if (s.size() < 2048 || quint8(s[0]) == 0xFF)
            break;
        // A supplementary descriptor with a UCS-2 escape is the Joliet one.
        if (quint8(s[0]) == 2 && s.mid(88, 2) == QByteArray("%/")) {
            QString label;
            // The label field is 32 bytes of big-endian pairs, at most 16 characters: 0x00 0x41
            // becomes "A".
            for (int i = 40; i < 72; i += 2)
                label += QChar(ushort((quint8(s[i]) << 8) | quint8(s[i + 1])));
            while (label.endsWith(QChar(0)) || label.endsWith(QLatin1Char(' ')))
                label.chop(1);
            return label;
        }
    }
    return {};
}

} // namespace wizardtest
