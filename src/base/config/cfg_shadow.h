// Shadow definitions of the configuration text.
//
// A kind of stored file (one extension, such as "tga") may live in shadow
// bigfiles beside the main bigfile, and may exist in several variants,
// called branches, of which the configuration selects one:
//
//   BIG_ShadowList = tga;wav
//   BIG_ShadowBranchList[tga] = low;high
//   BIG_ShadowBranchCurr[tga] = high
//   BIG_ShadowRawData[tga] = ...        (stored, not interpreted)
//
// The definitions are rebuilt at every configuration load and read by the
// bigfile layer (link translation) and by the "<$shadow$>" path expansion.
#pragma once

#include "platform/sys/types.h"

struct CFG_tt_ShadowDef {
  char az_Name[8];     // the extension, at most 7 characters
  char az_RawData[8];  // "BIG_ShadowRawData[name]", at most 7 characters
  u16 u16_BranchCount;
  u16 u16_CurBranch;   // index into ppz_Branches
  char** ppz_Branches;  // branch-count pointers to 16-byte zeroed names
};

inline constexpr u32 CFG_kShadowBranchSize = 16;
// The branch of links whose extension has no branch list.
inline constexpr const char* CFG_kDefaultShadowBranch = "$hd$";

// The definitions (owned by the configuration module).
extern CFG_tt_ShadowDef** CFG_gap_ShadowTable;
extern u32 CFG_gu_ShadowTableSize;

// Rebuilds the definitions from the configuration text (run by the
// configuration load).
void CFG_ReadShadowList();
// Frees every definition, its branch names and the table.
void CFG_FreeShadowTable();
// The first definition whose name equals the extension, ignoring case; null
// when none.
CFG_tt_ShadowDef* CFG_pt_FindShadowDef(const char* extension);
// The current branch's name of a definition with a branch list, else "$hd$".
const char* CFG_pz_GetShadowBranch(const CFG_tt_ShadowDef* def);
// Expands a path beginning with "<$shadow$>" into the calling thread's
// 1024-byte buffer: the shadow root followed by the rest of the path, with
// the "$hd$" branch of a default link replaced by the current branch of its
// extension, and an older link form turned into the current folder layout.
// The path itself when no macro table exists.
const char* CFG_pz_ExpandShadowPath(const char* path);
