// Size texts, count words, size strings, numbers, extensions and code pages.
#include "foundation/OtherBuns.h"
#include "foundation/VLTypes.h"
#include "foundation/ZelLocalization.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// Runs with a Russian locale for the lifetime of the object.
class RussianLocale {
public:
    // FOld copies the current default before the body replaces it. Swapping this order would save
    // the Russian locale and never bring back the old one.
    RussianLocale() : FOld(QLocale()) { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    // Restoring in the destructor also covers a test that returns early. The default locale is
    // shared by the whole process, so a change left behind would reach later tests.
    ~RussianLocale() { QLocale::setDefault(FOld); }

private:
    QLocale FOld;
};

// Typed as qint64 so that products such as 1536 * TiB are worked out in 64 bits.
constexpr qint64 KiB = 1024;
constexpr qint64 MiB = KiB * 1024;
constexpr qint64 GiB = MiB * 1024;
constexpr qint64 TiB = GiB * 1024;

} // namespace

TEST(FormatSizeText, ChoosesTheUnitByPowersOf1024)
{
    RussianLocale ru;
    // The unit follows from the exact size, and only then is the number rounded to two decimals,
    // with zeros at the end dropped: 4700 MiB / 1024 is 4.5898, hence 4,59 ГБ. ТБ is the largest
    // unit, so 1536 TiB is not divided further. Negative sizes take their unit by magnitude. The
    // lowest qint64 is -2^63, and 2^63 / 2^40 is 8388608; its positive counterpart does not fit a
    // qint64, so a plain sign change would overflow.
    struct Case {
        qint64 size;
        const char* text;
    } cases[] = {
        {0, "0 байт"},
        {512, "512 байт"},
        {1023, "1023 байт"},
        {1024, "1 КБ"},
        {1536, "1,5 КБ"},
        {1000 * KiB + 5, "1000 КБ"}, // 1000.0049 rounds to 2 decimals
        {MiB - 1, "1024 КБ"},        // below 1024^2 stays in КБ, rounded up in the text
        {MiB, "1 МБ"},
        {MiB + MiB / 3, "1,33 МБ"},
        {700 * MiB, "700 МБ"},
        {GiB, "1 ГБ"},
        {4700 * MiB, "4,59 ГБ"},
        {TiB, "1 ТБ"},
        {1536 * TiB, "1536 ТБ"},
        {-1, "-1 байт"},
        {-1536, "-1,5 КБ"},
        {-5 * GiB, "-5 ГБ"},
        {std::numeric_limits<qint64>::max(), "8388608 ТБ"},
        {std::numeric_limits<qint64>::min(), "-8388608 ТБ"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSizeText(c.size), QString::fromUtf8(c.text)) << c.size;
}

TEST(FormatSizeText, UsesTheLocaleDecimalSeparator)
{
    // Saved and restored by hand. The checks in between are EXPECTs, which do not leave the
    // function, so the last line is reached even when one fails.
    const QLocale old;
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(FormatSizeText(1536), QStringLiteral("1.5 ") + sSizeKB);
    // The number ends in a space, ready for the unit to be appended, as in the check above.
    EXPECT_EQ(FormatSizeNumber(2.005), QStringLiteral("2 "));    // 2.005 is 2.00499... in binary
    // Unlike 2.005, 0.125 is exact in binary and so a true half between 0.12 and 0.13.
    EXPECT_EQ(FormatSizeNumber(0.125), QStringLiteral("0.12 ")); // halves to even
    QLocale::setDefault(old);
}

TEST(FormatCountWithNoun, TakesTheEndingRussianGrammarAsks)
{
    const QString stem = sDiscNoun1;
    // Last two digits from 11 to 14 take the third ending. Otherwise a last digit of 1 takes the
    // first, 2 to 4 the second and the rest the third: 112 ends in 12 and gives дисков, 1003 ends
    // in 3 and gives диска. The sign plays no part. The result is the word alone, without the
    // count.
    struct Case {
        qint64 count;
        const char* expected;
    } cases[] = {
        {1, "диск"},     {21, "диск"},   {101, "диск"},  {1001, "диск"},  {2, "диска"},    {3, "диска"},
        {4, "диска"},    {22, "диска"},  {104, "диска"}, {1003, "диска"}, {0, "дисков"},   {5, "дисков"},
        {11, "дисков"},  {12, "дисков"}, {14, "дисков"}, {19, "дисков"},  {111, "дисков"}, {112, "дисков"},
        {212, "дисков"}, {20, "дисков"}, {-1, "диск"},   {-12, "дисков"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatCountWithNoun(stem, c.count, QString(), QStringLiteral("а"), QStringLiteral("ов")),
                  QString::fromUtf8(c.expected))
            << c.count;
    // The backup page's form: an empty stem and whole words.
    EXPECT_EQ(FormatCountWithNoun(QString(), 3, sDiscNoun1, sDiscNoun2to4, sDiscNoun5), sDiscNoun2to4);
}

TEST(ParseSizeStr, SplitsAtTheFirstSeparatorOfItsKind)
{
    // A side that is not a number, or does not fit an int, becomes 0 without spoiling the other
    // side. Spaces around a number are ignored, and with no separator the whole text is x. In
    // 16*9x2 the split is at the x, so the left side is 16*9, which is no number, and the result
    // is 0 and 2. 0x1 is read as two numbers and not as hexadecimal.
    struct Case {
        const char* text;
        int x, y;
    } cases[] = {
        {"1920x1080", 1920, 1080},
        {"1920X1080", 1920, 1080},
        {"1920*1080", 1920, 1080},
        {"1920х1080", 1920, 1080}, // Cyrillic small ha
        {"1920Х1080", 1920, 1080}, // Cyrillic capital ha
        {"720", 720, 0},
        {"abc", 0, 0},
        {"", 0, 0},
        {"0x1", 0, 1},
        {"x", 0, 0},
        {"16*9x2", 0, 2}, // "x" before "*"
        {"4 x 3", 4, 3},
        {"a x 3", 0, 3},
        {"720x", 720, 0},
        {"-5x10", -5, 10},
        {"99999999999x1", 0, 1},
    };
    for (const auto& c : cases) {
        const TPoint p = ParseSizeStr(QString::fromUtf8(c.text));
        EXPECT_EQ(p, (TPoint{c.x, c.y})) << c.text;
    }
    EXPECT_EQ(SizeToStr({1920, 1080}), QStringLiteral("1920x1080"));
    // SizeToStr writes a Latin x, so a round trip turns other separators into that one form.
    EXPECT_EQ(SizeToStr(ParseSizeStr(QStringLiteral("720*576"))), QStringLiteral("720x576"));
}

TEST(StrToFloatAnySep, AcceptsBothSeparatorsWhateverTheLocale)
{
    // Under this locale the decimal sign is a comma, so reading 1.5 shows that the result does not
    // hang on the locale.
    RussianLocale ru;
    // The fallback of -7 is not the value of a valid row, so a refused text can't be mistaken for
    // a parsed one. A text with both separators is refused and not read as a thousands group, and
    // an empty text gives the fallback too.
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"1.5", 1.5}, {"1,5", 1.5}, {" 25 ", 25},    {"-0,25", -0.25}, {"1e3", 1000},
        {"", -7},     {"abc", -7},  {"1,234.5", -7}, {"1.5x", -7},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(StrToFloatAnySep(QString::fromUtf8(c.text), -7), c.value) << c.text;
}

TEST(FileExtensions, MediaTestsCompareUpperCased)
{
    // Only the last dot of the last path part starts an extension: archive.mp4.zip counts as .zip,
    // and the dot in /dir.mp4/noext belongs to a folder. A name that is nothing but .mts still
    // counts as video.
    struct Case {
        const char* name;
        bool video, audio;
    } cases[] = {
        {"clip.mts", true, false},         {"CLIP.MTS", true, false},      {"/a.b/film.M2ts", true, false},
        {"film.mpeg", true, false},        {"song.mp3", false, true},      {"SONG.FLAC", false, true},
        {"ring.m4r", false, true},         {"noext", false, false},        {"/dir.mp4/noext", false, false},
        {"archive.mp4.zip", false, false}, {"trailingdot.", false, false}, {".mts", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsVideoFileExt(QString::fromUtf8(c.name)), c.video) << c.name;
        EXPECT_EQ(IsAudioFileExt(QString::fromUtf8(c.name)), c.audio) << c.name;
    }
}

TEST(StringToCodePage, ConvertsToTheAskedCodePage)
{
    EXPECT_EQ(StringToCodePage(QString(), 1251), QByteArray());
    // The literal is split after \xB9 because a hex escape takes in every hex digit that follows,
    // and the 1 would become part of it.
    EXPECT_EQ(StringToCodePage(QStringLiteral("Диск №1"), 1251), QByteArray("\xC4\xE8\xF1\xEA \xB9"
                                                                            "1"));
    // Code page 0 gives the same Cyrillic bytes as 1251 here. A character with no place in the
    // code page becomes one question mark.
    EXPECT_EQ(StringToCodePage(QStringLiteral("Диск 日"), 0), QByteArray("\xC4\xE8\xF1\xEA ?"));
    EXPECT_EQ(StringToCodePage(QStringLiteral("Диск"), 65001), QStringLiteral("Диск").toUtf8());
    // An unknown code page gives an empty array and raises nothing, so a caller can tell it from
    // an empty text only by looking at the input.
    EXPECT_EQ(StringToCodePage(QStringLiteral("abc"), 12345), QByteArray());
}

TEST(PathParts, SplitAndNames)
{
    // A slash at the end adds no part, while a doubled slash or one at the start leaves an empty
    // part. So / alone gives one empty part, and an empty path gives none.
    struct Case {
        const char* path;
        QStringList parts;
    } cases[] = {
        {"a/b/c", {"a", "b", "c"}},
        {"a//b/", {"a", "", "b"}},
        {"/home/u", {"", "home", "u"}},
        {"name", {"name"}},
        {"", {}},
        {"/", {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitPathParts(QString::fromUtf8(c.path)), c.parts) << c.path;

    // Just the last extension is cut off. In .hidden the dot comes first, so everything counts as
    // extension and the name is empty, as it is for a path that ends in a slash.
    struct NameCase {
        const char* path;
        const char* name;
    } names[] = {
        {"/a/b/clip.part.mp4", "clip.part"}, {"clip", "clip"}, {"/a.b/clip", "clip"}, {"/a/.hidden", ""}, {"/a/b/", ""},
    };
    for (const auto& c : names)
        EXPECT_EQ(ExtractFileNameNoExt(QString::fromUtf8(c.path)), QString::fromUtf8(c.name)) << c.path;
}

TEST(SplitTextLines, BreaksAtEveryKindOfLineEnd)
{
    // A line end closes a line and does not open another, so a\r\n is one line. \r\n counts as one
    // break, but \n\r as two, which is why the last row has an empty second line.
    const struct {
        const char* text;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\r\n", {"a"}},
        {"a\n\nb", {"a", "", "b"}},
        {"\r\n", {""}},
        {"a\n\r", {"a", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitTextLines(QString::fromLatin1(c.text)), c.lines) << c.text;
}

TEST(DaysBetween, CountsWholeDaysEitherWay)
{
    // The start lies before the European change to summer time and the last row after it. In such
    // a time zone only 335 hours pass between 20 March and 3 April, which would give 13 whole
    // days; by the wall clock it is 14.
    const QDateTime start(QDate(2026, 3, 20), QTime(12, 0));
    const struct {
        QDateTime other;
        int days;
    } cases[] = {
        {start, 0},
        {start.addSecs(24 * 3600 - 1), 0},
        {start.addDays(1), 1},
        {start.addDays(5).addSecs(-1), 4},
        {start.addDays(-15), 15},
        // Across the change to summer time the wall clock decides.
        {QDateTime(QDate(2026, 4, 3), QTime(12, 0)), 14},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DaysBetween(start, c.other), c.days) << c.other.toString(Qt::ISODate).toStdString();
        // Swapping the arguments must not change the result: the count has no sign, and a part of
        // a day is dropped in either direction.
        EXPECT_EQ(DaysBetween(c.other, start), c.days);
    }
}
