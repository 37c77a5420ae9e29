#include "foundation/VaravaRERUtils.h"

#include "platform/Exceptions.h"

#include <algorithm>

namespace {

const QString kCDataOpen = QStringLiteral("<![CDATA[");
const QString kCDataClose = QStringLiteral("]]>");

// The CDATA marker is matched with ASCII letters in any case, nothing more.
bool IsCDataOpen(QStringView text)
{
    if (text.size() < kCDataOpen.size())
        return false;
    for (qsizetype k = 0; k < kCDataOpen.size(); ++k) {
        char16_t c = text[k].unicode();
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - (u'a' - u'A'));
        if (c != kCDataOpen[k].unicode())
            return false;
    }
    return true;
}

bool HasNonBlank(const QString& s)
{
    for (const QChar c : s)
        if (c.unicode() > u' ')
            return true;
    return false;
}

// Collects the entries; the list keeps room for every allowed entry from the
// start, so storing never grows it one by one.
class TagSink {
public:
    TagSink(TTagList& tags, int maxEntries) : FTags(tags), FMaxEntries(maxEntries)
    {
        FTags.clear();
        FTags.reserve(size_t(std::min(maxEntries, kMaxTagEntries)));
    }

    void Emit(QString& buffer, bool isTag)
    {
        if (HasNonBlank(buffer) && !buffer.startsWith(QLatin1String("?xml"))) {
            if (FTags.size() >= size_t(FMaxEntries))
                throw Exception(QStringLiteral("XML text holds more than %1 entries").arg(FMaxEntries),
                                QStringLiteral("ERangeError"));
            if (buffer.contains(u'&')) {
                buffer.replace(QLatin1String("&lt;"), QLatin1String("<"));
                buffer.replace(QLatin1String("&gt;"), QLatin1String(">"));
            }
            FTags.push_back({isTag, buffer});
        }
        buffer.clear();
    }

    // The list is cut to the entries kept, once, at the end.
    void Finish() { FTags.shrink_to_fit(); }

private:
    TTagList& FTags;
    int FMaxEntries;
};

} // namespace

void StringToTagList(TTagList& Tags, const QString& Text, int MaxEntries)
{
    TagSink sink(Tags, std::max(0, MaxEntries));
    QString buffer;
    bool inTag = false;
    const qsizetype n = Text.size();
    qsizetype i = 0;
    // Where the last search for a CDATA end found none: an opener after it
    // has no end either, and the rest of the text is not searched again.
    qsizetype noCloseFrom = n + 1;
    while (i < n) {
        if (inTag) {
            const qsizetype close = Text.indexOf(u'>', i);
            if (close < 0)
                break; // an unfinished tag at the end is dropped
            buffer.append(QStringView(Text).mid(i, close - i));
            sink.Emit(buffer, true);
            inTag = false;
            i = close + 1;
            continue;
        }
        const qsizetype open = Text.indexOf(u'<', i);
        if (open < 0)
            break; // text after the last tag is dropped
        buffer.append(QStringView(Text).mid(i, open - i));
        if (IsCDataOpen(QStringView(Text).mid(open))) {
            const qsizetype contentStart = open + kCDataOpen.size();
            const qsizetype end = contentStart >= noCloseFrom ? -1 : Text.indexOf(kCDataClose, contentStart);
            if (end < 0)
                noCloseFrom = std::min(noCloseFrom, contentStart);
            if (end >= 0) {
                buffer.append(QStringView(Text).mid(contentStart, end - contentStart));
                i = end + kCDataClose.size();
            } else {
                // Without an end the "<!" is dropped and "[CDATA[..." reads as text.
                i = open + 2;
            }
            continue;
        }
        sink.Emit(buffer, false);
        inTag = true;
        i = open + 1;
    }
    sink.Finish();
}
