// The kit's wire decoders over frames and datagrams written field by field.

#include "platform/netkit/netkit_wire.h"

#include <gtest/gtest.h>

#include "netkit_fixture.h"

namespace {

using kittest::Bytes;
using netkit::wire::Datagram;
using netkit::wire::Frame;
using netkit::wire::FrameType;

// Feeds the decoders bytes laid out by hand, so the expected layout is written down here
// independently of the encoder. Good input is checked field by field, and bad input must be
// refused, for frames with a text that names the fault. Decode hands a byte builder's contents to
// the frame decoder; the datagram test calls its own decoder directly. Both kinds of input have to
// be consumed to the last byte.
bool Decode(const Bytes& bytes, Frame* frame, std::string* fault) {
  return netkit::wire::b_DecodeFrame(bytes.b.data(), bytes.b.size(), frame, fault);
}

TEST(NetkitWire, DecodesHandWrittenFrames) {
  Frame f;
  std::string fault;
  ASSERT_TRUE(Decode(Bytes().U8(1).U8(1).U32(1).U32(7).U32(0xDEADBEEF).Text("[user:bob]"), &f, &fault)) << fault;
  // After the version and type bytes, the words land in a, b and c in the order they arrive.
  EXPECT_EQ(f.type, FrameType::JoinRequest);
  EXPECT_EQ(f.a, 1u);
  EXPECT_EQ(f.b, 7u);
  EXPECT_EQ(f.c, 0xDEADBEEFu);
  EXPECT_EQ(f.text, "[user:bob]");

  // Accept with a session record of one property.
  ASSERT_TRUE(Decode(Bytes()
                         .U8(1)
                         .U8(2)
                         .U32(0x00400002)
                         .U32(0x00400001)
                         .U64(0x123456789ull)
                         .U32(77)
                         .U32(3)
                         .Text("Arena")
                         .U8(1)
                         .Text("WorldKey")
                         .Text("1234"),
                     &f, &fault))
      << fault;
  EXPECT_EQ(f.type, FrameType::Accept);
  EXPECT_EQ(f.a, 0x00400002u);
  EXPECT_EQ(f.t0, 0x123456789ull);
  EXPECT_EQ(f.session.sessionId, 77u);
  EXPECT_EQ(f.session.versionField, 3u);
  EXPECT_EQ(f.session.name, "Arena");
  ASSERT_EQ(f.session.properties.size(), 1u);
  EXPECT_EQ(f.session.properties[0].second, "1234");

  ASSERT_TRUE(Decode(Bytes().U8(1).U8(9).U32(0x00400003).U32(0x00C00001).U32(2).U32(0x1000).U32(0).U16(4).U32(99),
                     &f, &fault))
      << fault;
  EXPECT_EQ(f.type, FrameType::CallRelay);
  // A relay is a call with the caller's station in front. That extra word goes to e, so a, b and c
  // keep the meaning they have in a plain call.
  EXPECT_EQ(f.e, 0x00400003u);
  EXPECT_EQ(f.a, 0x00C00001u);
  EXPECT_EQ(f.b, 2u);
  EXPECT_EQ(f.c, 0x1000u);
  // The 16-bit length 4 is not part of the fields; 99 follows as a little-endian word, hence 99,
  // 0, 0, 0.
  EXPECT_EQ(f.fields, (std::vector<u8>{99, 0, 0, 0}));

  // Each type re-encodes to the bytes it came from.
  const Bytes relay = Bytes().U8(1).U8(7).U32(0x00C00001).U8(0);
  // f still went through the larger frames above, so encoding must write only what belongs to this
  // type, whatever else f holds.
  ASSERT_TRUE(Decode(relay, &f, &fault));
  EXPECT_EQ(netkit::wire::EncodeFrame(f), relay.b);
}

TEST(NetkitWire, RefusesBadFramesNamingTheFault) {
  // One byte over the limit of 71.
  const std::string longName(72, 'x');
  // Most rows sit just past a limit. Type 5 wants one 32-bit word: two bytes are too few, and a
  // word plus one byte is refused as well.
  struct Case {
    const char* what;
    Bytes bytes;
    const char* fault;
  } cases[] = {
      {"empty", Bytes(), "frame header"},
      {"wire version", Bytes().U8(2).U8(10).U64(0), "wire version 2"},
      {"unknown type", Bytes().U8(1).U8(99), "frame type 99 unknown"},
      {"truncated word", Bytes().U8(1).U8(5).U16(1), "32-bit word"},
      {"trailing bytes", Bytes().U8(1).U8(5).U32(1).U8(0), "1 bytes after"},
      {"station name over 71", Bytes().U8(1).U8(1).U32(1).U32(1).U32(1).Text(longName), "station name: 72 bytes"},
      {"control byte in a name", Bytes().U8(1).U8(4).U32(1).U8(3).Text("a\nb"), "control byte 10"},
      {"text past the end", Bytes().U8(1).U8(4).U32(1).U8(3).U8(5).U8('a'), "station name: 5 bytes announced"},
      {"property count", Bytes().U8(1).U8(12).U32(1).U32(1).Text("s").U8(9), "property count: 9"},
      {"property value", Bytes().U8(1).U8(12).U32(1).U32(1).Text("s").U8(1).Text("k").Text(std::string(96, 'v')),
       "property value: 96 bytes"},
      {"call fields over the frame", Bytes().U8(1).U8(8).U32(1).U32(1).U32(0).U32(0).U16(8).U32(1),
       "call fields: 8 bytes announced"},
      {"call fields over the bound", Bytes().U8(1).U8(8).U32(1).U32(1).U32(0).U32(0).U16(20000), "at most 16384"},
      {"removal reason", Bytes().U8(1).U8(7).U32(1).U8(2), "removal reason 2"},
  };
  // Frame and fault are new for each row, so a text left by an earlier row cannot satisfy the
  // check.
  for (const Case& c : cases) {
    Frame f;
    std::string fault;
    EXPECT_FALSE(Decode(c.bytes, &f, &fault)) << c.what;
    // Matched as a part of the message, which leaves the wording around it free to change.
    EXPECT_NE(fault.find(c.fault), std::string::npos) << c.what << ": " << fault;
  }
}

TEST(NetkitWire, DatagramsAreBounded) {
  Datagram d;
  std::string fault;
  // The order is magic, version, type, nonce, session id, version field, name and property count.
  // The count is written even when it is 0; the third row below drops it and is refused.
  const Bytes announce = Bytes().U32(0x444B4E5A).U8(1).U8(2).U32(42).U32(5).U32(9).Text("Lobby").U8(0);
  ASSERT_TRUE(netkit::wire::b_DecodeDatagram(announce.b.data(), announce.b.size(), &d, &fault)) << fault;
  EXPECT_EQ(d.nonce, 42u);
  EXPECT_EQ(d.session.name, "Lobby");
  EXPECT_EQ(d.session.versionField, 9u);

  const Bytes cases[] = {
      Bytes().U32(0x11111111).U8(1).U8(1).U32(1),                                  // magic
      Bytes().U32(0x444B4E5A).U8(1).U8(3).U32(1),                                  // type
      Bytes().U32(0x444B4E5A).U8(1).U8(2).U32(1).U32(5).U32(9).Text("Lobby"),      // no property count
      Bytes().U32(0x444B4E5A).U8(1).U8(2).U32(1).U32(5).U32(9).U8(64).Text("x"),   // name over 63
      Bytes().U32(0x444B4E5A).U8(1).U8(1).U32(1).U8(0),                            // trailing byte
  };
  // Only the refusal is checked here, not the fault text. The last row shows that a type 1
  // datagram ends right after its nonce.
  for (const Bytes& c : cases) EXPECT_FALSE(netkit::wire::b_DecodeDatagram(c.b.data(), c.b.size(), &d, &fault));
}

}  // namespace
