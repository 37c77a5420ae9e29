/*
 * Keeps the measuring units, resolution, page size and print layout of a document as undoable
 * values. A setter compares the new value, limited first for sizes and margins, with the field,
 * and a difference goes on to be recorded in the history and stored, for most fields through a
 * virtual Change method. Undo finds each entry again by the name it was recorded under. Loading,
 * assigning and undoing write the fields directly, so of these paths only ChangeSize tells the
 * owner about a new page size. The overrides pass through the base class, which handles its own
 * fields.
 */
#include "graphics/PlxFormat.h"

#include "graphics/PlxXml.h"

#include <cstring>

namespace {

// Recording and HistoryApply must use the same name, or undo no longer finds its entry. Most of
// these names also serve as XML properties, but the format, producer and model names are stored in
// XML as Format, Producer and Model.
const QString UnitsName = QStringLiteral("Units");
const QString DpiName = QStringLiteral("Dpi");
const QString FormatNameName = QStringLiteral("FormatName");
const QString SizeName = QStringLiteral("Size");
const QString ProducerNameName = QStringLiteral("ProducerName");
const QString ModelNameName = QStringLiteral("ModelName");
const QString PaperSizeName = QStringLiteral("PaperSize");
const QString GridSizeName = QStringLiteral("GridSize");
const QString MarginName = QStringLiteral("Margin");
const QString BorderName = QStringLiteral("Border");

// Each default is used by Construct and as the fallback in both LoadNoteProp and SaveNoteProp.
// Reading and writing must keep agreeing on it.
constexpr TFloatPoint DefaultSize{800, 600};
constexpr TFloatPoint DefaultPaper{210, 297};
constexpr TFloatRect DefaultMargin{5, 5, 5, 5};
constexpr TFloatPoint DefaultBorder{1, 1};

// Limits both components to 0..Max: with a Max of 10000, (12000, -5) becomes (10000, 0).
TFloatPoint Limit(const TFloatPoint& P, float Max)
{
    return PlxUtils::ClampNumberPoint(P, 0, Max);
}

bool Differs(const TFloatPoint& A, const TFloatPoint& B)
{
    return !(A == B);
}

// Compared byte for byte, like the stored value.
bool Differs(const TFloatRect& A, const TFloatRect& B)
{
    // The bytes decide, so 0.0 and -0.0 count as different although they compare equal as numbers.
    return std::memcmp(&A, &B, sizeof(TFloatRect)) != 0;
}

// Ordinals come from XML and history as plain integers. The range is tested before the cast, and a
// value outside it becomes u_Px.
TPlxUnits UnitsOf(qint32 Ordinal)
{
    return Ordinal >= u_Px && Ordinal <= u_Inch ? TPlxUnits(Ordinal) : u_Px;
}

} // namespace

// --- TPlxFormat -------------------------------------------------------------

void TPlxFormat::Construct()
{
    TPlxObject4::Construct();
    mUnits = u_Px;
    mDpi = 96;
}

void TPlxFormat::SetUnits(TPlxUnits Value)
{
    if (Value == mUnits)
        return;
    Bracket(2, [&] {
        // The units are recorded as qint32, the type HistoryApply reads back. The entry is made
        // while mUnits still holds the old value.
        RecordChange(UnitsName, qint32(Value), qint32(mUnits));
        mUnits = Value;
    });
}

void TPlxFormat::SetDpi(float Value)
{
    // A copy, so the old value survives while the field is being changed. Unlike the sizes, the
    // resolution is stored as given.
    const float old = mDpi;
    if (Value != old)
        ChangeValue(DpiName, mDpi, Value, old);
}

void TPlxFormat::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxObject4::AssignProps(From, Target);
    auto* from = dynamic_cast<TPlxFormat*>(From);
    // Target only decides whether anything is copied: the values go into this object, and a Target
    // of another class stops the copy. The fields are set directly, so no history entries are made
    // here.
    if (!from || (Target && !dynamic_cast<TPlxFormat*>(Target)))
        return;
    mUnits = from->mUnits;
    mDpi = from->mDpi;
}

void TPlxFormat::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    if (Note && (Action == fha_Undo || Action == fha_Redo)) {
        // Read into a local first, so that the ordinal passes through UnitsOf before it reaches
        // the enum field.
        qint32 units = mUnits;
        if (ReadHistory(Note, Action, UnitsName, units))
            mUnits = UnitsOf(units);
        ReadHistory(Note, Action, DpiName, mDpi);
    }
    TPlxObject4::HistoryApply(Action, Note);
}

void TPlxFormat::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxObject4::LoadNoteProp(Note, Pack);
    // A missing property and an ordinal outside the known units both end as u_Px.
    mUnits = UnitsOf(Note->GetProperty(UnitsName, qint32(u_Px)));
    mDpi = Note->GetProperty(DpiName, 96.0f);
}

