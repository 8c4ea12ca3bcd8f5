// Morph kits (reader and expression tree) and the morph context.

#include "modifiers/anim/morph_context.h"

#include <algorithm>
#include <cmath>

#include "base/config/cfg_text.h"
#include "base/loader/loa_readers.h"
#include "math/stored/math_curves.h"
#include "modifiers/anim/act_actions.h"

namespace {

constexpr u32 kNameBytes = 64;
constexpr u32 kSetNameBytes = 24;

// Reads a flag of `bytes` bytes and, when it is not 0, a curve; the curve
// or null. A flagged curve that does not read sets the failure mark.
MTH_tt_Curve* pst_ReadFlaggedCurve(char** cursor, u32 bytes) {
  // The flag's width depends on the record: nodes store one byte, targets four.
  const u32 flag = bytes == 1 ? LOA_u8_Read(cursor, LOA_kModeAlways) : LOA_u32_Read(cursor, LOA_kModeAlways);
  if (flag == 0 || LOA_b_ReadFailed() != 0) return nullptr;
  MTH_tt_Curve* curve = MTH_pt_CurveLoadFromBuffer(cursor);
  if (curve == nullptr) LOA_SetReadFailed();
  return curve;
}

// Whether `child` may hang under `node`: it has no parent yet and is neither
// the node nor one of its ancestors (the tree stays a tree: translation
// walks it recursively).
bool b_CanAdopt(const ACT_MorphExpressionNode* node, const ACT_MorphExpression* child) {
  if (child->po_Parent != nullptr) return false;
  // The walk starts at the node itself, which refuses a node as its own child. It ends because
  // every link was checked here before it was made.
  for (const ACT_MorphExpression* up = node; up != nullptr; up = up->po_Parent)
    if (up == child) return false;
  return true;
}

}  // namespace

// ---- Expressions.

ACT_MorphExpression::~ACT_MorphExpression() { MTH_CurveFree(pst_Curve); }

char* ACT_MorphExpression::Load(char* cursor, ACT_MorphKit* kit) {
  // Points into the kit, so the kit must outlive its expressions, and also their clones, which
  // copy this pointer.
  pu16_Version = &kit->u16_Version;
  LOA_SkipBytes(kNameBytes, &cursor, LOA_kModeNotIn3);
  if (kit->u16_Version != 0) LOA_SkipBytes(4, &cursor, LOA_kModeNotIn23);
  return cursor;
}

// Frees the curves of the entries but not the children, which belong to the kit or, in a clone, to
// apo_OwnedChildren.
ACT_MorphExpressionNode::~ACT_MorphExpressionNode() {
  for (ACT_tt_MorphChild& child : ast_Children) MTH_CurveFree(child.pst_Curve);
}

MTH_tt_Curve* ACT_MorphExpressionNode::pst_GetCurve(u32 child) const {
  return child < ast_Children.size() ? ast_Children[child].pst_Curve : nullptr;
}

// Takes ownership of the curve in every case: it is stored, or freed when the child index is out
// of range.
void ACT_MorphExpressionNode::SetCurve(u32 child, MTH_tt_Curve* curve) {
  if (child >= ast_Children.size()) {
    MTH_CurveFree(curve);
    return;
  }
  // Setting the curve that is already there must not free it, or the entry would keep a dangling
  // pointer.
  if (ast_Children[child].pst_Curve != curve) MTH_CurveFree(ast_Children[child].pst_Curve);
  ast_Children[child].pst_Curve = curve;
}

