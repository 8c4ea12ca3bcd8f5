// AI plug-ins: a script model may name a plug-in module and a factory
// export in it. Every instance of such a model owns a plug-in record whose
// plug-in model (created by the factory) is reinitialised with the
// instance, updated once per frame before its scripts run and answers the
// scripts' SCR_CBDllCall_C. One process-wide manager loads each module
// once, counts the records that use it and releases it with the last one.
//
// Module names come from stored data: a name must be a plain file name
// within 128 bytes; a trailing ".dll" in any letter case becomes ".so"; the
// file is looked for in the program's folder only (the exact name, else one
// match ignoring case) through the checked module loader. Safety refusals
// are reported once per name; a module that is simply absent is not.
#pragma once

#include <vector>

#include "platform/sys/types.h"
#include "script/scr2cpp_module.h"

class SCR;

// 1 unless start-up was given "noiadll": 0 keeps every plug-in from loading
// (the instances then run as with a module that cannot be loaded).
extern u32 SCR_gb_IADllEnabled;

// The plug-in record of an instance.
struct SCR_IADll {
  SCR* po_Owner;
  void* p_Module;
  SCR_tdpfn_IADllFactory pfn_Factory;
  SCR_IADll_Model* po_Model;

  // Owner set; module, factory and model null.
  void Init(SCR* owner);
  // Loads the plug-in the owner's model names (nothing when one is held):
  // the factory creates the model, whose owner becomes this record's.
  void Load();
  // Destroys the model through the factory (its result returned), then
  // clears factory, module and model; the manager is not told.
  SCR_IADll_Model* Unload();
  // Gives up this record's use of its module.
  void Release();
  // Owner set; the plug-in loaded when the model names one; the model's
  // ReInit.
  void Reinit(SCR* owner);
  // The model's Update with the frame's time step.
  void Update();
  // The model's Callback result; -2 without model.
  i32 i_Callback(u32 type, ViD_tt_Stock_* stock);
};

// One loaded plug-in module.
struct SCR_tt_IADllEntry_ {
  char az_Name[128];  // as first loaded
  void* p_Module;
  void (*pfn_Init)();
  void (*pfn_Shutdown)();
  i32 i32_RefCount;
  std::vector<SCR_IADll*> apt_Users;
};

class SCR_IADll_Manager {
 public:
  // The singleton, created on first use (null when it cannot be).
  static SCR_IADll_Manager* oGet();
  // Destroys the singleton, releasing every module.
  static void oRelease();

  // The module of that name (names compare ignoring case) with user added
  // to its users; a module loaded here for the first time has its
  // "IADll_Init" called. Null when it cannot be loaded.
  void* LoadDll(const char* name, SCR_IADll* user);
  // Drops user (which is unloaded) from the module's users; with the last
  // one, or without a user, every remaining user is unloaded, the module's
  // "IADll_Shutdown" is called and the module released.
  void UnLoadDll(void* module, SCR_IADll* user);
  void UnLoadAllDlls();

  // The entries, for inspection.
  const std::vector<SCR_tt_IADllEntry_>& Entries() const { return m_Entries; }

  static SCR_IADll_Manager* mpo_Singleton;

  SCR_IADll_Manager() = default;
  SCR_IADll_Manager(const SCR_IADll_Manager&) = delete;
  SCR_IADll_Manager& operator=(const SCR_IADll_Manager&) = delete;
  ~SCR_IADll_Manager();

 private:
  void ReleaseEntry(u32 index);
  std::vector<SCR_tt_IADllEntry_> m_Entries;
};

// The module file a plug-in name gives ("x.DLL" -> "x.so"); false when the
// name is empty, does not end within 128 bytes or does not fit out.
bool SCR_b_IADllFileName(const char* name, char* out, u32 size);
