#pragma once

// The virtual writer: a software MMC drive over a drive folder (see
// VirtualDrive.h). It answers the pass-through call as a real writer does,
// following MMC rather than what any caller expects: a command it does not
// implement, or one its drive.json lists as unsupported, ends with CHECK
// CONDITION, ILLEGAL REQUEST / INVALID COMMAND OPERATION CODE (05/20/00).
//
// The disc lives in the folder. Its data file is kept open while handles are
// open on the drive, and user data reaches it at each WRITE. Its state file
// (medium.json) is written whenever another process must find the disc as
// this one left it: at SYNCHRONIZE CACHE, CLOSE TRACK/SESSION, FORMAT UNIT,
// BLANK, RESERVE TRACK, tray changes, and wherever a run of WRITEs ends (at
// the next command that is neither a WRITE nor a poll of the buffer, and when
// the last handle closes), but not at every WRITE. Before each command the
// drive rereads what another process changed. What a real drive keeps only
// while it is powered (tray open or
// closed, medium removal prevented, the speeds asked for, the write
// parameters page, an immediate operation still running) is kept per folder
// for the life of the process and shared by every handle opened on it.
//
// Commands: TEST UNIT READY, REQUEST SENSE, FORMAT UNIT, INQUIRY, START STOP
// UNIT, PREVENT ALLOW MEDIUM REMOVAL, READ FORMAT CAPACITIES, READ (10),
// WRITE (10), SYNCHRONIZE CACHE, READ TOC/PMA/ATIP (formats 0, 1, 4),
// GET CONFIGURATION, READ DISC INFORMATION, READ TRACK INFORMATION, RESERVE
// TRACK, MODE SELECT (10), MODE SENSE (10) (pages 05h, 2Ah, 3Fh; 30h when
// the drive has it), CLOSE TRACK/SESSION, READ BUFFER CAPACITY, BLANK, SET
// STREAMING, SET CD SPEED, SEND DVD STRUCTURE (time stamp).

#include "platform/ScsiPassThrough.h"

#include <QString>

#include <memory>
#include <vector>

// Opens the drive of a drive folder; null (with ENOENT) when the folder
// describes no drive.
std::unique_ptr<ScsiTarget> OpenVirtualWriter(const QString& folder, std::vector<int>* osErrors = nullptr);
