#pragma once

// Project containers made by hand and read back as text.

#include <QByteArray>
#include <QString>

namespace projecttest {

// A project container holding exactly this XML text (no embedded files).
QByteArray ContainerBytes(const QString& Xml);
// Writes such a container to path.
void WriteContainer(const QString& Path, const QString& Xml);
// The XML text stored in the container at path; empty when it holds none.
QString ContainerXml(const QString& Path);

// The document of a project as it is written: declaration, root and elements.
QString ProjectXml(const QString& Body);

} // namespace projecttest
