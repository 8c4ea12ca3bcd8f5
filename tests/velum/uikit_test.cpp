// The headless client kit itself: the client factory, the matrix stack,
// the key mapper and the in-memory files.
#include "draw_fixture.h"

namespace velumtest {
namespace {

using KitTest = DrawTest;

// A null pointer asks for an object and a set one must be left alone, so only the render is given
// beforehand.
TEST_F(KitTest, TheClientFactoryFillsOnlyTheMissingObjects) {
  uikit::TextureTable textures;
  uikit::FileStore files;
  uikit::KitClientFactory client(textures, files);
  uikit::RecordingRender mine;
  Factory* factory = nullptr;
  Render* render = &mine;
  MatrixStack* matrices = nullptr;
  KeyMapper* keys = nullptr;
  client.CreateObjects(&factory, &render, &matrices, &keys);
  EXPECT_NE(factory, nullptr);
  EXPECT_EQ(render, &mine);
  EXPECT_NE(matrices, nullptr);
  EXPECT_NE(keys, nullptr);
  // The created objects belong to the caller. The render is a local and must not be deleted.
  delete factory;
  delete matrices;
  delete keys;
}

TEST_F(KitTest, MatrixStackTurnsAboutAPointAndPopsBack) {
  uikit::KitMatrixStack& m = client().Matrices();
  m.Push();
  // The latest call acts on a point first: (20, 0) is turned to (10, 10), and only then moved by
  // (100, 50) to (110, 60).
  m.Translate(100, 50, 0);
  m.Rotate(10, 0, 0, 90);
  float x = 0, y = 0;
  m.Top().Apply(20, 0, &x, &y);  // (20, 0) turns about (10, 0) to (10, 10)
  EXPECT_NEAR(x, 110, 1e-4);
  EXPECT_NEAR(y, 60, 1e-4);
  m.Scale(2, 3, 1);
  m.Top().Apply(10, 0, &x, &y);
  EXPECT_NEAR(x, 110, 1e-4);  // (10, 0) scaled to (20, 0), then turned and moved
  EXPECT_NEAR(y, 60, 1e-4);
  m.Pop();
  m.Top().Apply(20, 0, &x, &y);
  EXPECT_EQ(x, 20);
  // The one Push is already undone, so this Pop has no level to remove: it is counted, and the
  // depth stays at 1.
  m.Pop();
  EXPECT_EQ(m.UnbalancedPops(), 1u);
  EXPECT_EQ(m.Depth(), 1u);
}

TEST_F(KitTest, KeysFromTheTable) {
  uikit::TableKeyMapper& keys = client().Keys();
  keys.Bind(KeyMapper::KEY_VALIDATE, 0x20);
  keys.Bind(KeyMapper::KEY_VALIDATE, 0x0D);
  keys.BindSlider(KeyMapper::SLIDER_HOME, 0x24);
  const UInt32 enter = 0x0D, home = 0x24;
  EXPECT_TRUE(keys.IsKey(KeyMapper::KEY_VALIDATE, &enter));
  EXPECT_FALSE(keys.IsKey(KeyMapper::KEY_CANCEL, &enter));
  // A slider binding does not answer for an ordinary key, though both are set on the same mapper.
  EXPECT_FALSE(keys.IsKey(KeyMapper::KEY_VALIDATE, &home));
  EXPECT_TRUE(keys.IsSliderKey(KeyMapper::SLIDER_HOME, &home));
  EXPECT_FALSE(keys.IsSliderKey(KeyMapper::NB_SLIDER_KEYS, &home));
  EXPECT_FALSE(keys.IsKey(KeyMapper::KEY_VALIDATE, nullptr));
}

TEST_F(KitTest, FilesComeFromMemoryByKind) {
  client().Files().Add("ui/Menu.VLB", {1, 2, 3, 4, 5});
  client().Files().Add("ui/menu.tga", {9});
  FileReader* reader = client().Factory().CreateFileReader(0);
  FileNameStd name;
  // Case and slash direction both differ from the stored name, and the file must still be found.
  name.SetFullName("UI\\menu.vlb");
  ASSERT_TRUE(reader->Open(name));
  EXPECT_EQ(reader->GetFileSize(), 5u);
  unsigned char bytes[5] = {};
  EXPECT_TRUE(reader->Read(bytes, 3));
  EXPECT_EQ(bytes[2], 3);
  // A read that asks for too much fails without moving the position, so the next one still gets 4
  // and 5.
  EXPECT_FALSE(reader->Read(bytes, 3)) << "two bytes are left";
  EXPECT_TRUE(reader->Read(bytes, 2));
  EXPECT_EQ(bytes[1], 5);
  // This file is in the store, so the refusal comes from its kind; the next name was never added.
  name.SetFullName("ui/menu.tga");
  EXPECT_FALSE(reader->Open(name)) << "textures are not read as files";
  name.SetFullName("ui/other.vlb");
  EXPECT_FALSE(reader->Open(name));
  delete reader;
}

}  // namespace
}  // namespace velumtest
