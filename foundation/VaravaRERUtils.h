#pragma once

#include <QString>

#include <vector>

// The tag splitter under the XML document: cuts a text into what stood
// between "<" and ">" (tags) and what stood between tags (texts).

struct TTagRecord {
    bool IsTag = false; // True for a tag, False for text between tags
    QString Text;
};

using TTagList = std::vector<TTagRecord>;

// The most entries one text may yield. The list is sized for all of them
// before scanning; a text yielding more is refused.
inline constexpr int kMaxTagEntries = 400000;

// Splits Text into Tags (replacing what Tags held). Only "&lt;" and "&gt;" are
// decoded; CDATA sections ("<![CDATA[", letters in any case) join the text.
// Throws ERangeError when the text yields more than MaxEntries entries. A
// larger limit than kMaxTagEntries (large disc projects) lets the list grow
// past its first kMaxTagEntries places.
void StringToTagList(TTagList& Tags, const QString& Text, int MaxEntries = kMaxTagEntries);
