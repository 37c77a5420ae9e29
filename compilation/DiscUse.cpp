#include "compilation/DiscUse.h"

#include "engine/dbeDiscBurner.h"

#include <algorithm>

TDiscUse DiscUse(TDiscBurner& Burner, TMedium Medium, int ProjectType)
{
    if (Medium == mtUNKNOWN || Medium == mtCDROM)
        return TDiscUse::None;
    if (Burner.Writable())
        return TDiscUse::AsItIs;
    // A rewritable disc closed with a session on it takes no further
    // session, yet the quick erase before the burn makes it blank again.
    // Appending keeps what is on the disc: never so there.
    if (ProjectType != 2 && Burner.Erasable())
        return TDiscUse::AfterErase;
    return TDiscUse::None;
}

quint32 DiscBlocks(TDiscBurner& Burner, TDiscUse Use)
{
    const quint32 total = Burner.TotalBlocksOnDisc();
    // A disc erased first is blank again: its whole surface counts, not the
    // end of the session that closed it.
    return Use == TDiscUse::AfterErase ? std::max(total, FormatCapacity(Burner.Device)) : total;
}

QString DiscUseLine(TDiscUse Use)
{
    // The user reads what the start will do before the rewrite question.
    return Use == TDiscUse::AfterErase ? QStringLiteral("Диск закрыт и содержит данные: перед записью он будет стёрт.")
                                       : QStringLiteral("Диск готов к записи.");
}
