// Builds the shipped presets catalogue and the program's drawn pictures:
//   MakePresets <catalogue.txt> <program folder>
// writes "<program folder>/Presets/Presets.dat" with a drawn icon per group
// and device (and the recent, user and search icons), and
// "<program folder>/Data/" with the title, chapter and HD pictures.
//
// The catalogue source is plain text, one statement a line ("#" starts a
// comment):
//   template <name> Tag=Value ...            preset tags shared by presets
//   section <n> group="..." device="..."     a section's default group and device
//   default-section <n>
//   group "<name>" section=<n> color=#RRGGBB label="..."
//   device "<full name>" short="..." color=#RRGGBB label="..." mfs=WxH
//   preset [default] [<template>...] Tag=Value ...
// Tags are those of the preset element; later values win.

#include "media/qx_Presets.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cstdio>
#include <memory>

using ZelProjectFile::TProjectFile;

namespace {

[[noreturn]] void Fail(const QString& text)
{
    fprintf(stderr, "MakePresets: %s\n", qPrintable(text));
    exit(1);
}

// Splits a line into words; "quoted text" is one word, key="quoted" too.
QStringList Words(const QString& line)
{
    QStringList words;
    QString word;
    bool quoted = false, any = false;
    for (QChar c : line) {
        if (c == u'"') {
            quoted = !quoted;
            any = true;
        } else if (c.isSpace() && !quoted) {
            if (any)
                words << word;
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (quoted)
        Fail(QStringLiteral("unclosed quote: ") + line);
    if (any)
        words << word;
    return words;
}

QMap<QString, QString> Pairs(const QStringList& words, int from)
{
    QMap<QString, QString> pairs;
    for (int i = from; i < words.size(); ++i) {
        int eq = words[i].indexOf(u'=');
        if (eq > 0)
            pairs.insert(words[i].left(eq), words[i].mid(eq + 1));
    }
    return pairs;
}

// An icon: a rounded tile in the colour, lighter at the top, with the label.
QImage DrawIcon(const QColor& color, const QString& label, int side = 64)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF tile(2, 2, side - 4, side - 4);
    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
    fill.setColorAt(0, color.lighter(140));
    fill.setColorAt(1, color.darker(115));
    QPainterPath path;
    path.addRoundedRect(tile, side / 6.0, side / 6.0);
    p.fillPath(path, fill);
    p.setPen(QPen(color.darker(150), 1.5));
    p.drawPath(path);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    // The largest size at which the label fits the tile on one line.
    QRectF inner = tile.adjusted(4, 4, -4, -4);
    int px = side / 3;
    for (; px > 6; --px) {
        font.setPixelSize(px);
        if (QFontMetricsF(font).horizontalAdvance(label) <= inner.width())
            break;
    }
    font.setPixelSize(px);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(inner, Qt::AlignCenter, label);
    return image;
}

// The pictures of the program's Data folder.
void DrawData(const QString& folder)
{
    QDir().mkpath(folder);
    // Blank title: a film frame; blank chapter: a bookmark.
    QImage title(80, 60, QImage::Format_ARGB32);
    title.fill(QColor(40, 44, 52));
    {
        QPainter p(&title);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(90, 96, 110));
        p.setPen(Qt::NoPen);
        for (int x = 4; x < 80; x += 12) {
            p.drawRect(x, 3, 7, 6);
            p.drawRect(x, 51, 7, 6);
        }
        p.setBrush(QColor(120, 170, 230));
        QPolygonF play;
        play << QPointF(32, 18) << QPointF(52, 30) << QPointF(32, 42);
        p.drawPolygon(play);
    }
    QImage chapter(80, 60, QImage::Format_ARGB32);
    chapter.fill(QColor(52, 56, 64));
    {
        QPainter p(&chapter);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(230, 180, 80));
        QPolygonF mark;
        mark << QPointF(30, 12) << QPointF(50, 12) << QPointF(50, 48) << QPointF(40, 40) << QPointF(30, 48);
        p.drawPolygon(mark);
    }
    if (!title.save(folder + QStringLiteral("Title.png")) || !chapter.save(folder + QStringLiteral("Chapter.png")) ||
        !DrawIcon(QColor(30, 110, 200), QStringLiteral("HD"), 64).save(folder + QStringLiteral("MP4HD.png")))
        Fail(QStringLiteral("cannot write ") + folder);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3)
        Fail(QStringLiteral("usage: MakePresets <catalogue.txt> <program folder>"));
    QString source = QString::fromLocal8Bit(argv[1]);
    QString program = QDir(QString::fromLocal8Bit(argv[2])).absolutePath() + u'/';
    QString presets = program + QStringLiteral("Presets/");
    QDir(presets).removeRecursively();
    QDir().mkpath(presets);

    QFile file(source);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        Fail(QStringLiteral("cannot read ") + source);
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);

    TDatabasePresets db;
    QMap<QString, QMap<QString, QString>> templates;
    TGroupDevices* group = nullptr;
    TDevicePresets* device = nullptr;
    // Icons are drawn into the catalogue folder under the names the
    // database gives them; groups and devices then carry them as pictures.
    int lineNo = 0;
    while (!in.atEnd()) {
        QString line = in.readLine();
        ++lineNo;
        int hash = line.indexOf(u'#');
        if (hash >= 0 && !line.left(hash).contains(u'"'))
            line = line.left(hash);
        QStringList w = Words(line.trimmed());
        if (w.isEmpty())
            continue;
        QString where = QStringLiteral("%1:%2: ").arg(source).arg(lineNo);
        const QString& kind = w[0];
        if (kind == QLatin1String("template")) {
            if (w.size() < 2)
                Fail(where + QStringLiteral("template without name"));
            templates[w[1]] = Pairs(w, 2);
        } else if (kind == QLatin1String("section")) {
            int n = w.value(1).toInt();
            auto pairs = Pairs(w, 2);
            db.CreateSections();
            if (!db.SectionAt(n))
                Fail(where + QStringLiteral("no section ") + w.value(1));
            db.SectionAt(n)->SetDefaultGroup(pairs.value(QStringLiteral("group")));
            db.SectionAt(n)->SetDefaultDevice(pairs.value(QStringLiteral("device")));
        } else if (kind == QLatin1String("default-section")) {
            db.SetDefaultSection(w.value(1).toInt());
        } else if (kind == QLatin1String("group")) {
            auto pairs = Pairs(w, 2);
            int section = pairs.value(QStringLiteral("section"), QStringLiteral("-1")).toInt();
            if (section < 0 || section > 5 || w.size() < 2)
                Fail(where + QStringLiteral("group needs a name and section=0..5"));
            db.CreateSections();
            if (db.AddGroup(section, w[1]) < 0)
                Fail(where + QStringLiteral("group named twice: ") + w[1]);
            group = db.SectionAt(section)->GetGroup(db.FindGroup(section, w[1]));
            group->IconImage = DrawIcon(QColor(pairs.value(QStringLiteral("color"), QStringLiteral("#607080"))),
                                        pairs.value(QStringLiteral("label"), w[1].left(3)), 32);
            device = nullptr;
        } else if (kind == QLatin1String("device")) {
            if (!group || w.size() < 2)
                Fail(where + QStringLiteral("device outside a group"));
            auto pairs = Pairs(w, 2);
            int at = group->AddDevice(w[1]);
            if (at < 0)
                Fail(where + QStringLiteral("device named twice: ") + w[1]);
            device = group->GetDevice(at);
            device->ShortName = pairs.value(QStringLiteral("short"), w[1]);
            device->SetMaxFrameSize(pairs.value(QStringLiteral("mfs")));
            device->IconImage = DrawIcon(QColor(pairs.value(QStringLiteral("color"), QStringLiteral("#3070b0"))),
                                         pairs.value(QStringLiteral("label"), device->ShortName));
        } else if (kind == QLatin1String("preset")) {
            if (!device)
                Fail(where + QStringLiteral("preset outside a device"));
            QMap<QString, QString> tags;
            bool isDefault = false;
            for (int i = 1; i < w.size(); ++i) {
                if (w[i] == QLatin1String("default"))
                    isDefault = true;
                else if (!w[i].contains(u'=')) {
                    if (!templates.contains(w[i]))
                        Fail(where + QStringLiteral("no template ") + w[i]);
                    tags.insert(templates[w[i]]);
                }
            }
            tags.insert(Pairs(w, 1));
            // The preset takes its values as the loader reads them, so every
            // default and repair of a stored preset applies here too.
            TProjectFile doc;
            TElementDocXML* root = doc.AddElementXML(QStringLiteral("P"), nullptr);
            TElementDocXML* e = doc.AddElementXML(QStringLiteral("Preset"), root);
            for (auto it = tags.begin(); it != tags.end(); ++it)
                doc.WriteString(e, it.key(), it.value());
            auto preset = std::make_unique<TPreset>(device);
            preset->LoadFromXML(&doc, root, QStringLiteral("Preset"));
            preset->Default = isDefault;
            device->AddPreset(std::move(preset));
            device->UpdateMaxFrameSize();
        } else {
            Fail(where + QStringLiteral("unknown statement ") + kind);
        }
    }
    for (int s = 0; s < db.CountSections(); ++s)
        for (int g = 0; g < db.CountGroups(s); ++g)
            for (int d = 0; d < db.GetGroup(s, g + 1)->CountDevices(); ++d)
                if (db.GetGroup(s, g + 1)->GetDevice(d)->CountPresets() == 0)
                    Fail(QStringLiteral("device without presets: ") + db.GetGroup(s, g + 1)->GetDevice(d)->FullName);
    db.SaveToPath(presets, QString());
    if (!QFile::exists(presets + QStringLiteral("Presets.dat")))
        Fail(QStringLiteral("cannot write ") + presets + QStringLiteral("Presets.dat"));
    struct Special {
        const char* file;
        QColor color;
        const char* label;
    } specials[] = {{"icon_recent.png", QColor(200, 140, 40), "\u21BA"},
                    {"icon_user.png", QColor(60, 150, 90), "\u263A"},
                    {"icon_find.png", QColor(90, 90, 160), "\u26B2"}};
    for (const Special& s : specials)
        DrawIcon(s.color, QString::fromUtf8(s.label), 32).save(presets + QLatin1String(s.file));
    DrawData(program + QStringLiteral("Data/"));
    return 0;
}
