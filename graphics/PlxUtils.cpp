/*
 * Gathers helpers for random numbers, number parsing, paths and folders, plane geometry, font
 * lists and bitmap settings. Most work from their arguments or from the file system, but three
 * pieces of process-wide state sit behind accessors in the unnamed namespace: the random
 * generator, the set of folders made here, and the font list. ForceFile makes missing folders
 * through ForceFolders, which records each one it makes so that IsProgramMadeFolder can recognise
 * it later. DeleteFolder asks IsProtectedFolder first and only then lets DeleteContents empty the
 * tree. FillFontList adds families only once a QGuiApplication exists.
 */
#include "graphics/PlxUtils.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QLocale>
#include <QPixmap>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Starts from constants, so every run of the program draws the same sequence. y must never be
// zero: the shifts and xors in KissNext would keep it at zero for good.
struct KissState {
    quint32 x = 123456789;
    quint32 y = 362436000;
    quint32 z = 521288629;
    quint32 c = 7654321;
};

KissState& Kiss()
{
    static KissState state;
    return state;
}

// Paths are stored absolute, cleaned and without a trailing slash, the form IsProgramMadeFolder
// looks up. Entries stay for the life of the process.
QSet<QString>& MadeFolders()
{
    static QSet<QString> folders;
    return folders;
}

// Resolves relative paths against the current directory and removes "." and ".." parts by text
// alone, without following links: "/home/u/docs/.." becomes "/home/u".
QString CleanAbsolute(const QString& Path)
{
    return QDir::cleanPath(QFileInfo(Path).absoluteFilePath());
}

QString WithSlash(const QString& Folder)
{
    return Folder.endsWith(u'/') ? Folder : Folder + u'/';
}

// An entry exists, a dangling link included.
bool EntryExists(const QString& Path)
{
    const QFileInfo info(Path);
    return info.exists() || info.isSymLink();
}

// Empties Folder depth first and leaves Folder itself to the caller. Without StopOnError it goes
// on past a failure and deletes what it can, but still returns false.
bool DeleteContents(const QString& Folder, bool ClearAttributes, bool StopOnError)
{
    // On Unix, removing an entry needs write and search permission on the folder that holds it, so
    // the folder is opened up before its entries are touched.
    const QFileDevice::Permissions writable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (ClearAttributes)
        QFile::setPermissions(Folder, QFile::permissions(Folder) | writable);
    bool result = true;
    // The list is complete before anything is deleted. Hidden brings in dot files and System
    // brings in links whose target is gone; an entry left out would make the later rmdir fail.
    const QFileInfoList entries =
        QDir(Folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString path = entry.absoluteFilePath();
        bool ok;
        // isDir follows links, so the link test has to come first; otherwise a link to a folder
        // would be entered and the target's contents deleted. Permissions are skipped for links
        // for the same reason, as setPermissions acts on the target.
        if (entry.isSymLink() || !entry.isDir()) {
            // A link goes as a link; what it points at is left alone.
            if (ClearAttributes && !entry.isSymLink())
                QFile::setPermissions(path, entry.permissions() | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            ok = QFile::remove(path);
        } else {
            // rmdir removes only empty folders, so it is tried only after the contents have gone
            // completely.
            ok = DeleteContents(path, ClearAttributes, StopOnError) && QDir().rmdir(path);
        }
        if (!ok) {
            result = false;
            if (StopOnError)
                return false;
        }
    }
    return result;
}

// Codes that are not listed give Any, which makes the font database return families of every
// script.
QFontDatabase::WritingSystem WritingSystemOf(int Charset)
{
    switch (Charset) {
    case 0:
    case 186:
    case 238:
    case 162:
        return QFontDatabase::Latin;
    case 204:
        return QFontDatabase::Cyrillic;
    case 161:
        return QFontDatabase::Greek;
    case 177:
        return QFontDatabase::Hebrew;
    case 178:
        return QFontDatabase::Arabic;
    case 222:
        return QFontDatabase::Thai;
    case 163:
        return QFontDatabase::Vietnamese;
    case 128:
        return QFontDatabase::Japanese;
    case 129:
        return QFontDatabase::Korean;
    case 134:
        return QFontDatabase::SimplifiedChinese;
    case 136:
        return QFontDatabase::TraditionalChinese;
    default:
        return QFontDatabase::Any;
    }
}

// The charset has a value before the first FillFontList, so FontListCharset reports 204 until
// then.
struct FontListState {
    QStringList list;
    int charset = 204;
};

FontListState& Fonts()
{
    static FontListState state;
    return state;
}

} // namespace

