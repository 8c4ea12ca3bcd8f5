// Set-up for the fuzz targets over the engine's own resources (objects,
// modifiers, script resources): the shared driver's arena, loader and folder
// (entry_fuzz_driver.h), the object pool, an engine with its lists as
// ViD_gpo_Engine, the script system with every subsystem's types and natives
// registered, and the module error reports dropped (refusals are expected by
// the thousand). Once, from LLVMFuzzerInitialize.
#pragma once

namespace enginefuzz {

// 0 on success, as LLVMFuzzerInitialize answers.
int i_Start();

}  // namespace enginefuzz
