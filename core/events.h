// What the machine tells its owner: events queued by the devices while an
// instruction runs (a message for the user, a tape to play, a recording to
// keep), served by the session between runs. Devices never reach the host
// themselves, and nothing here waits: a device that needs the host's help
// (the tape deck) holds its state until the session has served the event.
#pragma once
#include <cstdint>

// The numbered errors of the user messages; the session owns their texts.
enum ErrorCode : uint8_t {
  kNoErrorCode = 0,
  kSoundInitFailed = 129,
  kInitFailed = 132,
  kOutOfMemory = 133,
  kDiskImageTooLarge = 136,
  kDiskAccessBeyondImage = 138,
  kSaveTooLarge = 139,
  kTapeBufferOverflow = 141,
  kTapeSaveCrcError = 142,
  kRomFileTooLarge = 143,
  kFileCannotBeOpened = 144,
  kConfigProblems = 145,
  kMosNotLoaded = 146,
  kIllegalOpcode = 147,
};

enum class EventKind : uint8_t {
  kError,         // ReportError(code, text)
  kWarning,       // a warning box with text
  kTapePlayback,  // the ACIA asked for the tape: the session fills the tape buffer
  kTapeRecorded,  // a recording ended: count bytes in count_b blocks to keep as a file
};

constexpr int kEventTextSize = 160;

struct MachineEvent {
  EventKind kind;
  uint8_t code;  // kError: an ErrorCode
  int32_t count, count_b;
  char text[kEventTextSize];
};

constexpr int kEventQueueSize = 16;

struct EventQueue {
  MachineEvent items[kEventQueueSize];
  int count;
  int dropped;  // events that found the queue full
};
