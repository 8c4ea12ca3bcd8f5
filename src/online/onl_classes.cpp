/*
 * Builds the class declarations handed to the networking kit and, once a facade runs, copies back
 * the class ids the kit gave them. The ReplicatedOBJ declaration does not name the code that
 * serves it: its dispatch and approval callbacks go through two function pointers, which are null
 * until the replicated object's handlers are installed.
 */
#include "online/onl_classes.h"

#include <memory>

#include "online/onl_camera.h"
#include "online/onl_session.h"
#include "online/onl_vars.h"
#include "online/onl_world.h"

u32 ONL_gu32_ReplicatedOBJClassId = 0;
netkit::Result (*ONL_gpfn_ReplicatedServe)(netkit::ServedCall& call) = nullptr;
bool (*ONL_gpfn_ReplicatedApprove)(netkit::Handle object) = nullptr;

namespace {

// Counts from 1, because a space id of 0 means that none has been taken yet.
u32 gu32_NextSpaceId = 1;

std::unique_ptr<netkit::Dataset> VariableDataset() {
  return std::make_unique<ONL_tt_VarDataset>();
}

}  // namespace

netkit::ClassDecl ONL_ReplicatedOBJDeclaration() {
  using netkit::UpdateFilter;
  netkit::ClassDecl decl;
  decl.name = "ReplicatedOBJ";
  // The order matters: _DOC_ReplicatedOBJ::pz_DatasetName numbers the datasets from 1 in this same
  // order, so RepOBJPosition is 5. The size of a byte dataset is its wire size (RepOBJConstants:
  // two flag bytes and a 32-bit key, 6); for the extrapolated ones it is the number of float axes.
  decl.datasets.emplace_back("RepOBJAction", UpdateFilter::Const, 2);
  decl.datasets.emplace_back("RepOBJConstants", UpdateFilter::Const, 6);
  decl.datasets.emplace_back("RepOBJSector", UpdateFilter::UponRequest, 4);
  decl.datasets.emplace_back("RepOBJOrientation", UpdateFilter::Extrapolated, 3);
  decl.datasets.emplace_back("RepOBJPosition", UpdateFilter::Extrapolated, 3);
  decl.datasets.emplace_back("NetZAIDataset", UpdateFilter::Dirty, 0, VariableDataset);
  decl.datasets.emplace_back("NetZUnreliableAIDataset", UpdateFilter::Dirty, 0, VariableDataset);
  decl.datasets.emplace_back("NetZUponRequestAIDataset", UpdateFilter::UponRequest, 0, VariableDataset);
  // u32_MethodIndex recognises a call by asking the kit for the id of "ReplicatedOBJ::" plus each
  // name in kMethods, so both lists must hold the same names.
  decl.methods = {"ProcessActionSet", "ProcessApplySet", "ProcessAskMigration", "ProcessMsg", "ProcessMsgBw"};
  // The pointer is read at each call, so the handler may be installed after the declaration was
  // built.
  decl.dispatch = [](netkit::ServedCall& call) {
    return ONL_gpfn_ReplicatedServe != nullptr ? ONL_gpfn_ReplicatedServe(call) : netkit::kUnknownMethod;
  };
  decl.approve = [](netkit::Handle object) {
    return ONL_gpfn_ReplicatedApprove == nullptr || ONL_gpfn_ReplicatedApprove(object);
  };
  decl.datasetHook = &ONL_VarDatasetHook;
  return decl;
}

std::vector<netkit::DeclarationSet> ONL_DeclarationSets() {
  // Registration order; the kit initialises from the last: statistics,
  // news, figurine (nothing), ONL (NetZWorld), OBJ (ReplicatedOBJ,
  // NetCamera), ZeM_pc (three reserved ids).
  std::vector<netkit::DeclarationSet> sets;
  sets.emplace_back(std::vector<netkit::ClassDecl>{}, "Quazal::ZeM_pcDDLDeclarations", 3);
  sets.emplace_back(std::vector<netkit::ClassDecl>{ONL_ReplicatedOBJDeclaration(), Quazal::_DOC_NetCamera::Declaration()},
                    "Quazal::OBJDDLDeclarations");
  sets.emplace_back(std::vector<netkit::ClassDecl>{Quazal::_DOC_NetZWorld::Declaration()}, "Quazal::ONLDDLDeclarations");
  sets.emplace_back(std::vector<netkit::ClassDecl>{}, "Quazal::figurineDDLDeclarations");
  sets.emplace_back(std::vector<netkit::ClassDecl>{}, "Quazal::newsDDLDeclarations");
  sets.emplace_back(std::vector<netkit::ClassDecl>{}, "Quazal::statsDDLDeclarations");
  return sets;
}

void ONL_TakeClassIds(const netkit::Facade& facade) {
  ONL_gu32_ReplicatedOBJClassId = facade.u32_ClassId("ReplicatedOBJ");
  Quazal::_DOC_NetCamera::su32_ClassId = facade.u32_ClassId(Quazal::_DOC_NetCamera::kClassName);
  Quazal::_DOC_NetZWorld::su32_ClassId = facade.u32_ClassId(Quazal::_DOC_NetZWorld::kClassName);
  // Taken at the first start only; a later start finds a nonzero id and keeps it.
  if (ONL_go_NetSector.mu32_SpaceId == 0) ONL_go_NetSector.mu32_SpaceId = gu32_NextSpaceId++;
}
