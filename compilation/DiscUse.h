#pragma once

// Whether a burn can use the disc in the drive, and how much of it: one
// decision for every road that burns a disc (the compilation burns, the
// image burns and the backup's volumes), so that they never disagree about
// a used rewritable disc.

#include "engine/MmcCommands.h"

#include <QString>

class TDiscBurner;

// What the burn can do with the disc in the drive: nothing, write it as it
// is, or write it once its quick erase has blanked it.
enum class TDiscUse { None, AsItIs, AfterErase };

// Medium is what the drive reports for the disc (Burner.DiscIs()); the
// append task (ProjectType 2) keeps what is on the disc.
TDiscUse DiscUse(TDiscBurner& Burner, TMedium Medium, int ProjectType);

// The blocks the burn can write.
quint32 DiscBlocks(TDiscBurner& Burner, TDiscUse Use);

// The first line of a disc information label for a disc the burn can use:
// "Диск готов к записи.", or for a disc the start erases first, that it will.
QString DiscUseLine(TDiscUse Use);
