#include "world/demo_sound.h"

#include "sound/snk_writer.h"
#include "world/demo_world.h"
#include "world/world_writers.h"

namespace wtool {

bool AddDemoSound(bfw::Writer& writer, std::string* error, std::vector<bfw::Ref>* objects) {
  // The file table: its references name the files and their kinds (1 memory,
  // 2 stream); its data a word and 128 bytes per file.
  constexpr uint32_t kMemory = 1, kStream = 2, kSoundBankType = 22;
  rec::Writer table;
  table.U32(0).Bytes(std::vector<uint8_t>(2 * 128, 0));
  if (!writer.Add(MakeEntry("demo.snt", kDemoSoundTable, table.take(), {{kDemoChime, 0, kMemory}, {kDemoHum, 0, kStream}}),
                  error))
    return false;
  // A plain sound list: no activation record.
  sndw::SnkValues bank;
  bank.tableKey = kDemoSoundTable;
  rec::Writer snk;
  sndw::WriteSnk(snk, bank);
  if (!writer.Add(MakeEntry("speaker.skm", kDemoSoundBank, snk.take()), error)) return false;
  ObjectValues o;
  o.translation = {0.0f, 3.0f, 0.0f};
  o.control = kDemoObjectControl;
  o.modifierCount = 1;
  rec::Writer w;
  WriteObject(w, o);
  if (!writer.Add(MakeEntry("speaker.gao", kDemoSpeaker, w.take(), {{kDemoSoundBank, 0, kSoundBankType}}), error))
    return false;
  objects->push_back({kDemoSpeaker, 0, 0});
  return true;
}

}  // namespace wtool
