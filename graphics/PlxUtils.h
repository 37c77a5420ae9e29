#pragma once

// The engine's class-less toolbox: the seeded random generator of the picture
// filters, the locale-proof number reader of the XML layer, folder and path
// routines, forced creation and careful deletion of files and folders, unique
// names, 2-D geometry and the engine's font list.
//
// Paths on disk use "/" and folders end with "/"; stored names inside
// documents use "\" (BackslashPath, IncludeBackslash) and are converted where
// a file is reached.

#include "graphics/PlxTypes.h"
#include "platform/Bitmap32.h"

#include <QString>
#include <QStringList>

class QObject;

enum TPlxUnits : int { u_Px, u_Mm, u_Cm, u_Inch };

namespace PlxUtils {

// --- random numbers: Marsaglia's KISS with the multiplier 698769069; one
// process-wide state, the same sequence in every run.
quint32 KissNext();
// KissNext / 4294967295 * Max, truncated toward zero.
qint32 RandomUpTo(qint32 Max);
qint32 RandomBetween(qint32 Min, qint32 Max);

// --- numbers
// Reads a number with "." or "," as decimal separator whatever the locale;
// malformed text, NaN, infinities and values beyond the Single range give
// Default.
float StrToFloatAnySep(const QString& Text, float Default);

// --- folders and paths
// Shell folder identifiers understood by GetSpecialFolder.
enum : int {
    CSIDL_PERSONAL = 0x05,
    CSIDL_MYMUSIC = 0x0D,
    CSIDL_MYVIDEO = 0x0E,
    CSIDL_DESKTOPDIRECTORY = 0x10,
    CSIDL_APPDATA = 0x1A,
    CSIDL_LOCAL_APPDATA = 0x1C,
    CSIDL_COMMON_APPDATA = 0x23,
    CSIDL_MYPICTURES = 0x27,
    CSIDL_COMMON_DOCUMENTS = 0x2E,
};

QString GetTempFolder();
// The folder of a shell folder identifier (CSIDL_*), created when missing;
// the application-data folder when the identifier has no counterpart here.
QString GetSpecialFolder(int CSIDL);
QString BackslashPath(const QString& Path);
QString IncludeBackslash(const QString& Path);
QString ExtractRelativeFolder(const QString& Path);
QString ExtractNameOnly(const QString& Path);
// True only when it created the file (with its missing folders).
bool ForceFile(const QString& FileName);
// True when it created every missing folder of Path; an existing folder
// gives False.
bool ForceFolders(const QString& Path);
// Whether Path is, or lies inside, a folder that ForceFolders made during
// this run of the program.
bool IsProgramMadeFolder(const QString& Path);
// Whether Path is empty, the file-system root or the user's home folder:
// folders that nothing of the engine may empty.
bool IsProtectedFolder(const QString& Path);
// Deletes the folder's files and sub-folders (links are removed, never
// followed). False when anything could not be deleted, or for a protected
// folder; True for a folder that does not exist.
bool DeleteFolder(const QString& Folder, bool ClearAttributes, bool StopOnError, bool RemoveFolder);
QString UniqueFolderName(const QString& Folder, const QString& Name);
QString UniqueFileName(const QString& Folder, const QString& Name, const QString& Ext);

// --- geometry (angles in degrees)
TFloatPoint FitSize(const TFloatPoint& Box, const TFloatPoint& Size, int Mode);
TFloatPoint ScaleFactors(const TFloatPoint& Box, const TFloatPoint& Size, int Mode);
TFloatRect ScaleRectMul(const TFloatRect& Rect, float ScaleX, float ScaleY);
TFloatRect ScaleRectDiv(const TFloatRect& Rect, float ScaleX, float ScaleY);
TFloatPoint RotatePoint(const TFloatPoint& Point, float Angle);
float AngleBetween(const TFloatPoint& A, const TFloatPoint& Centre, const TFloatPoint& B);
// Into [0, 360) for any value; NaN and infinities give 0.
float NormalizeAngle(float Angle);
int Orientation(const TFloatPoint& P1, const TFloatPoint& P2, const TFloatPoint& P3);
bool PointInTriangle(const TFloatPoint& P1, const TFloatPoint& P2, const TFloatPoint& P3, const TFloatPoint& P);
bool PointInQuad(const TFloatPoint& Q1, const TFloatPoint& Q2, const TFloatPoint& Q3, const TFloatPoint& Q4,
                 const TFloatPoint& P);
qint32 ClampInt(qint32 Min, qint32 Value, qint32 Max);
float ClampFloat(float Min, float Value, float Max);
TFloatPoint ClampPoint(const TFloatPoint& Point, float Min, float Max);
TFloatRect ClampRect(const TFloatRect& Rect, float Min, float Max);
// The same for values that may come from outside (a loaded document): NaN
// counts as 0 before limiting.
float ClampNumber(float Min, float Value, float Max);
TFloatPoint ClampNumberPoint(const TFloatPoint& Point, float Min, float Max);
TFloatRect ClampNumberRect(const TFloatRect& Rect, float Min, float Max);

// --- bitmaps and controls
// Gives the bitmap a new resampler of that kind (with its default settings)
// unless it has one of that kind already.
void SetResampler(TBitmap32* Bitmap, TResamplerKind Kind);
// SetResampler, then the pixel access mode, and for a kernel resampler the
// kernel.
void SetResamplerEx(TBitmap32* Bitmap, TResamplerKind Kind, TPixelAccessMode PixelAccessMode, TKernelKind Kernel);
// Dst gets Src's resampler with its settings.
void CopyResampler(TBitmap32* Dst, const TBitmap32* Src);
void SetDrawMode(TBitmap32* Bitmap, TDrawMode DrawMode);
void SetDrawMode(TBitmap32* Bitmap, TDrawMode DrawMode, TCombineMode CombineMode);
// Dst gets Src's draw mode and combine mode.
void CopyDrawMode(TBitmap32* Dst, const TBitmap32* Src);
// A swatch of Size filled with Colour made opaque becomes the icon of the
// control when it is a button; anything else is ignored.
void SetButtonColorGlyph(QObject* Control, const TPoint& Size, TColor32 Colour);

// --- fonts
// The engine's font list: scalable families of the last character set filled
// (Cyrillic, 204, at start), sorted.
QStringList& FontList();
int FontListCharset();
void FillFontList(int Charset);

} // namespace PlxUtils