void TPlxFormat::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxObject4::SaveNoteProp(Note, Pack);
    Note->SetProperty(UnitsName, qint32(mUnits), qint32(u_Px));
    Note->SetProperty(DpiName, mDpi, 96.0f);
}

// --- TPlxFormatPage ---------------------------------------------------------

void TPlxFormatPage::Construct()
{
    TPlxFormat::Construct();
    // Only a newly constructed page gets this name. LoadNoteProp gives an empty one when the note
    // has no Format property.
    mFormatName = QStringLiteral("Standart");
    mSize = DefaultSize;
}

void TPlxFormatPage::SetFormatName(const QString& Value)
{
    const QString old = mFormatName;
    if (Value != old)
        ChangeFormatName(Value, old);
}

void TPlxFormatPage::SetSize(const TFloatPoint& Value)
{
    // Limiting comes before the comparison: asking for 12000 when the side is already 10000 is no
    // change and leaves no history entry.
    const TFloatPoint limited = Limit(Value, 10000);
    const TFloatPoint old = mSize;
    if (Differs(limited, old))
        ChangeSize(limited, old);
}

void TPlxFormatPage::ChangeFormatName(const QString& New, const QString& Old)
{
    ChangeValue(FormatNameName, mFormatName, New, Old);
}

void TPlxFormatPage::ChangeSize(const TFloatPoint& New, const TFloatPoint& Old)
{
    // The owner is called last, when Size() already returns the new value, and still inside the
    // bracket, so that the pages it resizes join the same change. HistoryApply relies on this, as
    // it restores only the size itself. With an owner of another kind, just the size is stored.
    Bracket(2, [&] {
        RecordChange(SizeName, New, Old);
        mSize = New;
        if (auto* owner = dynamic_cast<IPlxFormatOwner*>(Owner()))
            owner->ApplyFormatSize(New);
    });
}

void TPlxFormatPage::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxFormat::AssignProps(From, Target);
    auto* from = dynamic_cast<TPlxFormatPage*>(From);
    if (!from || (Target && !dynamic_cast<TPlxFormatPage*>(Target)))
        return;
    // Copying the size this way does not call ApplyFormatSize; the owner's pages stay as they are.
    mFormatName = from->mFormatName;
    mSize = from->mSize;
}

void TPlxFormatPage::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    // The pages resized with the size were recorded in the same change and
    // come back by their own entries.
    if (Note && (Action == fha_Undo || Action == fha_Redo)) {
        ReadHistory(Note, Action, FormatNameName, mFormatName);
        ReadHistory(Note, Action, SizeName, mSize);
    }
    TPlxFormat::HistoryApply(Action, Note);
}

void TPlxFormatPage::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxFormat::LoadNoteProp(Note, Pack);
    mFormatName = Note->GetProperty(QStringLiteral("Format"), QString());
    // A stored size bypasses SetSize, so the same limit is repeated here.
    mSize = Limit(Note->GetProperty(SizeName, DefaultSize), 10000);
}

void TPlxFormatPage::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxFormat::SaveNoteProp(Note, Pack);
    Note->SetProperty(QStringLiteral("Format"), mFormatName, QString());
    Note->SetProperty(SizeName, mSize, DefaultSize);
}

// --- TPlxFormatPrint --------------------------------------------------------

void TPlxFormatPrint::Construct()
{
    TPlxFormatPage::Construct();
    // Must follow the base Construct, which has just set the page's default name; a print format
    // starts without one.
    mFormatName.clear();
    mProducerName.clear();
    mModelName.clear();
    mPaperSize = DefaultPaper;
    mGridSize = {0, 0};
    mMargin = DefaultMargin;
    mBorder = DefaultBorder;
}

void TPlxFormatPrint::SetProducerName(const QString& Value)
{
    const QString old = mProducerName;
    if (Value != old)
        ChangeProducerName(Value, old);
}

void TPlxFormatPrint::SetModelName(const QString& Value)
{
    const QString old = mModelName;
    if (Value != old)
        ChangeModelName(Value, old);
}

void TPlxFormatPrint::SetPaperSize(const TFloatPoint& Value)
{
    const TFloatPoint limited = Limit(Value, 10000), old = mPaperSize;
    if (Differs(limited, old))
        ChangePaperSize(limited, old);
}

void TPlxFormatPrint::SetGridSize(const TFloatPoint& Value)
{
    // The grid has its own limit of 1000, repeated in LoadNoteProp. The other sizes of the print
    // layout go up to 10000.
    const TFloatPoint limited = Limit(Value, 1000), old = mGridSize;
    if (Differs(limited, old))
        ChangeGridSize(limited, old);
}

