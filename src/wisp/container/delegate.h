// The library's callback record: four words {function, adjustment, object,
// invoker}. A plain function is stored in the function word (adjustment 0,
// no object); a member function is stored as the two words of its member
// pointer (the function or its table offset, then the this-adjustment) with
// the object. The invoker receives the record and the call's arguments and
// makes the call. A record is in use when its function or object word is not
// zero; two records name the same target when both words are equal.
//
// The records live in memory only (hook lists, log sinks, listener vectors):
// nothing stores them, so the words are native pointers.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Wisp {

template <class Signature>
struct Delegate;

template <class R, class... Args>
struct Delegate<R(Args...)> {
  using Invoker = R (*)(const Delegate& record, Args... args);
  using Function = R (*)(Args...);

  std::uintptr_t u_Function = 0;
  std::intptr_t i_Adjustment = 0;
  void* p_Object = nullptr;
  Invoker pfn_Invoker = nullptr;

  bool IsInUse() const { return u_Function != 0 || p_Object != nullptr; }
  bool SameTarget(const Delegate& other) const {
    return u_Function == other.u_Function && p_Object == other.p_Object;
  }
  // Calls the invoker with the record (a record without one answers R()).
  R operator()(Args... args) const {
    if (pfn_Invoker == nullptr) return R();
    return pfn_Invoker(*this, args...);
  }
  void Clear() { *this = Delegate(); }

  static Delegate FromFunction(Function function) {
    Delegate d;
    d.u_Function = reinterpret_cast<std::uintptr_t>(function);
    d.pfn_Invoker = &CallFunction;
    return d;
  }

  template <class C>
  static Delegate FromMethod(C* object, R (C::*method)(Args...)) {
    static_assert(sizeof method == sizeof(std::uintptr_t) + sizeof(std::intptr_t), "two-word member pointers");
    Delegate d;
    std::memcpy(&d.u_Function, &method, sizeof(std::uintptr_t));
    std::memcpy(&d.i_Adjustment, reinterpret_cast<const char*>(&method) + sizeof(std::uintptr_t),
                sizeof(std::intptr_t));
    d.p_Object = object;
    d.pfn_Invoker = &CallMethod<C>;
    return d;
  }

 private:
  static R CallFunction(const Delegate& d, Args... args) {
    return reinterpret_cast<Function>(d.u_Function)(args...);
  }
  template <class C>
  static R CallMethod(const Delegate& d, Args... args) {
    R (C::*method)(Args...);
    std::memcpy(&method, &d.u_Function, sizeof(std::uintptr_t));
    std::memcpy(reinterpret_cast<char*>(&method) + sizeof(std::uintptr_t), &d.i_Adjustment, sizeof(std::intptr_t));
    return (static_cast<C*>(d.p_Object)->*method)(args...);
  }
};

}  // namespace Wisp
