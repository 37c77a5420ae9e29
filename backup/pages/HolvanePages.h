#pragma once

// Offers the backup (14) and restore (15) pages to the task wizard.
void RegisterBackupPages();
