// libFuzzer target: the library's XML document. The input is the document
// text; a loaded document is read element by element (names, attributes,
// texts), edited (a text, an attribute, an element and markup added, an
// element removed) and its serialised text loaded again, which must succeed.

#include <cstdlib>
#include <string>

#include "fuzz/wisp_fuzz_env.h"
#include "wisp/string/xml_document.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return wispfuzz::i_Start(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Wisp::XmlDocument document;
  if (!document.Load(reinterpret_cast<const char*>(data), static_cast<u32>(size))) return 0;
  for (i32 index = 1; index < document.NodeCount(); ++index) {
    (void)document.GetName(index);
    (void)document.GetText(index);
    document.SetCurrent(index);
    for (u32 n = 0; n < 64; ++n) {
      const Wisp::WispBasicString name = document.GetAttributeName(n);
      if (name.Length() == 0) break;
      (void)document.GetAttribute(index, std::string(name.Data(), name.Length()).c_str());
    }
  }
  document.SetCurrent(0);
  document.SetChild(0);
  if (document.FindChild(nullptr)) {
    document.AddChildAttribute("fuzz", "a&b\"c'");
    document.IntoChild();
    document.SetAttribute("n", 7);
    document.AppendChild("added", "x<y>z");
    document.AppendMarkup("<m k=\"v\">t<i/></m>");
    document.InsertAfterCurrent("after", "");
    document.RemoveCurrent();
  }
  (void)document.Dump();
  const Wisp::WispBasicString& text = document.Text();
  Wisp::XmlDocument again;
  if (text.Length() != 0 && !again.Load(text.Data(), text.Length())) std::abort();
  return 0;
}
