#include "foundation/VaravaRER.h"

#include "foundation/AnsiCodePage.h"
#include "platform/FileReplace.h"

#include <QFile>
#include <QStringDecoder>

#include <exception>

namespace {

const QString kDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>");

void AppendEscaped(QString& out, const QString& text)
{
    // Runs without "<" and ">" go out in one piece.
    const QStringView view(text);
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < view.size(); ++i) {
        const QChar c = view[i];
        if (c != u'<' && c != u'>')
            continue;
        out.append(view.mid(runStart, i - runStart));
        out.append(c == u'<' ? QLatin1String("&lt;") : QLatin1String("&gt;"));
        runStart = i + 1;
    }
    out.append(view.mid(runStart));
}

void AppendOpening(QString& out, const TElementDocXML& e)
{
    out += u'<';
    AppendEscaped(out, e.Name());
    out += u'>';
    AppendEscaped(out, e.Text());
}

void AppendClosing(QString& out, const TElementDocXML& e)
{
    out += QLatin1String("</");
    AppendEscaped(out, e.Name());
    out += u'>';
}

// Whether every line break of the text is already a CR LF pair.
bool HasOnlyCrLfBreaks(QStringView text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\r' && (i + 1 >= n || text[i + 1] != u'\n'))
            return false;
        if (c == u'\n' && (i == 0 || text[i - 1] != u'\r'))
            return false;
    }
    return true;
}

// The text cut into lines at CR, LF or CR LF and joined again with CR LF after
// every line, as a line list would store it: a final line break ends the last
// line rather than starting an empty one.
QString WithCrLfLines(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 32 + 2);
    const qsizetype n = text.size();
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        out.append(QStringView(text).mid(lineStart, i - lineStart));
        out += QLatin1String("\r\n");
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        lineStart = i + 1;
    }
    if (lineStart < n) {
        out.append(QStringView(text).mid(lineStart));
        out += QLatin1String("\r\n");
    }
    return out;
}

QString DecodeFileText(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE).decode(QByteArrayView(bytes).sliced(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE).decode(QByteArrayView(bytes).sliced(2));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(QByteArrayView(bytes).sliced(3));
    return AnsiToUnicode(bytes);
}

} // namespace

TElementDocXML::~TElementDocXML()
{
    Clear();
}

TElementDocXML* TElementDocXML::AddElement(const QString& ElementName)
{
    FElements.push_back(std::make_unique<TElementDocXML>(ElementName));
    return FElements.back().get();
}

TBlockDocXML TElementDocXML::ElementsByName(const QString& ElementName) const
{
    TBlockDocXML result;
    for (const auto& e : FElements)
        if (e->FName == ElementName)
            result.push_back(e.get());
    return result;
}

bool TElementDocXML::Delete(int Index)
{
    if (Index < 0 || size_t(Index) >= FElements.size())
        return false;
    std::unique_ptr<TElementDocXML> gone = std::move(FElements[Index]);
    FElements.erase(FElements.begin() + Index);
    return true; // gone frees its subtree through Clear, without recursion
}

void TElementDocXML::Clear()
{
    // Children are detached into a work list before they die, so every
    // element is freed with no children left and no destructor recurses.
    std::vector<std::unique_ptr<TElementDocXML>> pending = std::move(FElements);
    FElements.clear();
    while (!pending.empty()) {
        std::unique_ptr<TElementDocXML> e = std::move(pending.back());
        pending.pop_back();
        for (auto& child : e->FElements)
            pending.push_back(std::move(child));
        e->FElements.clear();
    }
}

TVaravaRER::TVaravaRER(QObject* AOwner) : QObject(AOwner), FDoc(std::make_unique<TElementDocXML>()) {}

TVaravaRER::~TVaravaRER() = default;

TElementDocXML* TVaravaRER::Root() const
{
    return FDoc->Elements().empty() ? nullptr : FDoc->Elements().front().get();
}

void TVaravaRER::Clear()
{
    FDoc->Clear();
}

void TVaravaRER::CreateRoot(const QString& RootName)
{
    Clear();
    FDoc->AddElement(RootName);
}

QString TVaravaRER::AsString() const
{
    const TElementDocXML* root = Root();
    if (!root)
        return {};
    QString out = kDeclaration;
    // Depth-first with an explicit stack: depth follows nesting only, and no
    // nesting can exhaust the call stack.
    struct Frame {
        const TElementDocXML* element;
        size_t next;
    };
    std::vector<Frame> stack;
    AppendOpening(out, *root);
    stack.push_back({root, 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.element->Elements().size()) {
            const TElementDocXML* child = top.element->Elements()[top.next++].get();
            AppendOpening(out, *child);
            stack.push_back({child, 0});
        } else {
            AppendClosing(out, *top.element);
            stack.pop_back();
        }
    }
    return out;
}

void TVaravaRER::Fail()
{
    Clear();
    if (OnXMLError)
        OnXMLError(this);
}

bool TVaravaRER::LoadFromString(const QString& XMLText)
{
    TTagList tags;
    try {
        if (XMLText.isEmpty()) {
            Fail();
            return false;
        }
        Clear();
        StringToTagList(tags, XMLText, FMaxEntries);
    } catch (const std::exception&) {
        Fail();
        return false;
    }
    try {
        BuildTree(tags);
    } catch (const std::exception&) {
        // What was built so far stays; the load still counts as done.
    }
    return true;
}

void TVaravaRER::BuildTree(const TTagList& tags)
{
    size_t cursor = 0;
    while (cursor < tags.size() && !tags[cursor].IsTag)
        ++cursor;
    // The open elements from the document node down; building happens in the last.
    std::vector<TElementDocXML*> open{FDoc.get()};
    while (cursor < tags.size()) {
        TElementDocXML* current = open.back();
        const TTagRecord& entry = tags[cursor++];
        if (!entry.IsTag) {
            current->SetText(entry.Text);
            continue;
        }
        const QString& name = current->Name();
        if (entry.Text.size() == name.size() + 1 && entry.Text.startsWith(u'/') &&
            QStringView(entry.Text).mid(1) == name) {
            open.pop_back();
            // Whatever follows the root's closing tag (or a "</>" at the top) is ignored.
            if (open.size() <= 1)
                return;
            continue;
        }
        open.push_back(current->AddElement(entry.Text));
    }
}

bool TVaravaRER::SaveAsFile(const QString& FileName) const
{
    return ReplaceFileContents(FileName, UnicodeToAnsi(WithCrLfLines(AsString())));
}

bool TVaravaRER::LoadFromFile(const QString& FileName)
{
    QString text;
    try {
        QFile file(FileName);
        if (!file.open(QIODevice::ReadOnly)) {
            Fail();
            return false;
        }
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            Fail();
            return false;
        }
        text = DecodeFileText(bytes);
        // Joining the lines again changes nothing but a lone CR or LF, and the
        // CR LF it would add at the very end lies after the last tag, where
        // reading drops it; so a text without lone breaks is read as it is.
        if (!HasOnlyCrLfBreaks(text))
            text = WithCrLfLines(text);
    } catch (const std::exception&) {
        Fail();
        return false;
    }
    return LoadFromString(text);
}