// Reads the common part, then one entry per child. Versions below 2 store a single curve on the
// node itself; later ones store a curve with each child entry.
char* ACT_MorphExpressionNode::Load(char* cursor, ACT_MorphKit* kit) {
  cursor = ACT_MorphExpression::Load(cursor, kit);
  if (kit->u16_Version < 2) pst_Curve = pst_ReadFlaggedCurve(&cursor, 1);
  const u32 count = LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (LOA_b_ReadFailed() != 0) return cursor;
  const LOA_tt_ReadBounds bounds = LOA_GetReadBounds();
  // A count larger than the bytes left is data cut short.
  if (bounds.pc_End != nullptr && static_cast<u64>(count) * 4 > static_cast<u64>(bounds.pc_End - cursor)) {
    LOA_SetReadFailed();
    return cursor;
  }
  for (u32 i = 0; i < count && LOA_b_ReadFailed() == 0; ++i) {
    // An index into the kit's list, which po_Read fills completely before loading any expression,
    // so a child may come later in the data than its parent.
    const u32 index = LOA_u32_Read(&cursor, LOA_kModeAlways);
    MTH_tt_Curve* curve = kit->u16_Version > 1 ? pst_ReadFlaggedCurve(&cursor, 1) : nullptr;
    if (LOA_b_ReadFailed() != 0) {
      MTH_CurveFree(curve);
      break;
    }
    // Children out of range, or that would make the tree a loop or a
    // graph, are skipped.
    ACT_MorphExpression* child = index < kit->apo_Expressions.size() ? kit->apo_Expressions[index].get() : nullptr;
    if (child == nullptr || !b_CanAdopt(this, child)) {
      // The curve had to be read to keep the cursor in step, even though the child is skipped.
      MTH_CurveFree(curve);
      continue;
    }
    // From here on b_CanAdopt refuses this child, so the first node to name it keeps it.
    child->po_Parent = this;
    ast_Children.push_back({curve, child});
  }
  return cursor;
}

std::unique_ptr<ACT_MorphExpression> ACT_MorphExpressionNode::po_Clone() const {
  auto copy = std::make_unique<ACT_MorphExpressionNode>();
  copy->pu16_Version = pu16_Version;
  // Still the original's parent, though that parent does not list the copy. For nested copies the
  // caller replaces it with the new node.
  copy->po_Parent = po_Parent;
  for (const ACT_tt_MorphChild& child : ast_Children) {
    // A kit's node links children the kit owns; a clone owns its copies.
    std::unique_ptr<ACT_MorphExpression> sub = child.po_Child->po_Clone();
    sub->po_Parent = copy.get();
    // The raw pointer must be taken before the next line moves sub away and leaves it null.
    copy->ast_Children.push_back({MTH_pt_CurveDuplicate(child.pst_Curve), sub.get()});
    copy->apo_OwnedChildren.push_back(std::move(sub));
  }
  return copy;
}

// A folder has no entries to hold a curve, but it still takes ownership, so the curve is freed.
void ACT_MorphExpressionFolder::SetCurve(u32, MTH_tt_Curve* curve) { MTH_CurveFree(curve); }

std::unique_ptr<ACT_MorphExpression> ACT_MorphExpressionFolder::po_Clone() const {
  auto copy = std::make_unique<ACT_MorphExpressionFolder>();
  copy->pu16_Version = pu16_Version;
  copy->po_Parent = po_Parent;
  return copy;
}

char* ACT_MorphExpressionTarget::Load(char* cursor, ACT_MorphKit* kit) {
  cursor = ACT_MorphExpression::Load(cursor, kit);
  u32_A = LOA_u32_Read(&cursor, LOA_kModeAlways);
  u32_B = LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (kit->u16_Version < 2) pst_Curve = pst_ReadFlaggedCurve(&cursor, 4);
  return cursor;
}

std::unique_ptr<ACT_MorphExpression> ACT_MorphExpressionTarget::po_Clone() const {
  auto copy = std::make_unique<ACT_MorphExpressionTarget>();
  copy->pu16_Version = pu16_Version;
  copy->po_Parent = po_Parent;
  copy->u32_A = u32_A;
  copy->u32_B = u32_B;
  return copy;
}

// ---- The kit reader.

