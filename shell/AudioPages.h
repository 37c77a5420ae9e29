#pragma once

// The music tasks' pages offered to the task wizard: the audio-files page for
// the MP3/WMA disc (4) and the music disc (5), the audio-CD rip page (11).

#include <QStringList>

class QComboBox;
class QWidget;

void RegisterAudioPages();

// A drop-down list of the pages' format boxes, with its entries, on entry Index.
QComboBox* AudioChoiceBox(const QString& Name, const QStringList& Items, int Index, QWidget* Parent);
// The quality box's entries, "32 Кбит" to "320 Кбит"; by position the controller's bit rates.
QStringList AudioBitRateEntries();
