// The record that action callers hand to their executers, and executers to
// actions, as the data of an event. A sender starts from the defaults and
// fills in only the fields of its event.
#pragma once

#include "velum/typetraits.h"

namespace velum {

class Page;
class PageInstance;
class Element;

// What every input carries: the controller it comes from (0 to 7; 255 in a
// record nobody filled) and an extra word the client passes through.
class Input {
 public:
  UInt8 m_controller = InputType::ANY_CONTROLLER;
  UInt32 m_extra = 0;
  UInt8 GetInputController() const { return m_controller; }
};

// A key input: key code, button code, controller, extra word and repeat
// count (at least 1 for a press). Two are the same key when their key codes
// are equal and, for key code 0, their button codes too.
struct KeyInput : public Input {
  UInt32 m_keyCode = 0;
  UInt16 m_buttonCode = 0;
  UInt32 m_repeatCount = 1;
  UInt32 GetRepeatCount() const { return m_repeatCount; }
  bool IsSameKey(const KeyInput& other) const {
    return m_keyCode == other.m_keyCode && (m_keyCode != 0 || m_buttonCode == other.m_buttonCode);
  }
};

// A pointer input held in place: button code, position, controller, extra word.
struct PointerInput : public Input {
  UInt32 m_buttonCode = 0;
  Point m_position{0, 0};
};

struct ActionEvent {
  const KeyInput* m_keyInput = nullptr;  // events 3 and 4; the widgets' events 15 and 16
  PointerInput m_pointerInput;           // events 5 to 10
  Int32 m_index = -1;                    // start time of the keyframe whose actions run
  Page* m_page = nullptr;                // page events 13 and 14
  UInt32 m_spare = 0;
  UInt32 m_elapsed = 0;                  // page event 15
  PageInstance* m_sourcePageInstance = nullptr;
  Element* m_sourceElement = nullptr;
  PageInstance* m_pageInstance = nullptr;
  Element* m_answer = nullptr;
};

}  // namespace velum
