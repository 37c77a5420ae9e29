/*
 * Holds the one pointer through which the backup writer reaches its services, and raises while
 * none is set.
 */
#include "backup/ArchiverServices.h"

#include "platform/Exceptions.h"

namespace {
IArchiverServices* services = nullptr;
}

IArchiverServices& ArchiverServices()
{
    if (!services)
        throw Exception(QStringLiteral("The backup writer has no folder-size and agent services"));
    return *services;
}

void SetArchiverServices(IArchiverServices* s)
{
    services = s;
}
