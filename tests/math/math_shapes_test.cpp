// The small shape records: sphere initialisers, the four-vector record, the
// strict point distance test, and the stored sphere and vector pair, written
// field by field: each loads whole, and is refused (record unchanged,
// failure mark set) when cut short anywhere.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/loader/loa_readers.h"
#include "math/math_shapes.h"
#include "math/stored/math_shape_load.h"
#include "records/record_writer.h"

namespace {

TEST(MathShapes, SpheresFourVectorsAndCloserPoints) {
  // The record starts with values that neither initialiser produces, so a member left unwritten
  // would show: init must give radius 1 and centre 0, zero must bring the radius to 0.
  MTH_tt_Sphere s{{4, 5, 6}, 7};
  EXPECT_EQ(MTH_SphereInit(&s), &s);
  EXPECT_EQ(s.f32_Radius, 1.0f);
  EXPECT_EQ(s.t_Center.z, 0.0f);
  MTH_SphereZero(&s);
  EXPECT_EQ(s.f32_Radius, 0.0f);

  MTH_tt_FourVectors box;
  EXPECT_EQ(MTH_FourVectorsInit(&box), &box);
  // Shape vector i is stored vector i + 1, so index 0 gives at_Vectors[1] and index 2 gives
  // at_Vectors[3], while the float index is used as it stands.
  EXPECT_EQ(MTH_pt_ShapeVector(&box, 0), &box.at_Vectors[1]);
  EXPECT_EQ(MTH_pt_ShapeVector(&box, 2), &box.at_Vectors[3]);
  EXPECT_EQ(MTH_pf32_ShapeFloat(&box, 2), &box.af32_Floats[2]);
  EXPECT_EQ(reinterpret_cast<char*>(MTH_pf32_ShapeFloat(&box, 0)) - reinterpret_cast<char*>(&box), 48);

  const MTH_tt_Vector3 a{0, 0, 0}, b{3, 4, 0};
  // The points lie exactly 5 apart, and 25 < 25 is false. The distance is squared before the
  // comparison, so its sign is lost: -5.5 becomes 30.25 and passes.
  EXPECT_EQ(MTH_b_PointsCloser(&a, 5.0f, &b), 0u);  // strict
  EXPECT_EQ(MTH_b_PointsCloser(&a, 5.0001f, &b), 1u);
  EXPECT_EQ(MTH_b_PointsCloser(&b, -5.5f, &a), 1u);  // d x d
}

// Runs a load over the full bytes and then over each shorter length. The load gets the cursor and
// a flag that tells it which outcome to expect, and returns the advanced cursor.
template <class Load>
void ExpectLoadsWholeAndRefusesCut(const std::vector<uint8_t>& bytes, u32 size, Load load) {
  ASSERT_EQ(bytes.size(), size);
  char* data = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
  {
    LOA_ReadBufferScope scope(data, size);
    EXPECT_EQ(load(data, true), data + size);
    EXPECT_FALSE(LOA_b_ReadFailed());
  }
  // Only the declared length shrinks, the buffer behind it stays complete. A load that ran past
  // the cut would therefore read real bytes, and the failure mark is what gives it away.
  for (u32 cut = 0; cut < size; ++cut) {
    LOA_ReadBufferScope scope(data, cut);
    load(data, false);
    EXPECT_TRUE(LOA_b_ReadFailed()) << cut;
  }
}

TEST(MathShapes, StoredSphereIsRadiusThenCentreThenAWord) {
  rec::Writer w;
  // The size check in the helper makes the trailing word part of MTH_kSphereStoredBytes, and a
  // whole load must step over it to return data + size.
  w.F32(2.5f).F32(-1).F32(2).F32(-3).U32(0xDEADBEEF, rec::kModeNotIn23);
  ExpectLoadsWholeAndRefusesCut(w.take(), MTH_kSphereStoredBytes, [](char* data, bool whole) {
    MTH_tt_Sphere s{{9, 9, 9}, 9};
    char* end = MTH_p_SphereLoad(&s, data);
    if (whole) {
      EXPECT_EQ(s.f32_Radius, 2.5f);
      EXPECT_EQ(s.t_Center.x, -1.0f);
      EXPECT_EQ(s.t_Center.z, -3.0f);
    } else {
      // This holds also for cuts inside the trailing word, when radius and centre were already
      // readable, so the load may not fill the record before it knows that everything is there.
      EXPECT_EQ(s.f32_Radius, 9.0f);
      EXPECT_EQ(s.t_Center.y, 9.0f);
    }
    return end;
  });
}

TEST(MathShapes, StoredVectorPairHoldsTheSecondFirst) {
  rec::Writer w;
  // In the stream (4, 5, 6) comes first but belongs to v[1]; (1, 2, 3) follows and belongs to
  // v[0].
  w.F32(4).F32(5).F32(6).F32(1).F32(2).F32(3).U32(0, rec::kModeNotIn23);
  ExpectLoadsWholeAndRefusesCut(w.take(), MTH_kTwoVectorsStoredBytes, [](char* data, bool whole) {
    MTH_tt_Vector3 v[2] = {{9, 9, 9}, {9, 9, 9}};
    char* end = MTH_p_TwoVectorsLoad(v, data);
    if (whole) {
      EXPECT_EQ(v[0].x, 1.0f);
      EXPECT_EQ(v[0].z, 3.0f);
      EXPECT_EQ(v[1].x, 4.0f);
      EXPECT_EQ(v[1].z, 6.0f);
    } else {
      EXPECT_EQ(v[0].x, 9.0f);
      EXPECT_EQ(v[1].z, 9.0f);
    }
    return end;
  });
}

}  // namespace