std::unique_ptr<ACT_MorphKit> ACT_MorphKit::po_Read(char* cursor, u32 size, u32 key) {
  // The kit is read in a fixed order: sets, targets, groups, references, all expression kinds,
  // then the expression bodies. A refusal returns null and frees whatever was built.
  auto kit = std::make_unique<ACT_MorphKit>();
  const char* end = cursor + size;
  const auto refuse = [&](const char* fault) -> std::unique_ptr<ACT_MorphKit> {
    CFG_Report("[ACT]ERR0005: morph kit with key $k%x: %s\n", key, fault);
    return nullptr;
  };
  // Whether n records of `bytes` bytes each can still be in the data.
  const auto fits = [&](u32 n, u32 bytes) {
    // The sizes passed are the least a record can take, for example 6 for a group: a 2-byte
    // channel and a 4-byte count. Testing before each resize keeps a damaged count from asking for
    // a huge allocation.
    return static_cast<u64>(n) * bytes <= static_cast<u64>(end - cursor);
  };
  kit->u16_Version = LOA_u16_Read(&cursor, LOA_kModeAlways);
  const u32 sets = LOA_u8_Read(&cursor, LOA_kModeAlways);
  if (LOA_b_ReadFailed() != 0) return refuse("header cut short");
  for (u32 i = 0; i < sets; ++i) {
    const u32 slot = LOA_u8_Read(&cursor, LOA_kModeAlways);
    const u32 count = LOA_u32_Read(&cursor, LOA_kModeAlways);
    if (LOA_b_ReadFailed() != 0 || !fits(count, 4)) return refuse("target sets cut short");
    auto set = std::make_unique<ACT_tt_MorphTargetSet>();
    set->au32_Words.resize(count);
    for (u32& word : set->au32_Words) word = LOA_u32_Read(&cursor, LOA_kModeAlways);
    LOA_SkipBytes(kSetNameBytes, &cursor, LOA_kModeNotIn3);
    if (LOA_b_ReadFailed() != 0) return refuse("target sets cut short");
    // A slot past the 64 sets is read and dropped.
    if (slot < ACT_kMorphTargetSets) kit->apst_Sets[slot] = std::move(set);
  }
  const u32 targets = LOA_u32_Read(&cursor, LOA_kModeAlways);
  // Counts the two words and not the name, because skipping the name depends on the load mode.
  if (LOA_b_ReadFailed() != 0 || !fits(targets, 8)) return refuse("targets cut short");
  kit->ast_Targets.resize(targets);
  for (ACT_MorphTarget& t : kit->ast_Targets) {
    t.u32_Kind = LOA_u32_Read(&cursor, LOA_kModeAlways);
    t.u32_Index = LOA_u32_Read(&cursor, LOA_kModeAlways);
    LOA_SkipBytes(kNameBytes, &cursor, LOA_kModeNotIn3);
  }
  const u32 groups = LOA_u32_Read(&cursor, LOA_kModeAlways);
  // Also catches a failure from the loop over the targets, which does not test the mark itself;
  // hence the wording of the report.
  if (LOA_b_ReadFailed() != 0 || !fits(groups, 6)) return refuse("targets or groups cut short");
  kit->ast_Groups.resize(groups);
  for (ACT_tt_MorphGroup& g : kit->ast_Groups) {
    g.u16_Channel = LOA_u16_Read(&cursor, LOA_kModeAlways);
    const u32 count = LOA_u32_Read(&cursor, LOA_kModeAlways);
    if (LOA_b_ReadFailed() != 0 || !fits(count, 2)) return refuse("groups cut short");
    g.au16_Visuals.resize(count);
    for (u16& id : g.au16_Visuals) id = LOA_u16_Read(&cursor, LOA_kModeAlways);
  }
  const u32 refs = LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (LOA_b_ReadFailed() != 0 || !fits(refs, 12)) return refuse("groups or references cut short");
  kit->ast_Refs.resize(refs);
  for (ACT_tt_MorphTargetRef& r : kit->ast_Refs) {
    r.u32_Group = LOA_u32_Read(&cursor, LOA_kModeAlways);
    r.u32_Entry = LOA_u32_Read(&cursor, LOA_kModeAlways);
    r.u32_Morph = LOA_u32_Read(&cursor, LOA_kModeAlways);
  }
  const u32 expressions = LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (LOA_b_ReadFailed() != 0 || !fits(expressions, 4)) return refuse("references or expression kinds cut short");
  // The objects are made from their kinds first and loaded afterwards, so that child indices can
  // be resolved in either direction.
  for (u32 i = 0; i < expressions; ++i) {
    const u32 kind = LOA_u32_Read(&cursor, LOA_kModeAlways);
    std::unique_ptr<ACT_MorphExpression> e;
    if (kind == ACT_MorphExpression::kNode)
      e = std::make_unique<ACT_MorphExpressionNode>();
    else if (kind == ACT_MorphExpression::kFolder)
      e = std::make_unique<ACT_MorphExpressionFolder>();
    else if (kind == ACT_MorphExpression::kTarget)
      e = std::make_unique<ACT_MorphExpressionTarget>();
    else {
      // An unknown kind ends the kit: nothing after it is read, and the
      // expressions named before it, never read, are dropped.
      kit->apo_Expressions.clear();
      // The sets, targets, groups and references already read stay usable; no id names an
      // expression.
      return kit;
    }
    kit->apo_Expressions.push_back(std::move(e));
  }
  for (auto& e : kit->apo_Expressions) {
    cursor = e->Load(cursor, kit.get());
    if (LOA_b_ReadFailed() != 0) return refuse("expression cut short");
    // Nodes alone are followed by an id in the data.
    if (e->u32_Kind() != ACT_MorphExpression::kNode) continue;
    const u32 id = LOA_u32_Read(&cursor, LOA_kModeAlways);
    if (LOA_b_ReadFailed() != 0) return refuse("expression id cut short");
    // Ids of 512 or more (-1 included) name nothing.
    if (id < ACT_kMorphExpressionIds) kit->apo_ById[id] = e.get();
  }
  // Waits until every body is loaded, because a child may be read before the parent that adopts
  // it.
  if (kit->u16_Version < 2) {
    // Older kits keep the weighting curve on the child: it moves to the
    // parent's entry for that child.
    for (auto& e : kit->apo_Expressions) {
      if (e->u32_Kind() == ACT_MorphExpression::kFolder || e->pst_Curve == nullptr) continue;
      ACT_MorphExpressionNode* parent = e->po_Parent;
      if (parent == nullptr) continue;
      for (u32 c = 0; c < parent->ast_Children.size(); ++c)
        if (parent->ast_Children[c].po_Child == e.get()) {
          parent->SetCurve(c, e->pst_Curve);
          // The parent's entry owns the curve now; left here, it would be freed a second time by
          // the destructor.
          e->pst_Curve = nullptr;
          break;
        }
    }
  }
  return kit;
}

