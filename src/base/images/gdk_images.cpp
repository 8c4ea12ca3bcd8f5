// Descriptor release and the DDS entry point.

#include "base/images/gdk_images.h"

#include "base/memory/memory_arena.h"

void GDK_images_FreeDesc(GDK_tt_images_Desc* desc) {
  if (!desc) return;
  if (desc->pu8_Pixels) MEM_gpo_Main->Free(desc->pu8_Pixels);
  if (desc->pu8_Palette) MEM_gpo_Main->Free(desc->pu8_Palette);
  desc->pu8_Pixels = nullptr;
  desc->pu8_Palette = nullptr;
}

// Part of the module's interface: a DDS file is accepted and left undecoded.
u32 GDK_images_DDS_b_LoadFromBuffer(const u8*, u32, GDK_tt_images_Desc*) { return 1; }
