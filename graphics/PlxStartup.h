#pragma once

// What the engine's units set up when the program starts and tear down when
// it ends: the class registry, the folder manager, the language table, the
// font list and the clipboard formats. The program calls PlxEngineStartup()
// once its application object exists and PlxEngineShutdown() before it ends;
// a registry lookup starts the engine by itself when nobody has.

#include <QString>

// The clipboard formats of copied pages and layers, used as MIME types.
namespace PlxClipboard {
inline const QString PageCollection = QStringLiteral("PlxExt - Page Collection");
inline const QString LayerCollection = QStringLiteral("PlxExt - Layer Collection");
} // namespace PlxClipboard

void PlxEngineStartup();
void PlxEngineShutdown();
bool PlxEngineStarted();
