// The machine's start-up state and its event queue.
#include "core/machine.h"

#include <cstdio>

#include "core/clear.h"

void InitMachine(Machine& m, uint32_t seed) {
  // Records with no initialiser below, such as the event queue and the options, keep these zeros,
  // so the clear comes first.
  ClearBytes(&m, sizeof m);
  InitMemoryMap(m.memory_map);
  InitCpu(m.cpu);
  InitInterrupts(m.interrupts);
  InitRunLoop(m.run_loop, seed);
  // The peripherals and the converter first: the VIAs' clock looks at what
  // they have due.
  InitSystemPeripherals(m.peripherals);
  InitUpd7002(m.adc);
  InitVias(m);
  InitCrtc(m.crtc);
  InitVideoUla(m.video_ula);
  InitRenderer(m);
  InitTeletext(m.teletext);
  Sn76489Init(m.sound, 0);
  InitFdc(m.fdc);
  InitDiskDrives(m);
  InitAcia(m.acia);
  InitTapeDeck(m.tape_deck);
  InitKeyboard(m.key_matrix, m.keyboard);
  InitJoysticks(m.joystick_state);
  m.options.frame_rate_code = 6;
}

void PushEvent(Machine& m, const MachineEvent& event) {
  EventQueue& q = m.events;
  // Set before the full check, so even a dropped event stops the run.
  m.run_loop.stop |= kStopEvent;
  if (q.count >= kEventQueueSize) {
    ++q.dropped;
    return;
  }
  q.items[q.count++] = event;
}

namespace {

MachineEvent TextEvent(EventKind kind, const char* text) {
  MachineEvent e{};
  e.kind = kind;
  // Text too long for the field is cut and still terminated; null becomes an empty string.
  std::snprintf(e.text, sizeof e.text, "%s", text ? text : "");
  return e;
}

}  // namespace

void PushError(Machine& m, ErrorCode code, const char* text) {
  MachineEvent e = TextEvent(EventKind::kError, text);
  e.code = code;
  PushEvent(m, e);
}

void PushWarning(Machine& m, const char* text) {
  PushEvent(m, TextEvent(EventKind::kWarning, text));
}

// RunMachine and StepMachine return at once while events remain, so the queue must be drained
// before the machine moves on.
bool TakeEvent(Machine& m, MachineEvent* event) {
  EventQueue& q = m.events;
  if (q.count == 0) return false;
  *event = q.items[0];
  // Keeps the oldest at index 0: of three events, items 1 and 2 move to 0 and 1, leaving count 2.
  for (int i = 1; i < q.count; ++i) q.items[i - 1] = q.items[i];
  --q.count;
  return true;
}
