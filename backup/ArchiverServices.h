#pragma once

// The two foundation services the backup writer calls that foundation does
// not offer yet: the size of a folder tree (a folder entry's size) and starting
// the agent. The writer reaches them only through here, so that wiring them to
// foundation's FolderSize and ShellExecuteWithParam is one edit.

#include <QString>

class IArchiverServices {
public:
    virtual ~IArchiverServices() = default;

    // Sum of the sizes of all files below folder.
    virtual qint64 FolderSize(const QString& folder) = 0;
    // Starts the agent ("Data/HLV" in the program folder, an empty argument).
    virtual void StartAgent() = 0;
};

// The services in place. Raises when none are: a backup must not pretend to
// have sized a folder or started the agent.
IArchiverServices& ArchiverServices();
// Puts services in place; nullptr takes them away. The caller keeps ownership.
void SetArchiverServices(IArchiverServices* services);
