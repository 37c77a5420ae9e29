// DvdTitles: reads the IFO files of a DVD for the program and writes what it
// read to its standard output (av/DvdTitleAnswer.h). It runs apart from the
// program because libdvdread ends the process that reads some damaged IFO
// files; then only this helper ends, and the program reports the DVD as
// unreadable.
//
//   DvdTitles titles <dvd> <first title, 0-based>
//   DvdTitles stream <dvd> <title, 0-based> <from chapter> <to chapter>
#include "av/DvdTitleReader.h"

#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The answer's own descriptor: the standard output as it came. libdvdread
// writes its complaints to the standard output too, which is therefore
// turned to the standard error, so that nothing but frames reach the program.
int gAnswer = -1;

// Every frame leaves at once, whole: what was written before a crash is what
// the program reads.
bool WriteOut(const QByteArray& Bytes)
{
    const char* p = Bytes.constData();
    qsizetype left = Bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(gAnswer, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

bool Number(const char* Text, int& Value)
{
    bool ok = false;
    Value = QByteArray(Text).toInt(&ok);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // A damaged disc may crash this helper; it leaves no core file behind.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // The program reads unscrambled discs only: libdvdread must never look
    // for a CSS library and crack keys.
    setenv("DVDREAD_NOKEYS", "1", 1);
    gAnswer = ::dup(STDOUT_FILENO);
    if (gAnswer < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 1;
    if (argc < 3)
        return 2;
    const QString dvd = QFile::decodeName(argv[2]);
    bool written = true;
    if (std::strcmp(argv[1], "titles") == 0 && argc == 4) {
        int first = 0;
        if (!Number(argv[3], first))
            return 2;
        DvdTitleReader::ListTitles(dvd, first, [&](const QByteArray& Frame) { written = WriteOut(Frame) && written; });
    } else if (std::strcmp(argv[1], "stream") == 0 && argc == 6) {
        int title = 0, from = 0, to = 0;
        if (!Number(argv[3], title) || !Number(argv[4], from) || !Number(argv[5], to))
            return 2;
        const DvdTitleAnswer::TStreamPlan plan = DvdTitleReader::PlanStream(dvd, title, from, to);
        written = WriteOut(DvdTitleAnswer::PlanFrame(plan)) && WriteOut(DvdTitleAnswer::EndFrame());
    } else {
        return 2;
    }
    return written ? 0 : 1;
}