// --- random numbers ---------------------------------------------------------

quint32 PlxUtils::KissNext()
{
    KissState& s = Kiss();
    s.x = 69069u * s.x + 12345u;
    s.y ^= s.y << 13;
    s.y ^= s.y >> 17;
    s.y ^= s.y << 5;
    // The product and carry fit in 64 bits. The low half becomes the next z and the high half the
    // next carry, so both must be taken from the same t.
    const quint64 t = 698769069ull * s.z + s.c;
    s.c = quint32(t >> 32);
    s.z = quint32(t);
    return s.x + s.y + s.z;
}

// Scales a 32-bit draw to 0..Max, both ends included. With Max 10, a draw of 2147483648 gives 5;
// Max itself comes up only for the highest draw, 4294967295. A negative Max gives Max..0, because
// the division truncates toward zero.
qint32 PlxUtils::RandomUpTo(qint32 Max)
{
    // Exact integer arithmetic: the quotient is never nudged across a whole
    // number by rounding.
    const __int128 product = __int128(KissNext()) * Max;
    return qint32(product / __int128(4294967295u));
}

// Both ends are included: -5 and 5 give a width of 10, and a draw of 0..10 is added to -5. Max -
// Min must fit in a qint32, since it is narrowed before the draw.
qint32 PlxUtils::RandomBetween(qint32 Min, qint32 Max)
{
    return qint32(qint64(Min) + RandomUpTo(qint32(qint64(Max) - Min)));
}

// --- numbers ----------------------------------------------------------------

float PlxUtils::StrToFloatAnySep(const QString& Text, float Default)
{
    // Accepts a point or a comma whatever the locale uses, by rewriting the other one to the
    // locale's own. Group separators are rejected, so with a comma locale "1.5" reads as 1.5,
    // while "1.234,5" becomes "1,234,5" and returns Default.
    QLocale locale;
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    const QString point = locale.decimalPoint();
    QString text = Text;
    if (point == QStringLiteral(","))
        text.replace(u'.', u',');
    else if (point == QStringLiteral("."))
        text.replace(u',', u'.');
    bool ok = false;
    const double value = locale.toDouble(text, &ok);
    // Values that round to the largest Single are still Singles (the
    // largest one is written with fifteen digits, a little above itself).
    constexpr double beyondSingle = 0x1.ffffffp127;
    // The limit lies halfway between the largest float and 2^128; from there on the cast would
    // round to infinity.
    if (!ok || !std::isfinite(value) || std::fabs(value) >= beyondSingle)
        return Default;
    return float(value);
}

// --- folders and paths ------------------------------------------------------

QString PlxUtils::GetTempFolder()
{
    return WithSlash(QDir(QDir::tempPath()).canonicalPath());
}

// Makes the folder if it is missing and returns it with a trailing slash. If it cannot be made,
// the generic data folder takes its place; if that fails too, the result is empty, so callers must
// test for it.
QString PlxUtils::GetSpecialFolder(int CSIDL)
{
    QStandardPaths::StandardLocation location;
    switch (CSIDL) {
    case CSIDL_PERSONAL:
    case CSIDL_COMMON_DOCUMENTS:
        location = QStandardPaths::DocumentsLocation;
        break;
    case CSIDL_MYMUSIC:
        location = QStandardPaths::MusicLocation;
        break;
    case CSIDL_MYVIDEO:
        location = QStandardPaths::MoviesLocation;
        break;
    case CSIDL_MYPICTURES:
        location = QStandardPaths::PicturesLocation;
        break;
    case CSIDL_DESKTOPDIRECTORY:
        location = QStandardPaths::DesktopLocation;
        break;
    default:
        location = QStandardPaths::GenericDataLocation;
        break;
    }
    QString folder = QStandardPaths::writableLocation(location);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return QString();
    return WithSlash(folder);
}

QString PlxUtils::BackslashPath(const QString& Path)
{
    QString path = Path;
    path.replace(u'/', u'\\');
    return path;
}

QString PlxUtils::IncludeBackslash(const QString& Path)
{
    QString path = BackslashPath(Path);
    if (!path.endsWith(u'\\'))
        path += u'\\';
    return path;
}

