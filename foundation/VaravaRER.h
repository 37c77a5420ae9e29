#pragma once

#include "foundation/VaravaRERUtils.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// The small XML document that projects, job lists and the backup project are
// kept in. It knows elements with text and nothing else: no attributes, no
// self-closing form, only "<" and ">" escaped. Files written by every earlier
// build must read back, so the text written and the grammar read never change.

class TElementDocXML;

// Elements picked from a child list (ElementsByName); the list does not own them.
using TBlockDocXML = std::vector<TElementDocXML*>;

class TElementDocXML {
public:
    TElementDocXML() = default;
    explicit TElementDocXML(const QString& name) : FName(name) {}
    // Frees the whole subtree without recursion, so that a deeply nested
    // document read from a damaged file cannot exhaust the stack.
    ~TElementDocXML();

    TElementDocXML(const TElementDocXML&) = delete;
    TElementDocXML& operator=(const TElementDocXML&) = delete;

    const QString& Name() const { return FName; }
    void SetName(const QString& value) { FName = value; }
    const QString& Text() const { return FText; }
    void SetText(const QString& value) { FText = value; }

    // The children, in order; the element owns them.
    const std::vector<std::unique_ptr<TElementDocXML>>& Elements() const { return FElements; }

    // Appends a child with that name, empty text and no children.
    TElementDocXML* AddElement(const QString& ElementName);
    // The direct children named exactly ElementName (case counts), in order.
    TBlockDocXML ElementsByName(const QString& ElementName) const;
    // Frees the child at Index; False (and nothing changed) when out of range.
    bool Delete(int Index);
    // Frees every child; the element's own name and text stay.
    void Clear();

private:
    QString FText;
    QString FName;
    std::vector<std::unique_ptr<TElementDocXML>> FElements;
};

class TVaravaRER : public QObject {
public:
    explicit TVaravaRER(QObject* AOwner = nullptr);
    ~TVaravaRER() override;

    // The document's root: the first child of the document node, or nullptr.
    TElementDocXML* Root() const;

    void Clear();
    // Clears the tree and makes a root of that name.
    void CreateRoot(const QString& RootName);

    // The document as one line: the declaration and the root; empty without a root.
    QString AsString() const;
    // Replaces the tree by the one read from the text. False (after OnXMLError)
    // on an empty text or a text the splitter refuses.
    bool LoadFromString(const QString& XMLText);

    // Writes AsString in Windows-1251 with CR LF line ends; False on any failure.
    bool SaveAsFile(const QString& FileName) const;
    // Reads a file (UTF-8 or UTF-16 by byte-order mark, else Windows-1251) and
    // loads it; False (after OnXMLError) when missing or unreadable.
    bool LoadFromFile(const QString& FileName);

    // Called with the component when a load fails.
    std::function<void(QObject* Sender)> OnXMLError;

    // The most entries (tags and texts) a loaded text may hold;
    // kMaxTagEntries unless a reader of large documents raises it.
    int MaxEntries() const { return FMaxEntries; }
    void SetMaxEntries(int Value) { FMaxEntries = Value; }

private:
    void Fail();
    void BuildTree(const TTagList& tags);

    std::unique_ptr<TElementDocXML> FDoc;
    int FMaxEntries = kMaxTagEntries;
};
