// What changes the disc's layout rather than its data: formatting and
// blanking, reserving and closing tracks and sessions, the DVD-R time stamp.

#include "platform/MmcOpcodes.h"
#include "platform/VirtualWriterCommand.h"

#include <algorithm>
#include <cstring>

namespace vdrive::writer {

namespace {

// Every handler starts with NotReady, and its argument checks come before it touches the medium,
// so a command refused there leaves the disc as it was. Handlers that first build a changed copy
// in `next` also keep the old layout when the change itself fails.
class RecordingFamily : Command {
public:
    explicit RecordingFamily(const Command& command) : Command(command) {}

    ScsiResult FormatUnit();
    ScsiResult ReserveTrack();
    ScsiResult CloseTrackSession();
    ScsiResult BlankDisc();
    ScsiResult SendDvdStructure();
};

} // namespace

ScsiResult RecordingFamily::ReserveTrack()
{
    if (const auto e = NotReady())
        return check(*e);
    if (!S.config.Writes(S.medium->kind))
        return check(Sense::CannotWriteIncompatibleFormat);
    if (cdb[1] & 0x01)
        return check(Sense::InvalidFieldInCdb); // reservations by address are not offered
    // In simulation the reservation succeeds without changing the layout; the test stands after
    // the argument checks, so a bad request is still refused.
    if (TestWriteOn())
        return good();
    // The size is the big-endian number in bytes 5 to 8: 00 00 10 00 asks for 4096.
    if (const auto e = S.medium->ReserveTrack(qFromBigEndian<quint32>(cdb + 5)))
        return check(*e);
    return SaveMedium() ? good() : check(Sense::WriteError);
}

ScsiResult RecordingFamily::CloseTrackSession()
{
    if (const auto e = NotReady())
        return check(*e);
    Medium& m = *S.medium;
    if (!S.config.Writes(m.kind))
        return check(Sense::CannotWriteIncompatibleFormat);
    // The low three bits choose the action: 1 closes the track named in bytes 4 and 5, 2 closes
    // the session, 5 and 6 finalize. Functions 0 and 3 are accepted only for DVD+RW, where they do
    // nothing.
    const int function = cdb[2] & 0x07;
    const int track = int(qFromBigEndian<quint16>(cdb + 4));
    const bool immediate = cdb[1] & 0x01;

    MediumError error;
    bool valid = true;
    // `valid` decides whether the command is refused, `changes` whether the layout is touched.
    // They differ for restricted overwrite and DVD+RW discs, which accept a close but have nothing
    // to record for it.
    bool changes = false;
    switch (m.kind) {
    case MediumKind::CdR:
    case MediumKind::CdRw:
    case MediumKind::DvdR:
    case MediumKind::DvdRDl:
    case MediumKind::DvdRw:
        if (m.restrictedOverwrite) {
            valid = function == 1 || function == 2;
        } else if (function == 1 || function == 2) {
            changes = true;
        } else {
            valid = false;
        }
        break;
    case MediumKind::DvdPlusR:
    case MediumKind::DvdPlusRDl:
    case MediumKind::BdR:
        valid = function == 1 || function == 2 || function == 5 || function == 6;
        changes = valid;
        break;
    case MediumKind::DvdPlusRw:
        valid = function == 0 || function == 2 || function == 3; // nothing to close on a formatted +RW
        break;
    default:
        valid = false;
        break;
    }
    if (!valid)
        return check(Sense::InvalidFieldInCdb);
    if (changes && !TestWriteOn()) {
        // The close runs on a copy, so an error from it leaves S.medium untouched.
        Medium next = m;
        if (function == 1) {
            error = next.CloseTrack(track);
        } else if (function == 2) {
            // On CD and DVD-R the multi-session field of the write parameters
            // decides whether another session may follow; DVD+R and BD-R stay
            // open until they are finalized.
            const bool cdOrMinus = m.Family() == MediumFamily::CD || m.kind == MediumKind::DvdR ||
                                   m.kind == MediumKind::DvdRDl || m.kind == MediumKind::DvdRw;
            // The field is the top two bits of byte 3: 0xC0 gives 3 and lets another session
            // follow, 0x00 gives 0 and does not.
            const bool allowNext = cdOrMinus ? (S.page05[3] >> 6) == 3 : true;
            error = next.CloseSession(allowNext);
        } else {
            // Only functions 5 and 6 get here, and both finalize in the same way.
            error = next.Finalize();
        }
        if (error)
            return check(*error);
        S.medium = next;
        if (!SaveMedium())
            return check(Sense::WriteError);
    }
    // The layout is already changed at this point; the immediate bit only makes the drive report
    // itself busy for closeMs afterwards.
    if (immediate)
        StartBusy(S.config.busy.closeMs, Sense::OperationInProgress);
    return good();
}

ScsiResult RecordingFamily::BlankDisc()
{
    if (const auto e = NotReady())
        return check(*e);
    Medium& m = *S.medium;
    // Only CD-RW and DVD-RW are blanked; the other rewritable discs are formatted.
    const bool blankable = m.kind == MediumKind::CdRw || m.kind == MediumKind::DvdRw;
    if (!blankable || !S.config.Writes(m.kind))
        return check(Sense::CannotWriteIncompatibleFormat);
    const int type = cdb[1] & 0x07;
    // Full (0) and minimal (1) blanking have the same effect here: the layout is reset and the
    // data truncated.
    if (type != 0 && type != 1)
        return check(Sense::InvalidFieldInCdb);
    // The medium is blanked first because TruncateData is given the medium in its new state.
    m.MakeBlank();
    if (!S.drive.TruncateData(m) || !SaveMedium())
        return check(Sense::WriteError);
    if (cdb[1] & 0x10)
        StartBusy(S.config.busy.blankMs, Sense::OperationInProgress);
    return good();
}

ScsiResult RecordingFamily::FormatUnit()
{
    if (const auto e = NotReady())
        return check(*e);
    Medium& m = *S.medium;
    const bool formattable = m.kind == MediumKind::DvdPlusRw || m.kind == MediumKind::DvdRam ||
                             m.kind == MediumKind::BdRe || m.kind == MediumKind::DvdRw;
    if (!formattable || !S.config.Writes(m.kind))
        return check(Sense::CannotWriteIncompatibleFormat);

    const bool withData = cdb[1] & 0x10;
    // These defaults hold when the host sends no parameter list: each kind gets a type that its
    // own case below accepts, over the full capacity.
    int type = m.kind == MediumKind::DvdPlusRw ? 0x26 : m.kind == MediumKind::BdRe ? 0x30 : 0x00;
    uint32_t blocks = m.capacity;
    bool immediate = false;
    if (withData) {
        if ((cdb[1] & 0x07) != 1)
            return check(Sense::InvalidFieldInCdb);
        // Twelve bytes are a four-byte header and one format descriptor of eight bytes, hence the
        // length of 8 required at offset 2.
        const uint8_t* p = DataOut(12);
        if (!p)
            return check(Sense::ParameterListLengthError);
        if (qFromBigEndian<quint16>(p + 2) != 8)
            return check(Sense::InvalidFieldInParameterList);
        // The immediate flag comes from the list header, so a format without a list never starts
        // the busy period.
        immediate = p[1] & 0x02;
        blocks = qFromBigEndian<quint32>(p + 4);
        // The type fills the upper six bits of the byte: 0x98 >> 2 is 0x26, the DVD+RW format.
        type = p[8] >> 2;
    }

    Medium next = m;
    bool eraseData = false;
    // The block count asked for matters only to DVD-RW type 0x15; the other formats that set a
    // size use the full capacity. DVD+RW and BD-RE keep their data, since eraseData stays false
    // for them.
    switch (m.kind) {
    case MediumKind::DvdPlusRw:
        if (type != 0x26)
            return check(Sense::InvalidFieldInParameterList);
        next.formatted = m.capacity;
        break;
    case MediumKind::DvdRam:
        if (type != 0x00)
            return check(Sense::InvalidFieldInParameterList);
        next.formatted = m.capacity;
        eraseData = true;
        break;
    case MediumKind::BdRe:
        if (type != 0x00 && type != 0x30 && type != 0x31)
            return check(Sense::InvalidFieldInParameterList);
        next.formatted = m.capacity;
        break;
    default: // DVD-RW
        if (type == 0x00 || type == 0x10 || type == 0x15) {
            // Blanking comes first so that the overwrite flag and formatted size set after it
            // stand. With type 0x15 and 1000 blocks asked for, `formatted` becomes 1000 unless the
            // capacity is smaller.
            next.MakeBlank();
            next.restrictedOverwrite = true;
            // A quick format leaves the disc in the intermediate state, formatted
            // only as far as asked (its next writable address); it grows as it is written.
            next.formatted = type == 0x15 ? std::min(m.capacity, blocks) : m.capacity;
            eraseData = true;
        } else if ((type == 0x11 || type == 0x13) && m.restrictedOverwrite) {
            // Both types need a disc already in restricted overwrite and keep its data: 0x11
            // extends the formatted area to the full capacity, 0x13 leaves it as it is.
            if (type == 0x11)
                next.formatted = m.capacity;
        } else {
            return check(Sense::InvalidFieldInParameterList);
        }
        break;
    }
    // This runs before S.medium is replaced, so a failed truncation leaves the recorded layout as
    // it was.
    if (eraseData && !S.drive.TruncateData(next))
        return check(Sense::WriteError);
    S.medium = next;
    if (!SaveMedium())
        return check(Sense::WriteError);
    if (immediate)
        StartBusy(S.config.busy.formatMs, Sense::FormatInProgress);
    return good();
}

ScsiResult RecordingFamily::SendDvdStructure()
{
    if (const auto e = NotReady())
        return check(*e);
    Medium& m = *S.medium;
    const int format = cdb[7];
    const uint32_t length = qFromBigEndian<quint16>(cdb + 8);
    // A DVD-RW counts as a DVD-R here only while it is written sequentially.
    const bool minusR = m.kind == MediumKind::DvdR || m.kind == MediumKind::DvdRDl ||
                        (m.kind == MediumKind::DvdRw && !m.restrictedOverwrite);
    if (format != 0x0F || !minusR)
        return check(Sense::InvalidFieldInCdb);
    // The fourteen digits start at offset 8 and end at 21, so 22 bytes are needed both in the
    // buffer and in the length the CDB states.
    const uint8_t* p = DataOut(22);
    if (!p || length < 22)
        return check(Sense::ParameterListLengthError);
    // Year, month, day, hour, minute and second as fourteen ASCII digits.
    QString stamp;
    for (int i = 8; i < 22; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return check(Sense::InvalidFieldInParameterList);
        stamp += QLatin1Char(char(p[i]));
    }
    m.timeStamp = stamp;
    return SaveMedium() ? good() : check(Sense::WriteError);
}

std::span<const CommandEntry> RecordingCommands()
{
    // The table is static because the returned span only points to it.
    static const CommandEntry table[] = {
        {MmcOp::FormatUnit, &Answer<RecordingFamily, &RecordingFamily::FormatUnit>, false},
        {MmcOp::ReserveTrack, &Answer<RecordingFamily, &RecordingFamily::ReserveTrack>, false},
        {MmcOp::CloseTrackSession, &Answer<RecordingFamily, &RecordingFamily::CloseTrackSession>, false},
        {MmcOp::Blank, &Answer<RecordingFamily, &RecordingFamily::BlankDisc>, false},
        {MmcOp::SendDvdStructure, &Answer<RecordingFamily, &RecordingFamily::SendDvdStructure>, false},
    };
    return table;
}

} // namespace vdrive::writer