// ---- The context.

ACT_tt_MorphList::ACT_tt_MorphList() {
  std::fill(std::begin(au32_Ids), std::end(au32_Ids), ACT_kNoMorphId);
  std::fill(std::begin(af32_Factors), std::end(af32_Factors), 0.0f);
}

// Appends without looking for the id, so duplicates can arise; MergeDuplicates joins them in the
// current list. A full list refuses the entry and returns 0.
u32 ACT_tt_MorphList::b_Add(u32 id, f32 factor) {
  if (u32_Count >= ACT_kMorphEntries) return 0;
  au32_Ids[u32_Count] = id;
  af32_Factors[u32_Count] = factor;
  ++u32_Count;
  return 1;
}

void MorphContext::SetBlend(u32 channel, u32 n) {
  if (channel >= kChannels) return;
  ACT_tt_MorphChannel& c = mast_Channels[channel];
  // A duration of 0 means no fade: ApplyExpressions then uses the full weight.
  if (n == 0) {
    c.f32_Elapsed = 0.0f;
    c.f32_Duration = 0.0f;
    return;
  }
  // n counts sixtieths of a second, so 30 gives 0.5 seconds.
  const f32 duration = static_cast<f32>(n) / 60.0f;
  c.f32_Elapsed = c.f32_Elapsed * c.f32_Duration / duration;
  c.f32_Duration = duration;
}

u32 MorphContext::b_AddExpression(u32 channel, u32 id, f32 factor) {
  return channel < kChannels ? mast_Channels[channel].b_Add(id, factor) : 0;
}

f32 MorphContext::f32_GetExpressionFactor(u32 channel, u32 i) const {
  return channel < kChannels && i < mast_Channels[channel].u32_Count ? mast_Channels[channel].af32_Factors[i] : 0.0f;
}

void MorphContext::SetExpressionFactor(u32 channel, u32 i, f32 f) {
  if (channel < kChannels && i < mast_Channels[channel].u32_Count) mast_Channels[channel].af32_Factors[i] = f;
}

void MorphContext::TranslateExpressionRec(const ACT_MorphExpression* e, f32 x) {
  if (e->u32_Kind() == ACT_MorphExpression::kNode) {
    for (const ACT_tt_MorphChild& child : static_cast<const ACT_MorphExpressionNode*>(e)->ast_Children)
      TranslateExpressionRec(child.po_Child,
                             child.pst_Curve != nullptr ? MTH_f32_CurveGetValue(child.pst_Curve, x) : x);
  } else if (e->u32_Kind() == ACT_MorphExpression::kTarget) {
    const auto* target = static_cast<const ACT_MorphExpressionTarget*>(e);
    // Targets of another type are passed over.
    if (target->u32_GetTargetType() == 0) b_AddTarget(target->u32_GetTargetId(), x);
  }
  mu32_Dirty = 1;
}

