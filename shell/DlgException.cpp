/*
 * Shows an error report: a fixed request to the user, a read-only text with the details, and a
 * button that opens the support page. LoadException fills the text and is meant to run before the
 * dialog is shown, because it notes which control and window are active; later these would be the
 * dialog's own.
 */
#include "shell/DlgException.h"

#include "foundation/AppRegistry.h"
#include "foundation/ZelAppUtils.h"
#include "foundation/ZelLocalization.h"
#include "shell/ShellPictures.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TFormException::TFormException(QWidget* Owner) : QDialog(Owner)
{
    setObjectName(QStringLiteral("FormException"));
    setWindowTitle(QStringLiteral("Обнаружена ошибка"));
    // Replaces the whole set of window flags, so of the title bar buttons only the system menu and
    // close remain.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    ImageIcon = new QLabel(this);
    ImageIcon->setObjectName(QStringLiteral("ImageIcon"));
    ImageIcon->setPixmap(ShellPictures::ErrorIcon(48));
    ImageIcon->setAlignment(Qt::AlignTop);

    LabelMsg = new QLabel(this);
    LabelMsg->setObjectName(QStringLiteral("LabelMsg"));
    LabelMsg->setTextFormat(Qt::PlainText);
    LabelMsg->setWordWrap(true);
    LabelMsg->setText(QStringLiteral("В процессе работы программы обнаружена ошибка.\n"
                                     "Пожалуйста, скопируйте и отправьте нам это сообщение, а также опишите ваши "
                                     "действия перед возникновением ошибки:"));

    MemoException = new QPlainTextEdit(this);
    MemoException->setObjectName(QStringLiteral("MemoException"));
    MemoException->setReadOnly(true);
    // Long messages scroll sideways, which keeps each gathered fact on a line of its own.
    MemoException->setLineWrapMode(QPlainTextEdit::NoWrap);

    ButtonSupport = new QPushButton(QStringLiteral("Сообщить в службу тех. поддержки"), this);
    ButtonSupport->setObjectName(QStringLiteral("ButtonSupport"));
    ButtonCancel = new QPushButton(QStringLiteral("Отмена"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setDefault(true);
    connect(ButtonSupport, &QPushButton::clicked, this, &TFormException::ButtonSupportClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* top = new QHBoxLayout;
    top->addWidget(ImageIcon);
    top->addWidget(LabelMsg, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(ButtonSupport);
    bottom->addStretch(1);
    bottom->addWidget(ButtonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(MemoException, 1);
    layout->addLayout(bottom);
    resize(520, 360);
}

// Adds to the text without clearing it, so a second call puts its lines below the first.
// MainWindow may be null.
void TFormException::LoadException(const TApplication::TExceptionInfo& E, QWidget* MainWindow)
{
    // Each line stands on its own: what was gathered stays if a later one fails.
    const auto add = [this](const auto& line) {
        // The line comes as a function so that it is built inside the try: a failure while
        // gathering is caught just like one while appending.
        try {
            MemoException->appendPlainText(line());
        } catch (...) {
            LogSwallowed("TFormException.LoadException");
        }
    };
    add([] { return QStringLiteral("App: ") + sProductName; });
    add([] { return QStringLiteral("Ver: ") + sVersionText; });
    add([] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        // Without a screen the size is invalid and the line reads "Screen: -1x-1".
        const QSize size = screen ? screen->size() : QSize();
        return QStringLiteral("Screen: %1x%2").arg(size.width()).arg(size.height());
    });
    add([&] { return QStringLiteral("Class: ") + E.ClassName; });
    add([&] { return QStringLiteral("Message: ") + E.Message; });
    add([&] {
        // Relative to the main window when there is one: with its corner at 100, 50 and the cursor
        // at 300, 250 the line says 200x200. Otherwise these are screen coordinates.
        const QPoint pos = MainWindow ? MainWindow->mapFromGlobal(QCursor::pos()) : QCursor::pos();
        return QStringLiteral("Cursor: %1x%2").arg(pos.x()).arg(pos.y());
    });
    // No line is written when nothing has the focus. For a line edit named PathEdit it reads
    // "Control: PathEdit: QLineEdit".
    if (QWidget* focus = QApplication::focusWidget())
        add([focus] {
            return QStringLiteral("Control: ") + focus->objectName() + QStringLiteral(": ") +
                   QString::fromLatin1(focus->metaObject()->className());
        });
    QWidget* active = QApplication::activeWindow();
    // This dialog is left out, as its name would say nothing about where the error arose.
    if (active && active != this)
        add([active] { return QStringLiteral("Form: ") + active->objectName(); });
}

void TFormException::ButtonSupportClick()
{
    ShellOpenQuoted(sUrlSupport);
}