// Returns the folder part without drive, root backslash or file name: "C:\a\b\f.txt" gives "a\b".
QString PlxUtils::ExtractRelativeFolder(const QString& Path)
{
    QString path = BackslashPath(Path);
    qsizetype start = 0;
    const qsizetype colon = path.indexOf(u':');
    if (colon >= 0) {
        start = colon + 1;
        if (start < path.size() && path.at(start) == u'\\')
            ++start;
    }
    // For "C:\f.txt" the last backslash is the root one, before start, so there is no folder to
    // return.
    const qsizetype last = path.lastIndexOf(u'\\');
    if (last < start)
        return QString();
    return path.mid(start, last - start);
}

// Takes either separator and cuts at the last dot only: "a/b.tar.gz" gives "b.tar", and ".cfg"
// gives an empty string.
QString PlxUtils::ExtractNameOnly(const QString& Path)
{
    const qsizetype separator = std::max(Path.lastIndexOf(u'\\'), Path.lastIndexOf(u'/'));
    QString name = Path.mid(separator + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    return name;
}

// Returns true only if this call created the file, which is left empty; a name already taken gives
// false. NewOnly makes the open fail rather than truncate a file that appears after the check.
bool PlxUtils::ForceFile(const QString& FileName)
{
    if (FileName.isEmpty() || EntryExists(FileName))
        return false;
    QFile file(FileName);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return true;
    const QString folder = QFileInfo(FileName).absolutePath();
    // ForceFolders also returns false for a folder that already exists, so isDir must be asked
    // first.
    if (!QFileInfo(folder).isDir() && !ForceFolders(folder))
        return false;
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

// Walks the path from the root and makes each missing level. False can mean that the folder was
// already there as well as that a level failed; levels made before a failure stay on disk and in
// the record.
bool PlxUtils::ForceFolders(const QString& Path)
{
    if (Path.isEmpty() || QFileInfo(Path).isDir())
        return false;
    const QString clean = CleanAbsolute(Path);
    const QStringList parts = clean.split(u'/', Qt::KeepEmptyParts);
    QString current;
    bool made = true;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        if (i == 0) {
            current = part; // empty: the root of an absolute path
            continue;
        }
        if (part.isEmpty())
            continue;
        current += u'/' + part;
        const QFileInfo info(current);
        if (info.isDir())
            continue;
        if (i == 1 && part.endsWith(u':'))
            continue; // a drive name of a stored path: never made
        if (!QDir().mkdir(current)) {
            made = false;
            break;
        }
        MadeFolders().insert(current);
    }
    return made;
}

// Climbs from Path towards the root, so anything inside a recorded folder counts too: with "/a/b"
// recorded, "/a/b/c/d" gives true and "/a" gives false.
bool PlxUtils::IsProgramMadeFolder(const QString& Path)
{
    if (Path.isEmpty())
        return false;
    QString path = CleanAbsolute(Path);
    while (!path.isEmpty() && path != QStringLiteral("/")) {
        if (MadeFolders().contains(path))
            return true;
        const qsizetype slash = path.lastIndexOf(u'/');
        if (slash <= 0)
            break;
        path.truncate(slash);
    }
    return false;
}

// Covers the root, the home folder itself and an empty path, but not folders inside home. The path
// is compared both as written and with links resolved, so a link leading to home is caught as
// well.
bool PlxUtils::IsProtectedFolder(const QString& Path)
{
    if (Path.trimmed().isEmpty())
        return true;
    const QString path = CleanAbsolute(Path);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QString home = QDir::cleanPath(QDir::homePath());
    const QString homeCanonical = QFileInfo(home).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist. Without the isEmpty test, a
    // missing path would match a home folder that is missing too.
    for (const QString& candidate : {path, canonical})
        if (candidate == QStringLiteral("/") || candidate == home ||
            (!homeCanonical.isEmpty() && candidate == homeCanonical))
            return true;
    return false;
}

// With RemoveFolder off, the folder stays and only its contents go. A folder that does not exist
// counts as success.
bool PlxUtils::DeleteFolder(const QString& Folder, bool ClearAttributes, bool StopOnError, bool RemoveFolder)
{
    if (IsProtectedFolder(Folder))
        return false;
    const QFileInfo info(Folder);
    // Must come before exists, which follows links and would report a dangling link as missing.
    // Only the link is removed, never its target.
    if (info.isSymLink())
        return RemoveFolder ? QFile::remove(info.absoluteFilePath()) : true;
    if (!info.exists())
        return true;
    if (!info.isDir())
        return false;
    const QString folder = info.absoluteFilePath();
    bool result = DeleteContents(folder, ClearAttributes, StopOnError);
    if (result && RemoveFolder)
        result = QDir().rmdir(folder);
    return result;
}

// Tries Name, then Name_0, Name_1 and so on, and returns the first free one with a trailing slash.
// Nothing is created, so the name is free only at the moment of the check.
QString PlxUtils::UniqueFolderName(const QString& Folder, const QString& Name)
{
    const QString base = WithSlash(Folder) + Name;
    if (!EntryExists(base))
        return base + u'/';
    for (qint64 i = 0;; ++i) {
        const QString candidate = base + u'_' + QString::number(i);
        if (!EntryExists(candidate))
            return candidate + u'/';
    }
}

// The number goes before the extension: "a.txt", "a_0.txt", "a_1.txt". Ext is appended as it
// stands and must bring its own dot.
QString PlxUtils::UniqueFileName(const QString& Folder, const QString& Name, const QString& Ext)
{
    const QString base = WithSlash(Folder) + Name;
    if (!EntryExists(base + Ext))
        return base + Ext;
    for (qint64 i = 0;; ++i) {
        const QString candidate = base + u'_' + QString::number(i) + Ext;
        if (!EntryExists(candidate))
            return candidate;
    }
}

// --- geometry ---------------------------------------------------------------

TFloatPoint PlxUtils::FitSize(const TFloatPoint& Box, const TFloatPoint& Size, int Mode)
{
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // sizes.
    if (!(Box.X > 0) || !(Box.Y > 0) || !(Size.X > 0) || !(Size.Y > 0))
        return Box;
    const double bx = Box.X, by = Box.Y, sx = Size.X, sy = Size.Y;
    if (Mode == 0) {
        double w, h;
        if (sx >= sy) {
            w = bx;
            h = sy * bx / sx;
            // Matching the longer side can still overflow the other one: in the example above the
            // first step gives 100 x 100, and this one shrinks it to 50 x 50.
            if (h > by) {
                w = w * by / h;
                h = by;
            }
        } else {
            w = sx * by / sy;
            h = by;
            if (w > bx) {
                h = h * bx / w;
                w = bx;
            }
        }
        return TFloatPoint{float(w), float(h)};
    }
    if (Mode == 1) {
        if (sx / sy >= bx / by)
            return TFloatPoint{float(by * sx / sy), float(by)};
        return TFloatPoint{float(bx), float(bx * sy / sx)};
    }
    return Box;
}

// The mode numbers differ from FitSize: here 1 fits inside, 2 covers, and other modes scale each
// axis on its own. A 100 x 50 box and a 200 x 200 size give 0.25, 0.5, or 0.5 and 0.25. Unusable
// sizes give a scale of 1.
TFloatPoint PlxUtils::ScaleFactors(const TFloatPoint& Box, const TFloatPoint& Size, int Mode)
{
    if (!(Box.X > 0) || !(Box.Y > 0) || !(Size.X > 0) || !(Size.Y > 0))
        return TFloatPoint{1, 1};
    const float fx = float(double(Box.X) / Size.X);
    const float fy = float(double(Box.Y) / Size.Y);
    if (Mode == 1)
        return TFloatPoint{std::min(fx, fy), std::min(fx, fy)};
    if (Mode == 2)
        return TFloatPoint{std::max(fx, fy), std::max(fx, fy)};
    return TFloatPoint{fx, fy};
}

// Scales about the origin, so the rectangle's position moves along with its size.
TFloatRect PlxUtils::ScaleRectMul(const TFloatRect& Rect, float ScaleX, float ScaleY)
{
    return TFloatRect{Rect.Left * ScaleX, Rect.Top * ScaleY, Rect.Right * ScaleX, Rect.Bottom * ScaleY};
}

TFloatRect PlxUtils::ScaleRectDiv(const TFloatRect& Rect, float ScaleX, float ScaleY)
{
    return TFloatRect{Rect.Left / ScaleX, Rect.Top / ScaleY, Rect.Right / ScaleX, Rect.Bottom / ScaleY};
}

// Turns about the origin, with Angle in degrees. 90 takes (1, 0) to (0, 1), which looks clockwise
// where Y grows downwards.
TFloatPoint PlxUtils::RotatePoint(const TFloatPoint& Point, float Angle)
{
    const double a = double(Angle) * std::numbers::pi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    return TFloatPoint{float(Point.X * c - Point.Y * s), float(Point.X * s + Point.Y * c)};
}

// Gives the degrees by which RotatePoint would turn the direction of B onto that of A. Around (0,
// 0), A (0, 1) and B (1, 0) give 90; swapped they give 270.
float PlxUtils::AngleBetween(const TFloatPoint& A, const TFloatPoint& Centre, const TFloatPoint& B)
{
    const double ux = double(A.X) - Centre.X, uy = double(A.Y) - Centre.Y;
    const double vx = double(B.X) - Centre.X, vy = double(B.Y) - Centre.Y;
    double divisor = std::hypot(ux, uy) * std::hypot(vx, vy);
    // A point lying on Centre has no direction; the dot product is then 0 and the result is 90.
    if (divisor == 0)
        divisor = 1;
    double d = (ux * vx + uy * vy) / divisor;
    // Rounding can push the cosine slightly past 1, where acos returns NaN, so values this close
    // are set to exactly 1 or -1.
    if (std::fabs(d) > 1 - 1e-12)
        d = d > 0 ? 1 : (d < 0 ? -1 : 0);
    double e = std::acos(d);
    // acos only covers 0..180; the sign of the cross product tells which side B lies on and picks
    // the other half of the circle.
    if (uy * vx - ux * vy < 0)
        e = 2 * std::numbers::pi - e;
    double degrees = e * 180.0 / std::numbers::pi;
    if (degrees >= 360)
        degrees = 0;
    return float(degrees);
}

// Brings an angle into 0 up to but not including 360: 450 gives 90 and -90 gives 270. NaN and
// infinity give 0.
float PlxUtils::NormalizeAngle(float Angle)
{
    // The remainder is taken at once: stepping by 360 would never end for
    // values so large that adding 360 changes nothing.
    if (!std::isfinite(Angle))
        return 0;
    float a = Angle;
    if (a < 0 || a > 360)
        a = std::fmod(a, 360.0f);
    if (a < 0)
        a += 360.0f;
    // A tiny negative angle plus 360 rounds to exactly 360, which has to become 0. The test for 0
    // also turns a negative zero into a plain one.
    if (a == 360.0f || a == 0)
        a = 0;
    return a;
}

// The sign of the cross product of P1P2 and P1P3: (0, 0), (1, 0), (0, 1) gives 1, the reverse
// order gives -1, and points on one line give 0.
int PlxUtils::Orientation(const TFloatPoint& P1, const TFloatPoint& P2, const TFloatPoint& P3)
{
    const double value = (double(P2.X) - P1.X) * (double(P3.Y) - P1.Y) - (double(P2.Y) - P1.Y) * (double(P3.X) - P1.X);
    return value > 0 ? 1 : (value < 0 ? -1 : 0);
}

// The point must lie on the same side of all three edges, so either winding works. A point on an
// edge is outside, and a triangle without area contains nothing.
bool PlxUtils::PointInTriangle(const TFloatPoint& P1, const TFloatPoint& P2, const TFloatPoint& P3,
                               const TFloatPoint& P)
{
    const int a = Orientation(P1, P2, P), b = Orientation(P2, P3, P), c = Orientation(P3, P1, P);
    return (a == 1 && b == 1 && c == 1) || (a == -1 && b == -1 && c == -1);
}

// Splits the quad along Q1-Q3, so the corners must be given in order around its outline.
bool PlxUtils::PointInQuad(const TFloatPoint& Q1, const TFloatPoint& Q2, const TFloatPoint& Q3, const TFloatPoint& Q4,
                           const TFloatPoint& P)
{
    return PointInTriangle(Q1, Q2, Q3, P) || PointInTriangle(Q1, Q3, Q4, P);
}

qint32 PlxUtils::ClampInt(qint32 Min, qint32 Value, qint32 Max)
{
    if (Value < Min)
        return Min;
    if (Value > Max)
        return Max;
    return Value;
}

// NaN fails both comparisons and comes back unchanged; ClampNumber is the variant that removes it.
float PlxUtils::ClampFloat(float Min, float Value, float Max)
{
    if (Value < Min)
        return Min;
    if (Value > Max)
        return Max;
    return Value;
}

TFloatPoint PlxUtils::ClampPoint(const TFloatPoint& Point, float Min, float Max)
{
    return TFloatPoint{ClampFloat(Min, Point.X, Max), ClampFloat(Min, Point.Y, Max)};
}

TFloatRect PlxUtils::ClampRect(const TFloatRect& Rect, float Min, float Max)
{
    return TFloatRect{ClampFloat(Min, Rect.Left, Max), ClampFloat(Min, Rect.Top, Max), ClampFloat(Min, Rect.Right, Max),
                      ClampFloat(Min, Rect.Bottom, Max)};
}

// NaN becomes 0 before the clamping, so the result still keeps to the range: with 1..5 it gives 1.
float PlxUtils::ClampNumber(float Min, float Value, float Max)
{
    return ClampFloat(Min, std::isnan(Value) ? 0.0f : Value, Max);
}

TFloatPoint PlxUtils::ClampNumberPoint(const TFloatPoint& Point, float Min, float Max)
{
    return TFloatPoint{ClampNumber(Min, Point.X, Max), ClampNumber(Min, Point.Y, Max)};
}

TFloatRect PlxUtils::ClampNumberRect(const TFloatRect& Rect, float Min, float Max)
{
    return TFloatRect{ClampNumber(Min, Rect.Left, Max), ClampNumber(Min, Rect.Top, Max),
                      ClampNumber(Min, Rect.Right, Max), ClampNumber(Min, Rect.Bottom, Max)};
}

// --- fonts ------------------------------------------------------------------

QStringList& PlxUtils::FontList()
{
    return Fonts().list;
}

int PlxUtils::FontListCharset()
{
    return Fonts().charset;
}

// Adds to the list without clearing it, so calls with different charsets accumulate. The charset
// is recorded even when there is no GUI application and no family can be read.
void PlxUtils::FillFontList(int Charset)
{
    FontListState& fonts = Fonts();
    fonts.charset = Charset;
    // The font database needs the application's GUI side.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    const QStringList families = QFontDatabase::families(WritingSystemOf(Charset));
    // Keeps scalable families that are not private to the system, and skips those already listed
    // so that repeated calls add no duplicates.
    for (const QString& family : families)
        if (QFontDatabase::isSmoothlyScalable(family) && !QFontDatabase::isPrivateFamily(family) &&
            !fonts.list.contains(family))
            fonts.list.append(family);
    fonts.list.sort(Qt::CaseInsensitive);
}

// --- bitmaps and controls ---------------------------------------------------

void PlxUtils::SetResampler(TBitmap32* Bitmap, TResamplerKind Kind)
{
    if (!Bitmap || Bitmap->Resampler().Kind == Kind)
        return;
    TResampler fresh;
    fresh.Kind = Kind;
    Bitmap->SetResampler(fresh);
}

void PlxUtils::SetResamplerEx(TBitmap32* Bitmap, TResamplerKind Kind, TPixelAccessMode PixelAccessMode,
                              TKernelKind Kernel)
{
    if (!Bitmap)
        return;
    // The kind must be set first: it may replace the whole resampler, and the copy taken next has
    // to start from that result. Kernel is applied only for rkKernel.
    SetResampler(Bitmap, Kind);
    TResampler resampler = Bitmap->Resampler();
    resampler.PixelAccessMode = PixelAccessMode;
    if (Kind == rkKernel)
        resampler.Kernel = Kernel;
    Bitmap->SetResampler(resampler);
}

void PlxUtils::CopyResampler(TBitmap32* Dst, const TBitmap32* Src)
{
    if (Dst && Src)
        Dst->SetResampler(Src->Resampler());
}

// Leaves the combine mode as it is; the overload below sets both.
void PlxUtils::SetDrawMode(TBitmap32* Bitmap, TDrawMode DrawMode)
{
    if (Bitmap)
        Bitmap->SetDrawMode(DrawMode);
}

void PlxUtils::SetDrawMode(TBitmap32* Bitmap, TDrawMode DrawMode, TCombineMode CombineMode)
{
    if (!Bitmap)
        return;
    Bitmap->SetDrawMode(DrawMode);
    Bitmap->SetCombineMode(CombineMode);
}

void PlxUtils::CopyDrawMode(TBitmap32* Dst, const TBitmap32* Src)
{
    if (Dst && Src)
        SetDrawMode(Dst, Src->DrawMode(), Src->CombineMode());
}

// Does nothing if Control is null or not a button, or if a side lies outside 1..4096.
void PlxUtils::SetButtonColorGlyph(QObject* Control, const TPoint& Size, TColor32 Colour)
{
    auto* button = qobject_cast<QAbstractButton*>(Control);
    if (!button || Size.X < 1 || Size.Y < 1 || Size.X > 4096 || Size.Y > 4096)
        return;
    QPixmap swatch(Size.X, Size.Y);
    // Alpha is forced to full so that the swatch shows the plain colour: $00FF0000 is drawn as
    // $FFFF0000.
    swatch.fill(QColor::fromRgba(Colour | 0xFF000000u));
    button->setIcon(QIcon(swatch));
    button->setIconSize(QSize(Size.X, Size.Y));
    button->update();
}
