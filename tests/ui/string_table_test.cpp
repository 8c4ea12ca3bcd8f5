// String tables and the string server.
#include "velum/stringtable.h"
#include "velum_objects_fixture.h"

namespace velumtest {
namespace {

// Checks that a string server finds a string resource by a pair of ids, table first and string
// second, and that properties can read and write such resources. Each literal passed in becomes
// both the name of a resource and, widened, its text, so the id made from "no" leads to the string
// "no". Strings keep the order of the list, which is why the tests can name the expected resource
// by index. The server takes plain pointers, and the tests delete the tables themselves.
StringTable* NewTable(Factory& factory, const char* name, std::initializer_list<const char*> strings) {
  StringTable* table = factory.CreateStringTable();
  table->SetName(name);
  for (const char* s : strings) {
    StringResource* resource = factory.CreateStringResource();
    resource->SetName(s);
    WString text;
    WidenString(text, s);
    resource->SetString(text);
    table->AddString(resource);
  }
  return table;
}

TEST_F(VelumObjects, TheFirstTableOfAnIdAnswers) {
  StringServer server;
  StringTable* english = NewTable(factory(), "texts", {"yes", "no"});
  StringTable* french = NewTable(factory(), "texts", {"yes", "maybe"});
  server.AddTable(english);
  server.AddTable(french);
  const UInt32 texts = Id("texts").GetValue();
  EXPECT_EQ(server.FindString({texts, Id("no").GetValue()}), english->GetString(1));
  EXPECT_EQ(server.FindString({texts, Id("maybe").GetValue()}), nullptr);  // only the first table is searched
  EXPECT_EQ(server.FindString({Id("other").GetValue(), Id("yes").GetValue()}), nullptr);
  EXPECT_EQ(english->GetString(0)->GetParent(), english);
  // Checked before the removal below, which raises a report on purpose.
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();

  // Removing a table that is not held is reported and changes nothing.
  StringTable stray;
  server.RemoveTable(&stray);
  EXPECT_EQ(Reported("false"), 1u);
  EXPECT_EQ(server.GetTableCount(), 2u);
  server.RemoveTable(english);
  // With the first table gone the second one answers for the same id, so "maybe", null above, is
  // now found at index 1.
  EXPECT_EQ(server.FindString({texts, Id("maybe").GetValue()}), french->GetString(1));
  delete english;
  delete french;
}

TEST_F(VelumObjects, AStringResourceReadsAndWritesItsText) {
  StringResource* resource = factory().CreateStringResource();
  const GenericProperty string(genericproperty::STRING, nullptr);
  WString text;
  WidenString(text, "Start");
  RefPtr<AnonymousType> value = MakeValue(text);
  EXPECT_TRUE(resource->SetProperty(string, *value));
  RefPtr<AnonymousType> read = resource->GetProperty(string);
  ASSERT_TRUE(read);
  EXPECT_TRUE(*read->As<WString>() == text);
  delete resource;
  // Counted after the delete, so a report raised by destroying the resource would show as well.
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(VelumObjects, AParameterNamesAStringResourceByItsExternalId) {
  StringServer server;
  // The item is given only two ids and no server, so the lookup needs this singleton in place
  // before the property is read.
  StringServer::SetSingleton(&server);
  StringTable* table = NewTable(factory(), "texts", {"yes", "no"});
  server.AddTable(table);
  UserData data;
  Variant v;
  v.SetStringResourceExternalId(Id("texts").GetValue(), Id("no").GetValue());
  data.AddParameter(Id("label"), v);
  UserDataItem* item = data.GetParameter(0);
  const GenericProperty resource(genericproperty::STRING_RESOURCE, nullptr);
  RefPtr<AnonymousType> read = item->GetProperty(resource);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read->As<EngineObject*>(), table->GetString(1));

  // Written from a resource: the table's id and the resource's.
  RefPtr<AnonymousType> yes = MakeValue(static_cast<EngineObject*>(table->GetString(0)));
  EXPECT_TRUE(item->SetProperty(resource, *yes));
  // The variant started at "no"; writing string 0 must leave the table id as it was and change the
  // second id to "yes".
  const UInt32* id = item->m_variant.GetStringResourceExternalId();
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id[0], Id("texts").GetValue());
  EXPECT_EQ(id[1], Id("yes").GetValue());
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
  server.RemoveTable(table);
  delete table;
  // The server is a local, so the singleton must let go of it before the test returns.
  StringServer::ClearSingleton();
}

}  // namespace
}  // namespace velumtest