void TPlxFormatPrint::SetMargin(const TFloatRect& Value)
{
    // Each side is limited by itself, then the whole rectangle is compared byte for byte.
    const TFloatRect limited = PlxUtils::ClampNumberRect(Value, 0, 10000), old = mMargin;
    if (Differs(limited, old))
        ChangeMargin(limited, old);
}

void TPlxFormatPrint::SetBorder(const TFloatPoint& Value)
{
    const TFloatPoint limited = Limit(Value, 10000), old = mBorder;
    if (Differs(limited, old))
        ChangeBorder(limited, old);
}

// The setters call the Change methods only with a limited value that differs from the field, so an
// override need not test for either. Old is the setter's own copy and stays valid after the field
// is written.
void TPlxFormatPrint::ChangeProducerName(const QString& New, const QString& Old)
{
    ChangeValue(ProducerNameName, mProducerName, New, Old);
}

void TPlxFormatPrint::ChangeModelName(const QString& New, const QString& Old)
{
    ChangeValue(ModelNameName, mModelName, New, Old);
}

void TPlxFormatPrint::ChangePaperSize(const TFloatPoint& New, const TFloatPoint& Old)
{
    ChangeValue(PaperSizeName, mPaperSize, New, Old);
}

void TPlxFormatPrint::ChangeGridSize(const TFloatPoint& New, const TFloatPoint& Old)
{
    ChangeValue(GridSizeName, mGridSize, New, Old);
}

void TPlxFormatPrint::ChangeMargin(const TFloatRect& New, const TFloatRect& Old)
{
    ChangeValue(MarginName, mMargin, New, Old);
}

void TPlxFormatPrint::ChangeBorder(const TFloatPoint& New, const TFloatPoint& Old)
{
    ChangeValue(BorderName, mBorder, New, Old);
}

void TPlxFormatPrint::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    // The base classes copy their part under their own type tests. A From that is only a
    // TPlxFormatPage therefore still passes on its size and units, while the print fields below
    // keep their values.
    TPlxFormatPage::AssignProps(From, Target);
    auto* from = dynamic_cast<TPlxFormatPrint*>(From);
    if (!from || (Target && !dynamic_cast<TPlxFormatPrint*>(Target)))
        return;
    mProducerName = from->mProducerName;
    mFormatName = from->mFormatName;
    mModelName = from->mModelName;
    mPaperSize = from->mPaperSize;
    mGridSize = from->mGridSize;
    mMargin = from->mMargin;
    mBorder = from->mBorder;
}

void TPlxFormatPrint::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    // Each class reads back its own names and then hands the note up, so one note can restore
    // print, page and unit values together.
    if (Note && (Action == fha_Undo || Action == fha_Redo)) {
        ReadHistory(Note, Action, ProducerNameName, mProducerName);
        ReadHistory(Note, Action, ModelNameName, mModelName);
        ReadHistory(Note, Action, PaperSizeName, mPaperSize);
        ReadHistory(Note, Action, GridSizeName, mGridSize);
        ReadHistory(Note, Action, MarginName, mMargin);
        ReadHistory(Note, Action, BorderName, mBorder);
    }
    TPlxFormatPage::HistoryApply(Action, Note);
}

void TPlxFormatPrint::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxFormatPage::LoadNoteProp(Note, Pack);
    // The property names here must match those in SaveNoteProp; they differ from the names used
    // for the history.
    mProducerName = Note->GetProperty(QStringLiteral("Producer"), QString());
    mModelName = Note->GetProperty(QStringLiteral("Model"), QString());
    mPaperSize = Limit(Note->GetProperty(PaperSizeName, DefaultPaper), 10000);
    // The limits here repeat those of the setters and must be changed together with them: 1000 for
    // the grid, 10000 for paper, margins and border.
    mGridSize = Limit(Note->GetProperty(GridSizeName, TFloatPoint{}), 1000);
    mMargin = PlxUtils::ClampNumberRect(Note->GetProperty(MarginName, DefaultMargin), 0, 10000);
    mBorder = Limit(Note->GetProperty(BorderName, DefaultBorder), 10000);
}

void TPlxFormatPrint::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxFormatPage::SaveNoteProp(Note, Pack);
    Note->SetProperty(QStringLiteral("Producer"), mProducerName, QString());
    Note->SetProperty(QStringLiteral("Model"), mModelName, QString());
    // The last argument is the same default LoadNoteProp falls back on; if the two differed, a
    // value equal to one default could come back as the other.
    Note->SetProperty(PaperSizeName, mPaperSize, DefaultPaper);
    Note->SetProperty(GridSizeName, mGridSize, TFloatPoint{});
    Note->SetProperty(MarginName, mMargin, DefaultMargin);
    Note->SetProperty(BorderName, mBorder, DefaultBorder);
}
