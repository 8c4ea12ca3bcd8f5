/*
 * Keeps a player's list of running tweens, moves them on at each tick, and lets ActionScript
 * create them. The list owns its tweens, and each tween owns its element handle, so removal goes
 * through RemoveAt and DestroyTween. A tick adds the passed time to a tween's clock, lets
 * TweenerAdvance choose the time to evaluate, turn or finish the tween, and then applies the value
 * with EvaluateTween. The ActionScript constructor checks its arguments one after another and
 * passes them to SI_AddTween.
 */
#include "tove/lib/tove_tweener.h"

#include <atomic>
#include <cstdio>

#include "tove/lib/tove_engine.h"
#include "tove/lib/tove_movie.h"
#include "tove/lib/tove_movie_element.h"
#include "tove/lib/tove_player_private.h"
#include "tove/lib/tove_system_interface.h"

namespace tove {

namespace {

// A tween's element handle, made in stub memory: letting go of the handle
// frees it.
class TweenerOwnedElement : public MovieElement {
 public:
  TweenerOwnedElement(Player* player, const char16_t* id) : MovieElement(player, id) {}
  // The base class lets go first, while the object still exists. The local pointer then frees the
  // object itself, so nothing may touch a member after it.
  void Release() override {
    MovieElement::Release();
    StubPtr<TweenerOwnedElement> self(this);
  }
};

// The test for a duration above 0 keeps the curves from dividing by zero, and it also refuses a
// NaN.
bool TweenerIsValid(const Tween& tween) {
  return tween.p_Element != nullptr && tween.u32_Property < kPropertyCount && tween.u32_Ease < kEaseCount &&
         tween.f64_Duration > 0;
}

// Calls the finished-event function of the tween's player; 0 without a name.
Result TweenerFinishedEvent(const Tween& tween) {
  if (tween.m_FinishedEvent.GetLength() == 0) return 0;
  PlayerPrivate* owner = tween.p_Player->p_GetPrivate();
  if (owner == nullptr || !owner->m_Movie) return -11;
  return owner->m_Movie->SendEvent(tween.m_FinishedEvent.c_str(), 0, nullptr);
}

// A time equal to the duration still counts as running. With a duration of 1, a clock of exactly
// 1.0 is evaluated at 1, and only a later tick completes or turns the tween.
Result TweenerAdvance(Tween& tween, f64 time) {
  if (time <= tween.f64_Duration) {
    tween.f64_Elapsed = time;
    return 0;
  }
  if (tween.b_Yoyo) {
    const f64 begin = tween.f64_Start;
    // The ends swap and the change is reversed: a tween from 0 to 100 goes on from 100 with a
    // change of -100. The clock restarts at 0, so time past the turn is dropped.
    tween.f64_Start = tween.f64_End;
    tween.f64_End = begin;
    tween.f64_Change = tween.f64_End - tween.f64_Start;
    tween.f64_Clock = 0;
    tween.f64_Elapsed = 0;
    return TweenerFinishedEvent(tween);
  }
  Result result = 0;
  if (!tween.b_Finished) {
    tween.b_Finished = true;
    result = TweenerFinishedEvent(tween);
  }
  // The last step is evaluated exactly at the duration, not past it: a clock of 1.02 with a
  // duration of 1 gives the curve's value at 1.
  tween.f64_Elapsed = tween.f64_Duration;
  return result;
}

Result TweenerUpdate(Tween& tween, u64 delta) {
  if (!TweenerIsValid(tween)) return -28;
  if (delta == 0) return 0;
  // Microseconds become seconds, the unit of the duration: a delta of 16667 adds 0.016667.
  tween.f64_Clock += static_cast<f64>(delta) / 1000000.0;
  const Result advanced = TweenerAdvance(tween, tween.f64_Clock);
  if (!advanced.IsSuccess()) return advanced;
  return EvaluateTween(&tween);
}

// Fills a fresh tween. On failure it may be left partly filled, and the caller destroys it with
// DestroyTween, which accepts a tween without an element.
Result TweenerConstruct(Player* player, const TweenDescription& description, Tween& tween) {
  if (player == nullptr) return -28;
  tween.p_Player = player;
  const DefaultContainerInterface memory(player);
  const char16_t* target = description.pz_Target != nullptr ? description.pz_Target : u"";
  tween.m_ElementId = String16(target, memory);
  tween.m_FinishedEvent =
      String16(description.pz_FinishedEvent != nullptr ? description.pz_FinishedEvent : u"", memory);
  StubPtr<TweenerOwnedElement> element = MakeStub<TweenerOwnedElement>(player, TOVE_SOURCE_LOCATION, player, target);
  // An element without a private part stays with the local pointer and is freed on return; the
  // tween then has no element and the final check gives -1.
  if (element && element->p_GetPrivate() != nullptr) tween.p_Element = element.release();
  tween.u32_Property = description.u32_Property;
  // An unknown curve falls back to number 0, while an unknown property is kept as it is and
  // refused by the final check.
  tween.u32_Ease = description.u32_Ease < kEaseCount ? description.u32_Ease : 0;
  tween.f64_Start = description.f64_Begin;
  tween.f64_End = description.f64_End;
  tween.f64_Change = description.f64_End - description.f64_Begin;
  tween.f64_Duration = description.f64_Duration;
  tween.f64_Control1 = description.f64_Point1;
  tween.f64_Control2 = description.f64_Point2;
  tween.b_Yoyo = description.u8_Yoyo != 0;
  tween.f64_Clock = 0;
  tween.f64_Elapsed = 0;
  return TweenerIsValid(tween) ? 0 : -1;
}

// Keeps the low byte of each UTF-16 unit, for the log only. At most size - 1 characters are
// stored, so size must be at least 1 to leave room for the terminator.
void TweenerNarrow(const String16& text, char* buffer, u32 size) {
  u32 i = 0;
  for (; i < text.GetLength() && i + 1 < size; ++i) buffer[i] = static_cast<char>(text[i] & 0xFF);
  buffer[i] = 0;
}

}  // namespace

PlayerTweener::PlayerTweener(Player* player) : m_Tweens(DefaultContainerInterface(player)) {}

// The pointer leaves the list before the tween is destroyed, so the list never holds a freed
// tween.
void PlayerTweener::RemoveAt(u32 index) {
  Tween* tween = m_Tweens[index];
  m_Tweens.Erase(index);
  DestroyTween(tween);
}

void PlayerTweener::Clear() {
  while (!m_Tweens.IsEmpty()) RemoveAt(m_Tweens.Size() - 1);
}

Result PlayerTweener::AddTween(Player* player, const TweenDescription& description) {
  // Keeps at most one tween per target and property. A result of -1 only means there was nothing
  // to replace. The old tween is gone even when building the new one fails below.
  RemoveTween(description.pz_Target != nullptr ? description.pz_Target : u"", description.u32_Property);
  StubPtr<Tween> tween = MakeStub<Tween>(player, TOVE_SOURCE_LOCATION);
  if (!tween) return -2;
  const Result built = TweenerConstruct(player, description, *tween);
  if (!built.IsSuccess()) {
    // Letting the smart pointer free the tween would not release its element handle, so
    // DestroyTween takes it over.
    DestroyTween(tween.release());
    return built;
  }
  if (!m_Tweens.PushBack(tween.get())) {
    DestroyTween(tween.release());
    return -2;
  }
  // From here the list owns the tween.
  tween.release();
  return 0;
}

Result PlayerTweener::RemoveTween(const char16_t* elementId, u32 property) {
  for (u32 i = 0; i < m_Tweens.Size(); ++i) {
    if (m_Tweens[i]->u32_Property == property && b_MatchesElementId(*m_Tweens[i], elementId)) {
      RemoveAt(i);
      return 0;
    }
  }
  return -1;
}

Result PlayerTweener::Tick(Player* player, u64 delta) {
  Result result = 0;
  // The index moves on only when the tween stays. If the tween at index 1 of three is removed, the
  // one from index 2 moves to 1 and is updated next.
  for (u32 i = 0; i < m_Tweens.Size();) {
    Tween& tween = *m_Tweens[i];
    const Result update = TweenerUpdate(tween, delta);
    if (!update.IsSuccess()) {
      if (update.GetCode() != -27) {
        char element[256];
        // The id is copied out and logged before RemoveAt, which frees the tween that holds it.
        TweenerNarrow(tween.m_ElementId, element, sizeof(element));
        Log(LogLevel::ERROR, "Tween associated to player %s failed on a MovieElement: %s It will be removed.\n",
            player != nullptr && player->GetName() != nullptr ? player->GetName() : "", element);
        result = update;
      }
      RemoveAt(i);
    } else if (tween.b_Finished) {
      RemoveAt(i);
    } else {
      ++i;
    }
  }
  return result;
}

// ---- The ActionScript side ----

namespace {

std::atomic<i32> g_tweenerNameCounter{0};
std::atomic<bool> g_tweenerFlashTweenOnce{false};

bool TweenerSameText(const char16_t* a, const char16_t* b) {
  if (a == nullptr) return false;
  for (; *a == *b; ++a, ++b) {
    if (*a == 0) return true;
  }
  return false;
}

// Item `index` as a UTF-16 string copied into `out`.
bool TweenerStringItem(flkit::NativeCall& call, u32 index, String16& out) {
  const flkit::ScriptValue* value = call.p_GetItem(index);
  if (value == nullptr || value->u8_Type != flkit::ValueType::STRING) return false;
  const flkit::KitString& text = value->m_String;
  // A null text is accepted only with length 0 and then read as an empty string.
  if (text.u16_Encoding != flkit::kUTF16EncodingForm || (text.p_Text == nullptr && text.u32_Length != 0)) return false;
  return out.Assign(text.p_Text != nullptr ? text.p_Text : u"", text.u32_Length);
}

bool TweenerNumberItem(flkit::NativeCall& call, u32 index, f32& out) {
  const flkit::ScriptValue* value = call.p_GetItem(index);
  if (value == nullptr) return false;
  if (value->u8_Type == flkit::ValueType::NUMBER) {
    out = static_cast<f32>(value->f64_Number);
    return true;
  }
  if (value->u8_Type == flkit::ValueType::INTEGER) {
    // Large integers lose precision as floats: 16777217 becomes 16777216.
    out = static_cast<f32>(value->i32_Integer);
    return true;
  }
  return false;
}

i32 TweenerRefuse(flkit::SIContext* context, const char* variable) {
  LogKitAdvice(context, 2,
               "The construction of a ToveTween failed because variable '%s' was not found or not of the right "
               "type.\n",
               variable);
  return -12;
}

}  // namespace

i32 i32_ConstructToveTween(flkit::NativeCall& call) {
  const i32 base = call.i32_ConstructBase();
  if (base != 0) return base;
  flkit::SIContext* context = p_ContextOfKitPlayer(call.p_GetPlayer());
  PlayerPrivate* owner = p_PlayerOfContext(context);
  const DefaultContainerInterface memory(owner != nullptr ? owner->mp_Owner : nullptr);

  const flkit::ScriptValue* clip = call.p_GetItem(2);
  if (clip == nullptr || clip->u8_Type != flkit::ValueType::CLIP || clip->p_Clip == nullptr)
    return TweenerRefuse(context, "movieClip");
  String16 target(memory);
  const char16_t* instance = call.pz_GetInstanceName(clip->p_Clip);
  if (instance != nullptr && instance[0] != 0) {
    target = String16(instance, memory);
  } else {
    char name[24];
    // The buffer has room for any counter value: "Tove", up to 11 characters for the number and
    // the terminator make 16.
    std::snprintf(name, sizeof(name), "Tove%i", g_tweenerNameCounter.fetch_add(1));
    char16_t wide[24];
    u32 n = 0;
    for (; name[n] != 0; ++n) wide[n] = static_cast<char16_t>(name[n]);
    wide[n] = 0;
    target = String16(wide, memory);
    // The clip keeps the generated name, so a later tween on it finds the same target and can
    // replace this one.
    call.SetInstanceName(clip->p_Clip, target.c_str());
  }
  call.SetTargetId(target.c_str());

  String16 property(memory);
  String16 ease(memory);
  // Only the item's type is checked here, not whether the name is a known property or curve.
  if (!TweenerStringItem(call, 3, property)) return TweenerRefuse(context, "propertyType");
  call.SetPropertyName(property.c_str());
  if (!TweenerStringItem(call, 4, ease)) return TweenerRefuse(context, "easeType");
  static const char* const kNumberNames[] = {"begin", "end", "duration", "point1", "point2"};
  f32 numbers[5] = {};
  for (u32 i = 0; i < 5; ++i) {
    // Items 5 to 9 match the names in order: i = 2 reads item 7, "duration".
    if (!TweenerNumberItem(call, 5 + i, numbers[i])) return TweenerRefuse(context, kNumberNames[i]);
  }
  const flkit::ScriptValue* yoyo = call.p_GetItem(10);
  if (yoyo == nullptr || yoyo->u8_Type != flkit::ValueType::BOOLEAN) return TweenerRefuse(context, "yoyo");
  String16 finished(memory);
  if (!TweenerStringItem(call, 11, finished)) return TweenerRefuse(context, "onFinishedEvent");

  call.FirstOperation(2);
  if (owner != nullptr)
    MovieElementPrivate::RegisterHiddenDisplayObject(MovieElementPrivate::p_GetOrCreate(owner, target.c_str()),
                                                     clip->p_Clip);
  return SI_AddTween(context, target.c_str(), property.c_str(), ease.c_str(), numbers[0], numbers[1], numbers[2],
                     numbers[3], numbers[4], yoyo->b_Boolean ? 1u : 0u, finished.c_str());
}

bool b_NoteMethodCall(flkit::KitPlayer* player, const char16_t* name) {
  // The exchange returns the old flag, so just one caller sees false and logs, even with several
  // threads. The name is compared first, so other names leave the flag alone.
  if (TweenerSameText(name, u"Tween") && !g_tweenerFlashTweenOnce.exchange(true)) {
    SI_LogAdvice(p_ContextOfKitPlayer(player),
                 "You are building an ActionScript Tween.  For performance reason, this is not recommended and we "
                 "recommend using an AS ToveTween or a timeline tween or a Tove tween using the "
                 "PlayerController::CreateTween function.\n",
                 0, 5);
  }
  return TweenerSameText(name, u"ToveTween");
}

}  // namespace tove
