// Menu templates are files from outside (downloaded, mailed, copied from
// a disc): a template whose container is sound but whose description is
// broken or hostile gives a load error or a usable document, never a crash,
// a hang or a page the size of the memory.
#include "graphics/PlxLayer.h"
#include "graphics/PlxPacked.h"
#include "graphics/PlxPage.h"
#include "graphics/PlxStartup.h"
#include "graphics/PlxView.h"
#include "media/videodvd/DvdMenuDocument.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <functional>

#include <gtest/gtest.h>

using namespace videodvd;

namespace {

// The description ("Project.xml") of a small sound template.
QByteArray SoundDescription(const testing_support::TempFolder& Dir)
{
    PlxEngineStartup();
    auto view = PlxCreate<TPlxView>();
    EmptyMenuDocument(*view);
    auto* page = static_cast<TPlxPage*>(view->GetActivePage());
    auto* text = TPlxObject::Create<TPlxLayerText>(page);
    text->Text()->SetText(QStringLiteral("Фильм"));
    text->SetLocation({60, 300, 300, 350});
    text->SetData(QStringLiteral("1x1"));
    EXPECT_EQ(SaveMenuTemplate(*view, Dir.File("sound/sound.plxt"), Dir.File("sound-work")), QString());
    return testing_support::ReadAll(Dir.File("sound-work/Project.xml"));
}

// A container as the packer writes it, holding Description as
// "Project.xml" (none when null).
QString Pack(const testing_support::TempFolder& Dir, const QString& Name, const QByteArray& Description)
{
    auto pack = PlxCreate<TPlxPacked>();
    if (!Description.isNull())
        pack->AddBlockFile(Dir.Write(Name + "-src/Project.xml", Description), QStringLiteral("Project.xml"));
    const QString file = Dir.File(Name + ".plxt");
    EXPECT_TRUE(pack->Pack(file));
    return file;
}

} // namespace

TEST(HostileMenuTemplate, ASoundContainerWithABadDescriptionLoadsSafely)
{
    testing_support::TempFolder dir;
    const QByteArray sound = SoundDescription(dir);
    ASSERT_FALSE(sound.isEmpty());
    // The first page's size, or the first text's height, replaced.
    const auto page = [&](const char* Width, const char* Height) {
        return QByteArray(sound).replace("<TPlxPage Location.X2=\"720\" Location.Y2=\"408\"",
                                         QByteArray("<TPlxPage Location.X2=\"") + Width + "\" Location.Y2=\"" + Height +
                                             '"');
    };
    const auto textHeight = [&](const char* Height) {
        return QByteArray(sound).replace("<TPlxText Height=\"48\"", QByteArray("<TPlxText Height=\"") + Height + '"');
    };
    QByteArray nested;
    for (int i = 0; i < 200000; ++i)
        nested += "<Item>";
    const QByteArray deep = QByteArray(sound).replace("</", nested + "</");
    struct Case {
        const char* what;
        QByteArray description;
        bool loads;
    } cases[] = {
        {"the sound one", sound, true},
        {"no description in the container", QByteArray(), false},
        {"not XML", QByteArray(4096, '\x7f'), false},
        {"cut in the middle", sound.left(sound.size() / 2), false},
        {"nested two hundred thousand deep", deep, false},
        {"a page of a billion pixels a side", page("1e9", "1e9"), false},
        {"a page of no size", page("0", "0"), false},
        {"sizes that are not numbers", page("nan", "inf"), true},
        {"a text a billion pixels high", textHeight("1e9"), true},
        {"a text of no height", textHeight("0"), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = Pack(dir, QStringLiteral("t%1").arg(n), c.description);
        auto view = PlxCreate<TPlxView>();
        const QString error = LoadMenuTemplate(*view, file, dir.File(QStringLiteral("open%1").arg(n++)));
        EXPECT_EQ(error.isEmpty(), c.loads) << error.toStdString();
        if (!error.isEmpty()) {
            EXPECT_EQ(error, QStringLiteral("Ошибка открытия описания шаблона"));
            continue;
        }
        // What the page and the build do with a loaded document.
        TDvdMenuDocument doc(*view);
        for (int p = 0; p < doc.PageCount(); ++p) {
            const QSizeF size = doc.PageSize(p);
            const QImage picture = doc.PagePicture(p, 576);
            EXPECT_LE(qint64(picture.width()) * picture.height(), 720LL * 576) << size.width() << "x" << size.height();
        }
    }
}
