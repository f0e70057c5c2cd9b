// Tape images in the cassette deck, UEF tapes and CSW recordings (told
// apart by their contents): inserting one (the tape menu, a drop, the
// headless --tape FILE) and playing it through the same deck as a folder,
// with the same position.
#pragma once
#include <string>

#include "storage/uef_tape.h"

struct Session;

// Reads and checks the image (a UEF tape plain or gzip-compressed, or a CSW
// recording); on success it is in the deck, rewound, and the tape menu
// names it; its information goes into the trace (with the tape option), a
// UEF tape made for a machine other than the BBC Model A or B is inserted
// with a warning saying so, and a CSW recording damaged part of the way
// with a warning that it plays as far as it is whole. False, with a
// message naming the file, when it cannot be read or is neither.
bool InsertTapeImage(Session& s, const std::string& path);
// The image of a loaded state, read again: in the deck at the position the
// state's tape deck holds (no rewind). False, with a message, when it cannot
// be read any more.
bool ReloadTapeImage(Session& s, const std::string& path);
// The image's information chunks as trace lines, once an image is in (at
// its insertion, or at the first playback when tracing started later).
void TraceTapeImageInfo(Session& s);
// The tape menu's "Insert Tape Image...": the open-file dialog, then InsertTapeImage.
void InsertTapeImageDialog(Session& s);
// A finished recording while an image is in the deck: its blocks go on the
// end of the tape (carrier before each, 8N1 data; pulses on a CSW
// recording) and the image file is written again, beside the old one and
// renamed over it once whole. False,
// with a message, when the file cannot be written (the tape in memory is
// then as it was).
bool RecordToTapeImage(Session& s, int32_t bytes, int32_t blocks);
// The playback of the image: the deck's buffer from it, started at the
// block the request names (see UefStartBlock), or with more at the
// position (the rest of a tape being played). False when nothing plays.
bool PrepareUefTape(Session& s, const std::string& name, bool more);
// The tape image in the deck as the items it yields, a CSW recording's as
// measured at baud (1200 or 300).
TapeItems CurrentTapeItems(Session& s, int baud);
