#pragma once

// Where the engine stands in the download, one phase at a time. The phase
// changes only by the named transitions below (CDownloadEngine::Go), each
// allowed from the phases the table in DownloadEnginePhase.cpp lists for it.
//
//   Idle ──ChooseFolderFirst──> Choosing ──FolderAbandoned──> Idle
//   Idle, Choosing ──Begin──> Starting ──Started──> Running
//   Running, Held ──AddNext──> Adding ──Added──> Running
//   Running, Held, Adding ──HoldNext──> Held
//   Running ──LastFinished──> Flushing ──Flushed──> OnDisk ──Completed──> Complete
//   Running, Flushing, OnDisk, Complete ──Repair──> Rechecking ──Rechecked──> Running
//   Running, Held, Flushing, OnDisk, Complete, Rechecking ──MoveAway──> MovingThere
//   MovingThere ──MoveBack──> MovingBack
//   MovingThere, MovingBack ──MoveEnded──> the phase the move left
//                                          (Flushing, OnDisk: Running; Rechecking:
//                                          Running once Rechecked came meanwhile)
//   any ──Exit──> Exiting
enum class EPhase {
    Idle,         // nothing started; the folder procedure may run on its own (Save Path)
    Choosing,     // Start waits for the folder procedure
    Starting,     // the start notification is under way
    Running,      // the torrents check, download or have just finished
    Adding,       // the torrents are on their way into the session; not every handle is known
    Held,         // a torrent could not be added: Continue tries again
    Flushing,     // every torrent has finished; their data is being written out
    OnDisk,       // ... and is on the disk: the completion step comes when no question is open
    Complete,     // the completion step has paused the session and asked about the install
    Rechecking,   // the setup program was wrong, or the disk failed the active torrent: it
                  // is checked again, and a status from before the check (finished) no
                  // longer counts
    MovingThere,  // the files go to another folder after an error
    MovingBack,   // ... and the moved ones come back, because one could not go
    Exiting,      // the program ends: the session is paused, the resume records written
};

enum class ETransition {
    ChooseFolderFirst,  // Start without a confirmed folder: the folder procedure runs first
    FolderAbandoned,    // ... and ended without one
    Begin,              // the start notification is sent
    Started,            // ... and has ended: the download runs
    AddNext,            // the torrents not in the session are handed to it
    Added,              // ... and their handles have come
    HoldNext,           // they cannot be added (a name in the folder, the library)
    LastFinished,       // every torrent is done: their data is flushed
    Flushed,            // ... and is on the disk
    Completed,          // the completion step paused the session and asked about the install
    Repair,             // the setup program on the disk is wrong, or the disk failed the active
                        // torrent: it is checked and what is wrong fetched again
    Rechecked,          // ... and the check has ended: what it found missing is fetched
    MoveAway,           // the download goes to another folder
    MoveBack,           // a torrent could not move: the others come back
    MoveEnded,          // every torrent is in one folder again
    Exit,               // the program ends
};
