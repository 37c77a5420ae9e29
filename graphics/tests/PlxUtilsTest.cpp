// The engine's toolbox: random numbers, number reading, paths, files and
// folders, geometry, fonts, the INI tree and the language table.

#include "graphics/PlxUtils.h"
#include "foundation/AnsiCodePage.h"
#include "graphics/PlxIni.h"
#include "graphics/PlxLang.h"
#include "graphics/tests/PlxTestClasses.h"
#include "platform/testing/TestSupport.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdlib>
#include <limits>

using testing_support::ReadAll;
using testing_support::TempFolder;

namespace {

// The first values of the generator from its fixed seeds.
bool KissBeginsAsPublished()
{
    // The generator keeps its state between calls, so this check uses up six numbers, and a second
    // call in the same process would compare later ones and fail.
    const quint32 expected[] = {2079675107u, 4185567647u, 2837635843u, 1057683632u, 1715709901u, 2813364309u};
    for (quint32 value : expected)
        if (PlxUtils::KissNext() != value)
            return false;
    return true;
}

} // namespace

TEST(PlxUtils, KissStartsTheSameInEveryRun)
{
    // In this style the child runs the test program anew instead of going on from a copy of the
    // current process, so numbers drawn by earlier tests do not count.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process, in which nothing has drawn a number yet.
    EXPECT_EXIT(std::_Exit(KissBeginsAsPublished() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(PlxUtils, RandomRangesHoldTheirBounds)
{
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(PlxUtils::RandomUpTo(0), 0);
    int negative = 0, positive = 0;
    for (int i = 0; i < 20000; ++i) {
        // The upper bound is left out: the results are -50 to 49, which is 100 values.
        const int value = PlxUtils::RandomBetween(-50, 50);
        ASSERT_GE(value, -50);
        ASSERT_LE(value, 49);
        negative += value < 0;
        positive += value > 0;
    }
    // 50 values are negative, 49 positive and one is zero, so an even spread gives a ratio near 50
    // / 49, about 1.02.
    EXPECT_NEAR(double(negative) / positive, 50.0 / 49.0, 0.1);
    const int value = PlxUtils::RandomUpTo(-10);
    // A negative bound mirrors the range: -9 to 0, with -10 itself left out.
    EXPECT_TRUE(value <= 0 && value > -10);
}

TEST(PlxUtils, NumbersReadWithEitherSeparatorInEitherLocale)
{
    for (const QLocale& locale : {RussianLocale(), QLocale::c()}) {
        // Restores the former default locale at the end of each pass, so later tests do not
        // inherit the Russian one.
        LocaleScope scope(locale);
        SCOPED_TRACE(locale.name().toStdString());
        struct Case {
            const char* text;
            float result;
        };
        // 9 is the fallback passed in, so it marks the texts that are refused: empty, not a
        // number, two separators, NaN, infinity, and 1e300, which is beyond the range of a float.
        const Case cases[] = {
            {"2.5", 2.5f}, {"2,5", 2.5f},   {"-0,25", -0.25f}, {"1E3", 1000.0f}, {"1e-2", 0.01f}, {"", 9.0f},
            {"x", 9.0f},   {"1.2.3", 9.0f}, {"NaN", 9.0f},     {"-inf", 9.0f},   {"1e300", 9.0f},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(PlxUtils::StrToFloatAnySep(QString::fromLatin1(c.text), 9.0f), c.result);
        }
    }
}

TEST(PlxUtils, PathPartsAreCutLikeStoredNames)
{
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    };
    // The folder loses the drive with its separator, but a leading slash without a drive stays, as
    // a backslash. The name loses only its last extension, so btn.tar.gz gives btn.tar, and a dot
    // in a folder name is not taken for an extension.
    const Case cases[] = {
        {"C:\\x\\y\\z.png", "x\\y", "z"},
        {"Images\\btn.png", "Images", "btn"},
        {"Images/sub/btn.tar.gz", "Images\\sub", "btn.tar"},
        {"btn.png", "", "btn"},
        {"dir.v2\\file", "dir.v2", "file"},
        {"/home/u/a.png", "\\home\\u", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PlxUtils::ExtractRelativeFolder(QString::fromLatin1(c.path)), QString::fromLatin1(c.folder));
        EXPECT_EQ(PlxUtils::ExtractNameOnly(QString::fromLatin1(c.path)), QString::fromLatin1(c.name));
    }
    EXPECT_EQ(PlxUtils::BackslashPath(QStringLiteral("a/b\\c/")), QStringLiteral("a\\b\\c\\"));
    // Unlike BackslashPath, which only changes the separators, this one also adds a missing
    // backslash at the end.
    EXPECT_EQ(PlxUtils::IncludeBackslash(QStringLiteral("a/b")), QStringLiteral("a\\b\\"));
    EXPECT_EQ(PlxUtils::IncludeBackslash(QStringLiteral("a\\")), QStringLiteral("a\\"));
}

TEST(PlxUtils, FoldersAndFilesAreForcedOnlyWhenMissing)
{
    TempFolder root;
    // The result tells whether something was made, so an existing folder gives false.
    EXPECT_FALSE(PlxUtils::ForceFolders(root.Path()));
    // Made through Qt and not through ForceFolders, so it must not count as made by the program in
    // the last folder check.
    QDir().mkpath(root.File(QStringLiteral("a")));
    const QString deep = root.File(QStringLiteral("a/b/c"));
    EXPECT_TRUE(PlxUtils::ForceFolders(deep));
    EXPECT_TRUE(QFileInfo(deep).isDir());
    EXPECT_TRUE(PlxUtils::IsProgramMadeFolder(deep));
    // Every level that had to be made counts, not only the deepest one.
    EXPECT_TRUE(PlxUtils::IsProgramMadeFolder(root.File(QStringLiteral("a/b"))));
    // This folder does not exist; it counts because it lies below one that the program made.
    EXPECT_TRUE(PlxUtils::IsProgramMadeFolder(root.File(QStringLiteral("a/b/c/d/e"))));
    EXPECT_FALSE(PlxUtils::IsProgramMadeFolder(root.File(QStringLiteral("a"))));

    const QString file = root.File(QStringLiteral("x/y/new.txt"));
    // The missing parent folders x and y are made along with the file.
    EXPECT_TRUE(PlxUtils::ForceFile(file));
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_FALSE(PlxUtils::ForceFile(file));
    EXPECT_FALSE(PlxUtils::ForceFile(QString()));
}

TEST(PlxUtils, UniqueNamesCountUpFromZero)
{
    TempFolder root;
    // A free name is returned as it is; the counter starts with _0 only when that name is taken.
    EXPECT_EQ(PlxUtils::UniqueFileName(root.Path(), QStringLiteral("Name"), QStringLiteral(".png")),
              root.File(QStringLiteral("Name.png")));
    root.Write(QStringLiteral("Name.png"), "x");
    EXPECT_EQ(PlxUtils::UniqueFileName(root.Path(), QStringLiteral("Name"), QStringLiteral(".png")),
              root.File(QStringLiteral("Name_0.png")));
    root.Write(QStringLiteral("Name_0.png"), "x");
    // A slash at the end of the folder must not lead to a doubled one in the result.
    EXPECT_EQ(PlxUtils::UniqueFileName(root.Path() + u'/', QStringLiteral("Name"), QStringLiteral(".png")),
              root.File(QStringLiteral("Name_1.png")));

    // Folder names come back with a slash at the end, file names do not.
    EXPECT_EQ(PlxUtils::UniqueFolderName(root.Path(), QStringLiteral("DVD")), root.File(QStringLiteral("DVD/")));
    QDir().mkpath(root.File(QStringLiteral("DVD")));
    EXPECT_EQ(PlxUtils::UniqueFolderName(root.Path(), QStringLiteral("DVD")), root.File(QStringLiteral("DVD_0/")));
}

TEST(PlxUtils, DeleteFolderRemovesContentsButNeverFollowsLinks)
{
    TempFolder root;
    root.Write(QStringLiteral("keep/precious.txt"), "keep");
    const QString folder = root.File(QStringLiteral("gone"));
    root.Write(QStringLiteral("gone/a.txt"), "a");
    root.Write(QStringLiteral("gone/sub/deeper/b.txt"), "b");
    root.Write(QStringLiteral("gone/.hidden"), "h");
    // A read-only file inside the folder must not stop the deletion.
    QFile::setPermissions(root.File(QStringLiteral("gone/a.txt")), QFileDevice::ReadOwner);
    // The link inside the folder points to a folder outside it. Deleting may remove the link, but
    // the file behind it has to survive.
    ASSERT_TRUE(QFile::link(root.File(QStringLiteral("keep")), root.File(QStringLiteral("gone/link"))));

    EXPECT_TRUE(PlxUtils::DeleteFolder(folder, true, true, false));
    // With false as the last argument the folder is emptied but stays; the later call with true
    // removes the folder as well.
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // Hidden and system entries are asked for explicitly, or a leftover .hidden would go
    // unnoticed.
    EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_EQ(ReadAll(root.File(QStringLiteral("keep/precious.txt"))), QByteArray("keep"));

    EXPECT_TRUE(PlxUtils::DeleteFolder(folder, false, false, true));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(PlxUtils::DeleteFolder(folder, false, false, true)); // already gone

    // Empty and blank paths, the root, and the home folder with or without a slash at the end must
    // all be refused. The home folder is the real one of whoever runs the test, so the refusal has
    // to come before anything is deleted.
    for (const QString& refused :
         {QString(), QStringLiteral("/"), QDir::homePath(), QDir::homePath() + u'/', QStringLiteral("  ")}) {
        SCOPED_TRACE(refused.toStdString());
        EXPECT_FALSE(PlxUtils::DeleteFolder(refused, true, false, true));
    }
    EXPECT_TRUE(QFileInfo(QDir::homePath()).isDir());
}

TEST(PlxUtils, FitSizeAndScaleFactors)
{
    struct Case {
        TFloatPoint box, size;
        int mode;
        TFloatPoint fit;
    };
    // Mode 0 fits the size inside the box and mode 1 covers the box. For 400 x 200 in 100 x 100
    // the ratios are 0.25 and 0.5: the smaller gives 100 x 50, the larger 200 x 100. A zero side
    // or an unknown mode gives the box itself.
    const Case cases[] = {
        {{100, 100}, {400, 200}, 0, {100, 50}},  {{100, 100}, {400, 200}, 1, {200, 100}},
        {{100, 100}, {200, 400}, 0, {50, 100}},  {{100, 100}, {200, 400}, 1, {100, 200}},
        {{100, 50}, {100, 100}, 0, {50, 50}},    {{50, 100}, {300, 200}, 0, {50, 100.0f / 3}},
        {{0, 100}, {400, 200}, 0, {0, 100}},     {{100, 100}, {400, 0}, 1, {100, 100}},
        {{100, 100}, {400, 200}, 7, {100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size.X << "x" << c.size.Y << " mode " << c.mode);
        const TFloatPoint fit = PlxUtils::FitSize(c.box, c.size, c.mode);
        EXPECT_FLOAT_EQ(fit.X, c.fit.X);
        EXPECT_FLOAT_EQ(fit.Y, c.fit.Y);
    }
    // The modes are numbered differently from FitSize: 0 keeps a factor for each axis, 1 uses the
    // smaller for both and 2 the larger.
    EXPECT_EQ(PlxUtils::ScaleFactors({100, 100}, {400, 200}, 0), (TFloatPoint{0.25f, 0.5f}));
    EXPECT_EQ(PlxUtils::ScaleFactors({100, 100}, {400, 200}, 1), (TFloatPoint{0.25f, 0.25f}));
    EXPECT_EQ(PlxUtils::ScaleFactors({100, 100}, {400, 200}, 2), (TFloatPoint{0.5f, 0.5f}));
    // A size with a zero side has no ratio, so both factors stay 1.
    EXPECT_EQ(PlxUtils::ScaleFactors({100, 100}, {0, 200}, 2), (TFloatPoint{1, 1}));
}

TEST(PlxUtils, AnglesNormaliseForAnyValue)
{
    struct Case {
        float angle;
        float result;
    };
    // The result must be at least 0 and below 360. For -1e-8 the sum with 360 rounds to exactly
    // 360 in a float, so it has to become 0. Infinity and NaN also give 0.
    const Case cases[] = {
        {-30, 330},
        {720, 0},
        {360, 0},
        {0, 0},
        {-360, 0},
        {359.5f, 359.5f},
        {725.5f, 5.5f},
        {-1e-8f, 0},
        {1e30f, std::fmod(1e30f, 360.0f)},
        {-1e30f, 360.0f + std::fmod(-1e30f, 360.0f)},
        {std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        const float result = PlxUtils::NormalizeAngle(c.angle);
        EXPECT_EQ(result, c.result);
        EXPECT_GE(result, 0.0f);
        EXPECT_LT(result, 360.0f);
    }
}

TEST(PlxUtils, AngleBetweenTurnsClockwiseOnScreen)
{
    struct Case {
        TFloatPoint b;
        float degrees;
    };
    // Y grows downwards, and the angle runs clockwise from b to (1, 0). From (0, -1), above the
    // centre, that is a quarter turn, 90; from (0, 1), below it, 270. A b on the centre has no
    // direction, and 90 is the fixed answer for it.
    const Case cases[] = {{{0, 1}, 270}, {{0, -1}, 90}, {{1, 0}, 0}, {{-1, 0}, 180}, {{5, 0}, 0}, {{0, 0}, 90}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.b.X << "," << c.b.Y);
        EXPECT_FLOAT_EQ(PlxUtils::AngleBetween({1, 0}, {0, 0}, c.b), c.degrees);
    }
    const TFloatPoint turned = PlxUtils::RotatePoint({1, 0}, 90);
    // Compared with a tolerance, because the cosine of 90 degrees is not exactly zero in floating
    // point.
    EXPECT_NEAR(turned.X, 0, 1e-6);
    EXPECT_NEAR(turned.Y, 1, 1e-6);
}

TEST(PlxUtils, PointsOnAnEdgeAreOutside)
{
    const TFloatPoint a{0, 0}, b{10, 0}, c{0, 10};
    EXPECT_TRUE(PlxUtils::PointInTriangle(a, b, c, {2, 2}));
    // The corners may be given in either turning direction.
    EXPECT_TRUE(PlxUtils::PointInTriangle(a, c, b, {2, 2}));
    EXPECT_FALSE(PlxUtils::PointInTriangle(a, b, c, a));
    EXPECT_FALSE(PlxUtils::PointInTriangle(a, b, c, {5, 0}));
    // 8 + 8 is more than 10, so the point lies beyond the slanted side from b to c.
    EXPECT_FALSE(PlxUtils::PointInTriangle(a, b, c, {8, 8}));
    // This point and the next lie on either side of the diagonal from a to (10, 10), so both
    // halves of the square are tried.
    EXPECT_TRUE(PlxUtils::PointInQuad(a, b, {10, 10}, c, {8, 3}));
    EXPECT_TRUE(PlxUtils::PointInQuad(a, b, {10, 10}, c, {3, 8}));
    EXPECT_FALSE(PlxUtils::PointInQuad(a, b, {10, 10}, c, {5, 5})); // on the inner diagonal
    EXPECT_FALSE(PlxUtils::PointInQuad(a, b, {10, 10}, c, {11, 5}));
    // The sign follows the turn from a over b to c: 10 * 10 - 0 * 0 is positive and gives 1,
    // swapping two points gives -1, and points on one line give 0.
    EXPECT_EQ(PlxUtils::Orientation(a, b, c), 1);
    EXPECT_EQ(PlxUtils::Orientation(a, c, b), -1);
    EXPECT_EQ(PlxUtils::Orientation(a, b, {20, 0}), 0);
}

TEST(PlxUtils, ClampsLimitEveryCoordinate)
{
    // The value stands between the limits here, as low, value, high; ClampRect and ClampPoint take
    // the value first and the limits after it.
    EXPECT_EQ(PlxUtils::ClampInt(0, -5, 10), 0);
    EXPECT_EQ(PlxUtils::ClampInt(0, 15, 10), 10);
    EXPECT_EQ(PlxUtils::ClampFloat(-1, 0.5f, 1), 0.5f);
    EXPECT_EQ(PlxUtils::ClampRect({-20000, 0, 50, 50000}, -10000, 10000), (TFloatRect{-10000, 0, 50, 10000}));
    EXPECT_EQ(PlxUtils::ClampPoint({-3, 3}, 0, 2), (TFloatPoint{0, 2}));
    EXPECT_EQ(PlxUtils::ScaleRectMul({1, 2, 3, 4}, 2, 3), (TFloatRect{2, 6, 6, 12}));
    EXPECT_EQ(PlxUtils::ScaleRectDiv({2, 6, 6, 12}, 2, 3), (TFloatRect{1, 2, 3, 4}));
}

TEST(PlxUtils, TheFontListHoldsCyrillicScalableFamilies)
{
    // The list is shared by the whole process, so whatever an earlier fill left is cleared first.
    PlxUtils::FontList().clear();
    PlxUtils::FillFontList(204);
    // A reference to the shared list, so the second fill below shows up in it without fetching it
    // again.
    const QStringList& fonts = PlxUtils::FontList();
    EXPECT_EQ(PlxUtils::FontListCharset(), 204);
    // Needs this font family installed on the machine that runs the test.
    EXPECT_TRUE(fonts.contains(QStringLiteral("DejaVu Sans"))) << fonts.join(u',').toStdString();
    QStringList sorted = fonts;
    sorted.sort(Qt::CaseInsensitive);
    EXPECT_EQ(fonts, sorted);
    const qsizetype count = fonts.size();
    PlxUtils::FillFontList(204);
    EXPECT_EQ(fonts.size(), count); // no family twice
}

TEST(PlxIni, SaveThenLoadReproducesSectionsAndKeys)
{
    TempFolder folder;
    const QString file = folder.File(QStringLiteral("lang.ini"));
    auto ini = PlxCreate<TPlxIni>();
    TPlxIniSection* form = ini->AddSection(QStringLiteral("FormMain"));
    form->AddKey(QStringLiteral("Button1.Caption"), QStringLiteral("Записать"));
    form->AddKey(QStringLiteral("Empty"), QString());
    TPlxIniSection* other = ini->AddSection(QStringLiteral("Other"));
    other->AddKey(QStringLiteral("A"), QStringLiteral("1"));
    // A section without keys is not written, which is why the file, and the tree loaded from it,
    // has two sections and not three.
    ini->AddSection(QStringLiteral("NoKeys"));
    ASSERT_TRUE(ini->Save(file));
    // Text is stored in a one-byte code page, so the eight letters take eight bytes. Lines end in
    // CR LF, and a blank line separates the sections.
    EXPECT_EQ(ReadAll(file), QByteArray("[FormMain]\r\nButton1.Caption=\xC7\xE0\xEF\xE8\xF1\xE0\xF2\xFC\r\nEmpty=\r\n"
                                        "\r\n[Other]\r\nA=1\r\n"));

    auto back = PlxCreate<TPlxIni>();
    // Load replaces the whole tree, so this section must be gone afterwards.
    back->AddSection(QStringLiteral("Stale"));
    ASSERT_TRUE(back->Load(file));
    ASSERT_EQ(back->Sections()->Count(), 2);
    TPlxIniSection* section = back->Find(QStringLiteral("FormMain"));
    ASSERT_NE(section, nullptr);
    ASSERT_EQ(section->Keys()->Count(), 2);
    EXPECT_EQ(section->Find(QStringLiteral("Button1.Caption"))->Value(), QStringLiteral("Записать"));
    EXPECT_EQ(section->Find(QStringLiteral("Empty"))->Value(), QString());
    // Section names are matched with their case.
    EXPECT_EQ(back->Find(QStringLiteral("formmain")), nullptr);
    EXPECT_FALSE(back->Load(folder.File(QStringLiteral("missing.ini"))));
}

TEST(PlxIni, FilesAreReadByTheSystemsRules)
{
    TempFolder folder;
    // The text starts with a UTF-8 byte order mark and mixes all three kinds of line end. A key
    // before the first section is dropped, spaces around names and values are trimmed, quotes
    // protect inner spaces, a line without an equals sign gives an empty value, and the first of
    // two equal keys wins.
    const QString file = folder.Write(QStringLiteral("x.ini"), "\xEF\xBB\xBF; comment\r\n"
                                                               "orphan=1\n"
                                                               " [ Main ] \n"
                                                               "  Key = spaced value  \n"
                                                               "Quoted=\"  kept  \"\n"
                                                               "NoEquals\n"
                                                               "Key=second wins not\n"
                                                               "[Main]\n"
                                                               "More=ёлка\r");
    auto ini = PlxCreate<TPlxIni>();
    ASSERT_TRUE(ini->Load(file));
    // The second [Main] is merged into the first, so its key More joins the same section.
    ASSERT_EQ(ini->Sections()->Count(), 1);
    TPlxIniSection* main = ini->Find(QStringLiteral("Main"));
    ASSERT_NE(main, nullptr);
    QStringList keys;
    for (TPlxObject* item : main->Keys()->Items()) {
        auto* key = dynamic_cast<TPlxIniKey*>(item);
        keys << key->Name() + u'=' + key->Value();
    }
    EXPECT_EQ(keys, QStringList({"Key=spaced value", "Quoted=  kept  ", "NoEquals=", "More=ёлка"}));
}

TEST(PlxLang, ValuesAreReadTrimmedAndWrittenOnlyWhereTheyExist)
{
    TempFolder folder;
    const QString file = folder.Write(QStringLiteral("ru.lng"),
                                      UnicodeToAnsi(QStringLiteral("[Form]\r\nCaption=  Окно  \r\nBlank=   \r\n")));
    auto lang = PlxCreate<TPlxLang>();
    EXPECT_EQ(lang->StringList(), QStringList({"Caption", "Hint"}));
    EXPECT_EQ(lang->IntegerList(), QStringList({"ItemIndex"}));
    lang->SetFileName(file);
    ASSERT_TRUE(lang->Load());
    // A marker: where GetValue returns false, the variable has to keep this text.
    QString value = QStringLiteral("unchanged");
    EXPECT_TRUE(lang->GetValue(QStringLiteral("Form"), QStringLiteral("Caption"), value));
    EXPECT_EQ(value, QStringLiteral("Окно"));
    value = QStringLiteral("unchanged");
    // A value of spaces only is empty once trimmed and counts as not found.
    EXPECT_FALSE(lang->GetValue(QStringLiteral("Form"), QStringLiteral("Blank"), value));
    EXPECT_FALSE(lang->GetValue(QStringLiteral("Form"), QStringLiteral("Missing"), value));
    EXPECT_FALSE(lang->GetValue(QStringLiteral("Missing"), QStringLiteral("Caption"), value));
    EXPECT_EQ(value, QStringLiteral("unchanged"));

    // Blank can be written although reading it failed, since the key itself exists. The two calls
    // below name a missing key and a missing section, which are refused and not created.
    EXPECT_TRUE(lang->SetValue(QStringLiteral("Form"), QStringLiteral("Blank"), QStringLiteral("Пусто")));
    EXPECT_FALSE(lang->SetValue(QStringLiteral("Form"), QStringLiteral("New"), QStringLiteral("x")));
    EXPECT_FALSE(lang->SetValue(QStringLiteral("New"), QStringLiteral("Blank"), QStringLiteral("x")));
    const QString copy = folder.File(QStringLiteral("copy.lng"));
    ASSERT_TRUE(lang->Save(copy));
    auto back = PlxCreate<TPlxLang>();
    ASSERT_TRUE(back->Load(copy));
    EXPECT_TRUE(back->GetValue(QStringLiteral("Form"), QStringLiteral("Blank"), value));
    EXPECT_EQ(value, QStringLiteral("Пусто"));
    // Still only Caption and Blank: the refused key New did not reach the file.
    EXPECT_EQ(back->Ini()->Find(QStringLiteral("Form"))->Keys()->Count(), 2);
}

TEST(PlxUtils, ResamplerAndDrawModeSettingsTravelBetweenBitmaps)
{
    TBitmap32 a, b;
    PlxUtils::SetResamplerEx(&a, rkKernel, pamWrap, kkLinear);
    EXPECT_EQ(a.Resampler(), (TResampler{rkKernel, pamWrap, kkLinear}));
    // The same kind keeps its settings; another kind starts afresh.
    PlxUtils::SetResampler(&a, rkKernel);
    EXPECT_EQ(a.Resampler().PixelAccessMode, pamWrap);
    PlxUtils::SetResampler(&a, rkNearest);
    EXPECT_EQ(a.Resampler(), (TResampler{rkNearest, pamSafe, kkBox}));
    // The kernel is only a kernel resampler's.
    PlxUtils::SetResamplerEx(&a, rkLinear, pamTransparentEdge, kkLinear);
    // The linear kernel passed in is ignored, and the default box kernel stays.
    EXPECT_EQ(a.Resampler(), (TResampler{rkLinear, pamTransparentEdge, kkBox}));
    PlxUtils::CopyResampler(&b, &a);
    EXPECT_EQ(b.Resampler(), a.Resampler());

    PlxUtils::SetDrawMode(&a, dmBlend, cmBlend);
    PlxUtils::CopyDrawMode(&b, &a);
    EXPECT_EQ(b.DrawMode(), dmBlend);
    EXPECT_EQ(b.CombineMode(), cmBlend);
    PlxUtils::SetDrawMode(&b, dmOpaque);
    // Without a combine mode argument the bitmap keeps the one it has.
    EXPECT_EQ(b.CombineMode(), cmBlend);
    PlxUtils::SetDrawMode(nullptr, dmOpaque); // nothing to set, nothing fails
}

TEST(PlxUtils, ColourGlyphIsAnOpaqueSwatchOnButtonsOnly)
{
    QPushButton button;
    PlxUtils::SetButtonColorGlyph(&button, {12, 8}, Color32(10, 20, 30, 0));
    const QImage icon = button.icon().pixmap(QSize(12, 8)).toImage();
    ASSERT_FALSE(icon.isNull());
    // The colour was passed with alpha 0, yet the swatch is painted with full alpha.
    EXPECT_EQ(icon.pixel(5, 5), qRgba(10, 20, 30, 255));
    QLabel label;
    PlxUtils::SetButtonColorGlyph(&label, {12, 8}, Color32(1, 2, 3)); // ignored
    PlxUtils::SetButtonColorGlyph(&button, {0, 8}, Color32(1, 2, 3)); // no swatch, icon kept
    EXPECT_EQ(button.icon().pixmap(QSize(12, 8)).toImage().pixel(5, 5), qRgba(10, 20, 30, 255));
}