void MorphContext::TranslateExpressions(u32 channel) {
  const ACT_MorphKit* kit = mpo_Owner != nullptr ? mpo_Owner->mpst_MorphKit : nullptr;
  if (kit == nullptr || channel >= kChannels) return;
  const ACT_tt_MorphChannel& c = mast_Channels[channel];
  for (u32 i = 0; i < c.u32_Count; ++i) {
    const u32 id = c.au32_Ids[i];
    const ACT_MorphExpression* e = id < ACT_kMorphExpressionIds ? kit->apo_ById[id] : nullptr;
    // An id that names nothing ends the channel, so its later entries are not translated.
    if (e == nullptr) return;
    TranslateExpressionRec(e, c.af32_Factors[i]);
  }
}

void MorphContext::ApplyExpressions(f32 dt) {
  for (u32 channel = 0; channel < kChannels; ++channel) {
    ACT_tt_MorphChannel& c = mast_Channels[channel];
    if (c.u32_Count == 0) continue;
    // Marks where this channel's own targets begin, so that its fade weight does not touch those
    // of earlier channels.
    const u32 start = mst_Current.u32_Count;
    TranslateExpressions(channel);
    f32 w = 1.0f;
    if (c.f32_Duration > 0.0f) {
      c.f32_Elapsed += dt;
      // The fade is over: both times go back to 0 and w stays 1, so later calls apply the channel
      // in full.
      if (c.f32_Duration <= c.f32_Elapsed) {
        c.f32_Elapsed = 0.0f;
        c.f32_Duration = 0.0f;
      } else {
        // With a duration of 0.5 and 0.125 elapsed, the channel counts for 0.25.
        w = c.f32_Elapsed / c.f32_Duration;
        if (w < 0.001f) return;  // nothing more this frame
      }
    }
    if (w < 0.999f)
      for (u32 i = start; i < mst_Current.u32_Count; ++i) mst_Current.af32_Factors[i] *= w;
  }
  // Comes after all channels, since two of them may drive the same target.
  MergeDuplicates();
}

void MorphContext::MergeDuplicates() {
  ACT_tt_MorphList& l = mst_Current;
  for (u32 i = 0; i < l.u32_Count; ++i) {
    f32 n = 1.0f;
    for (u32 j = i + 1; j < l.u32_Count;) {
      if (l.au32_Ids[j] != l.au32_Ids[i]) {
        ++j;
        continue;
      }
      // A running mean, with n the number of factors already in entry i. For 0.2, 0.4 and 0.9 it
      // gives 0.3 and then (2 * 0.3 + 0.9) / 3 = 0.5.
      l.af32_Factors[i] = (n * l.af32_Factors[i] + l.af32_Factors[j]) / (n + 1.0f);
      n += 1.0f;
      // The last entry fills the gap and j does not advance, so the moved entry is tested too. The
      // order of the list is not kept.
      --l.u32_Count;
      l.au32_Ids[j] = l.au32_Ids[l.u32_Count];
      l.af32_Factors[j] = l.af32_Factors[l.u32_Count];
      l.au32_Ids[l.u32_Count] = ACT_kNoMorphId;
    }
  }
}

// Mixes the saved list into the current one: at 0 the current factors stand, at 1 the saved ones.
// With t = 0.25, a current 0.8 and a saved 0.4 give 0.6 + 0.1 = 0.7.
void MorphContext::ApplyTargetBlend(f32 t) {
  // NaN is handled apart because clamp would let it through and spoil every factor.
  t = std::isnan(t) ? 1.0f : std::clamp(t, 0.0f, 1.0f);
  ACT_tt_MorphList& l = mst_Current;
  // The count is fixed before anything is added, so the search covers the original, already scaled
  // entries.
  const u32 before = l.u32_Count;
  for (u32 i = 0; i < before; ++i) l.af32_Factors[i] *= 1.0f - t;
  for (u32 s = 0; s < mst_Saved.u32_Count; ++s) {
    const u32 id = mst_Saved.au32_Ids[s];
    const f32 f = mst_Saved.af32_Factors[s];
    u32 i = 0;
    while (i < before && l.au32_Ids[i] != id) ++i;
    if (i < before)
      l.af32_Factors[i] += f * t;
    else
      l.b_Add(id, f * t);
  }
}
