// A player's tweener: the tweens its tick moves on, each animating one
// property of one movie element; and the ActionScript side that makes them
// (the ToveTween constructor, a native of the kit's interpreter, and the
// once-only advice against the Flash Tween class).
#pragma once

#include "platform/flkit/flkit.h"
#include "platform/sys/types.h"
#include "tove/lib/tove_containers.h"
#include "tove/lib/tove_tween.h"

namespace tove {

class PlayerTweener : public Tweener {
 public:
  explicit PlayerTweener(Player* player);
  ~PlayerTweener() override { Clear(); }
  PlayerTweener(const PlayerTweener&) = delete;
  PlayerTweener& operator=(const PlayerTweener&) = delete;

  // Removes the tween of the same target and property, then makes the new
  // one: -28 without a player, -1 for no element, no property or a
  // duration not above 0 (nothing is added then), -2 without memory.
  Result AddTween(Player* player, const TweenDescription& description) override;
  // Destroys the first tween of exactly that target and property: 0, or
  // -1 when there is none.
  Result RemoveTween(const char16_t* elementId, u32 property) override;
  // Moves every tween on by `delta` microseconds, in list order. A tween
  // that completes or fails is removed; failures other than -27 (the
  // element is gone) are logged and the last is the result.
  Result Tick(Player* player, u64 delta) override;
  // Frees every tween.
  void Clear();

  u32 u32_GetCount() const { return m_Tweens.Size(); }
  const Tween* p_GetTween(u32 index) const { return m_Tweens[index]; }

 private:
  void RemoveAt(u32 index);
  Array<Tween*> m_Tweens;
};

// The ToveTween constructor over the interpreter's call (see
// flkit::NativeCall): its base construction, the ten checked items, the
// clip's name ("Tove%i" from a counter of the program run when it has
// none), the hidden element binding, then SI_AddTween. 0 when the tween was
// added; the first failed check is logged through SI_LogAdvice and gives
// -12.
i32 i32_ConstructToveTween(flkit::NativeCall& call);
// The interpreter calls or constructs a method of that name: "Tween" logs
// the advice once in the program run; true for "ToveTween" (native class).
bool b_NoteMethodCall(flkit::KitPlayer* player, const char16_t* name);

}  // namespace tove
